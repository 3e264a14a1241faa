/*
 * Stands between the host and one signal chain: calls come in here, are handed on to the chain,
 * and its latency travels back. Audio blocks of both sample types pass through one template, which
 * adds the facts of the block that the host knows. Latency has two ways out: preparing and
 * restoring a state announce it and tell the host in the same call, while a change announced
 * during playback waits for the timer. The free functions take a plain AudioProcessor, so those
 * that need this class or a parameter ID cast first and have a fallback when the cast fails.
 */
#include "shell/PelkAudioProcessor.h"
#include "editor/PelkAudioProcessorEditor.h"
#include "host/MixerPanel.h"
#include "persistence/InterfaceSettings.h"
#include "ui/Texts.h"

#include <cmath>

namespace
{
    // How often the message thread looks for latency changes announced by the audio thread.
    constexpr int updatePollMs = 10;

    std::unique_ptr<SignalChain> makeSignalChain (const ChainParameters& parameters, AnalysisFeeds& feeds)
    {
        return std::make_unique<SignalChain> (parameters, feeds);
    }
}

//==============================================================================
PelkAudioProcessor::PelkAudioProcessor() : PelkAudioProcessor (&makeSignalChain)
{
}

PelkAudioProcessor::PelkAudioProcessor (ChainMaker makeChain)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PELK", createParameterLayout()) // the history is the store's
    , store (*this, parameters, undoManager, viewState)
{
    // The chain is made in the body because chainParameters() reads `parameters`, which must be
    // complete by then. The timer starts last, since its callback dereferences `chain`.
    chain = makeChain (chainParameters(), feeds);
    mixerPanel = createMixerPanel (feeds, *parameters.getParameter (ParamIDs::empuje), interfaceSettings());
    startTimer (updatePollMs);
}

PelkAudioProcessor::~PelkAudioProcessor()
{
    // The Timer base outlives the members, so callbacks must end here, before `chain` is
    // destroyed.
    stopTimer();
    mixerPanel.reset();
}

// Pairs each parameter's live value with its default under one index, the parameter's position in
// ParamIDs::all. The values are the state's own raw values, so `parameters` has to outlive the
// chain that reads them.
ChainParameters PelkAudioProcessor::chainParameters() const
{
    ChainParameters p;

    for (int i = 0; i < ParamIDs::count; ++i)
    {
        auto* param = parameters.getParameter (ParamIDs::all[(size_t) i]);
        p.values[(size_t) i] = parameters.getRawParameterValue (ParamIDs::all[(size_t) i]);
        // getDefaultValue() is normalised, while the raw value is in real units. In a linear range
        // of 0 to 100, for instance, 0.3 becomes 30.
        p.defaults[(size_t) i] = param->convertFrom0to1 (param->getDefaultValue());
    }

    return p;
}

juce::AudioProcessorEditor* PelkAudioProcessor::createEditor()
{
    return new PelkAudioProcessorEditor (editorParts());
}

EditorParts PelkAudioProcessor::editorParts()
{
    return { *this, parameters, undoManager, feeds, store, viewState, *chain, interfaceSettings() };
}

int32_t PelkAudioProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return mixerPanel->queryIEditController (iid, obj);
}

void PelkAudioProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    mixerPanel->setIHostApplication (host);
}

bool PelkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Mono to stereo and stereo to mono are refused, as is a disabled output, so the chain gets as
    // many input as output channels.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* PelkAudioProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return parameters.getParameter (ParamIDs::bypass);
}

int latencyOfProcessedBlock (const juce::AudioProcessor& processor) noexcept
{
    // The chain is asked directly because getLatencySamples() can lag behind it until the next
    // timer tick.
    if (const auto* p = dynamic_cast<const PelkAudioProcessor*> (&processor))
        return p->getChainLatency();

    return processor.getLatencySamples();
}

const char* unitOfParameter (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        if (const auto* info = ParameterTable::find (withId->getParameterID()))
            return info->unit;

    return "";
}

float reductionOfProcessedBlock (const juce::AudioProcessor& processor) noexcept
{
    if (const auto* p = dynamic_cast<const PelkAudioProcessor*> (&processor))
        return p->getBlockReductionDb();

    return 0.0f;
}

juce::String commentOfParameter (const juce::AudioProcessorParameter& parameter, bool english)
{
    static const std::pair<const char*, TextId> tooltips[] {
        { ParamIDs::empuje, TextId::pushTip },     { ParamIDs::techo, TextId::ceilingTip },    { ParamIDs::entrada, TextId::inputTip },
        { ParamIDs::efecto, TextId::effectTip },   { ParamIDs::curva, TextId::curveTip },      { ParamIDs::clip0, TextId::clipTip },
        { ParamIDs::salida, TextId::outputTip },   { ParamIDs::calidad, TextId::qualityTip },  { ParamIDs::delta, TextId::deltaTip },
        { ParamIDs::bypass, TextId::bypassTip },   { ParamIDs::liberacion, TextId::releaseTip }, { ParamIDs::autoRelease, TextId::autoTip },
        { ParamIDs::enlace, TextId::linkTip },
    };

    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        for (const auto& [id, tip] : tooltips)
            if (withId->getParameterID() == id)
                return text (tip, english ? Language::english : Language::spanish);

    // Reached by a parameter without an ID or with an ID outside the table: its name, cut at 1024
    // characters, stands in for the tip.
    return parameter.getName (1024);
}

int numberOfFactoryPresets()
{
    return StateStore::factoryPresetCount();
}

juce::String nameOfFactoryPreset (int index)
{
    return StateStore::factoryPresetName (index, Language::spanish);
}

std::vector<std::pair<juce::String, float>> portValuesOfFactoryPreset (int index)
{
    return StateStore::factoryPresetValues (index);
}

//==============================================================================
void PelkAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Preparing comes first, so that the latency read on the next line belongs to the new rate and
    // block size.
    chain->prepare (sampleRate, maximumBlockSize, getTotalNumOutputChannels());
    tellHostLatency (chain->getChainLatency());
}

void PelkAudioProcessor::reset()
{
    chain->reset();
}

void PelkAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    store.restore (data, sizeInBytes);

    // Before any audio the first chunk starts at the restored quality: the host
    // learns its latency now, before it asks for the first block.
    if (chain->isWaitingForAudio())
        tellHostLatency (chain->getStartingLatency());
}

void PelkAudioProcessor::tellHostLatency (int latency)
{
    // updateHostLatency() reads just the announced number, so the latency has to be announced
    // before the host can be told.
    chain->announceLatency (latency);
    updateHostLatency();
}

void PelkAudioProcessor::timerCallback()
{
    // Polling keeps the call into the host off the audio thread; a change made there reaches the
    // host about 10 ms later at the usual timer pace.
    if (chain->takeLatencyAnnouncement())
        updateHostLatency();
}

void PelkAudioProcessor::updateHostLatency()
{
    const int latency = chain->getAnnouncedLatency();

    // Compared with what the host was told last: a latency that goes from 64 to 128 and back
    // between two ticks causes no call.
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
template <typename Sample>
void PelkAudioProcessor::processWithContext (juce::AudioBuffer<Sample>& buffer, bool hostBypassed)
{
    // The offline flag is read afresh for every block, because a host may switch between playing
    // and rendering.
    chain->process (buffer, { hostBypassed, isNonRealtime() });
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processWithContext (buffer, false);
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processWithContext (buffer, false);
}

void PelkAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's default bypass would pass the block on undelayed, out of step with the
    // latency the host compensates for.
    processWithContext (buffer, true);
}

void PelkAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processWithContext (buffer, true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The wrapper that calls this takes ownership of the instance.
    return new PelkAudioProcessor();
}
