#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>

#include "engine/AnalysisFeeds.h"
#include "engine/Parameters.h"
#include "editor/EditorParts.h"
#include "engine/SignalChain.h"
#include "persistence/StateStore.h"
#include "persistence/ViewState.h"

/** The plug-in instance as the host sees it, and the one place that says what is
    built from what: the parameters, the undo history, the analysis feeds, the
    window's state and the state store, the signal chain (engine/SignalChain.h)
    that reads the parameters, the editor and REAPER's mixer panel.

    The host's calls are forwarded to the chain; what the chain cannot know of a
    block (the host's bypass, an offline render) is handed to it with the block,
    and the latency it announces is told to the host from the message thread.
*/
class PelkAudioProcessor : public juce::AudioProcessor,
                           public juce::VST3ClientExtensions,
                           private juce::Timer
{
    // First of all: the parameters and the store are built over it.
    juce::UndoManager undoManager;

public:
    PelkAudioProcessor();
    ~PelkAudioProcessor() override;

    //==============================================================================
    // VST3 client extensions: REAPER's embedded mixer panel is answered by the
    // processor's mixer panel, which also receives the host application object.
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;

    /** The mixer panel (host/MixerPanel.h), created with the processor. */
    juce::VST3ClientExtensions& getMixerPanel() noexcept { return *mixerPanel; }

    //==============================================================================
    const juce::String getName() const override { return "PELK"; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    void reset() override;

    /** `bypass`, except in LV2: there the framework's wrapper would write the
        host's `lv2:enabled` port into it on every block, so the host's switch
        reaches the chain through processBlockBypassed() instead. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** The host's own bypass (LV2's `lv2:enabled` at 0): the chain runs with
        bypass on, so the output stays the input delayed by the latency. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    /** What the plug-in window is built from (editor/EditorParts.h). */
    EditorParts editorParts();
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program is named, so that hosts and validators that list programs
        show a name; selecting it does nothing. */
    const juce::String getProgramName (int) override { return "PELK"; }
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    /** The host blob, through `store`. Any thread. */
    void getStateInformation (juce::MemoryBlock& destData) override { store.save (destData); }
    /** Restored before any audio since prepareToPlay(), the quality is in effect from
        the first sample and the host is told its latency at once. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Which filters build the oversampled sections; takes effect at the next
        prepareToPlay(). The framework's path is the reference for tests and
        benchmarks. */
    void setSectionPath (SectionPath path) noexcept { chain->setSectionPath (path); }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    /** Every user gesture's undo step (the store opens them). Message thread. */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** What the audio thread measures for the views, with their gates. */
    AnalysisFeeds feeds;

private:
    ViewState viewState { feeds.loudness.targetLufs }; // before the store, which keeps it

public:
    /** The window's size, its view and the loudness target (persistence/ViewState.h). */
    ViewState& getViewState() noexcept { return viewState; }
    const ViewState& getViewState() const noexcept { return viewState; }

    /** The host blob, compare slots and presets (persistence/StateStore.h). */
    StateStore store;

    /** Message thread: tells the host the latency the chain announced last, when
        it differs from what the host was told. A timer runs it whenever the chain
        announces one (after a quality change on the audio thread). */
    void updateHostLatency();

    /** MATCH (engine/LevelMatch.h), for listening only: no parameter, and never in
        the state, a preset or a compare slot. It is heard only while the host plays
        in real time; an offline render (isNonRealtime()) never has it. Any thread. */
    void setLevelMatch (bool on) noexcept         { chain->setLevelMatch (on); }
    bool isLevelMatchOn() const noexcept          { return chain->isLevelMatchOn(); }

    /** The match gain heard at the end of the last block, in dB (0 when none). */
    float getLevelMatchDb() const noexcept        { return chain->getLevelMatchDb(); }

    /** Smoothed push gain of the level-dependent push stage, in dB. */
    double getPushGainDb() const noexcept { return chain->getPushGainDb(); }

    /** For offline renders into a file (hosts never call it): the output samples from
        `from` up to `until`, counted from prepareToPlay(), are the file, and
        the rest is dropped (the latency before it, the flush after). The limiter then
        holds the ceiling on the file as its reader rebuilds it, with silence on either
        side. Only a file that starts or ends loud comes out different: by the limiter's
        delay before its end, and from its start by a gain reduction that fades with
        the release. Call between blocks, from the thread that processes; `until` may
        be moved once it is known, while it lies ahead. prepareToPlay() forgets it. */
    void keepOutput (juce::int64 from, juce::int64 until) noexcept     { chain->keepOutput (from, until); }

    /** For an offline render, after prepareToPlay() and before the first block: places
        (in the output positions keepOutput() takes) where the ceiling lies lower by
        their reduction, reached over the lookahead and left over the release. Allocates;
        prepareToPlay() forgets them. */
    void scheduleCeiling (const std::vector<CeilingPlace>& places)     { chain->scheduleCeiling (places); }

    /** Latency of the current section plus the limiter's delay: what the host is told,
        and on the audio thread right after a block, the latency of that block's output. */
    int getChainLatency() const noexcept { return chain->getChainLatency(); }
    float getBlockReductionDb() const noexcept { return chain->getBlockReductionDb(); }

    /** The block length that the processing entries cut host blocks into. */
    int getPreparedBlockSize() const noexcept { return chain->getPreparedBlockSize(); }
    /** The rate of the last prepareToPlay() (48 kHz before any); any thread. */
    double getPreparedSampleRate() const noexcept { return chain->getPreparedSampleRate(); }
    int getProcessedChannelCount() const noexcept { return chain->getProcessedChannelCount(); }

    /** Input samples beyond this magnitude (+60 dBFS) are held at it on entry. */
    static constexpr double inputBound = SignalChain::inputBound;

protected:
    /** Makes the chain the processor runs, over its parameters and feeds. */
    using ChainMaker = std::unique_ptr<SignalChain> (*) (const ChainParameters&, AnalysisFeeds&);

    /** A processor running a chain of the maker's (a test's, that watches it). */
    explicit PelkAudioProcessor (ChainMaker makeChain);

    SignalChain& getChain() noexcept { return *chain; }

private:
    void timerCallback() override;

    template <typename Sample>
    void processWithContext (juce::AudioBuffer<Sample>& buffer, bool hostBypassed);

    /** Message thread: the host learns `latency` now (and the timer keeps it). */
    void tellHostLatency (int latency);

    ChainParameters chainParameters() const;

    std::unique_ptr<SignalChain> chain;
    std::unique_ptr<juce::VST3ClientExtensions> mixerPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkAudioProcessor)
};

/** For the LV2 wrapper's latency port, right after a block on the audio thread: the
    latency of that block's output (the chain's, for this plug-in). */
int latencyOfProcessedBlock (const juce::AudioProcessor& processor) noexcept;

/** For the LV2 wrapper's control ports: the unit of a parameter as its table entry
    gives it ("dB", "dBTP", "%", "ms" or none). */
const char* unitOfParameter (const juce::AudioProcessorParameter& parameter);

/** For the LV2 wrapper's reduction port, right after a block on the audio thread:
    the most the ceiling limiter took off in it, in dB (0 or more). */
float reductionOfProcessedBlock (const juce::AudioProcessor& processor) noexcept;

/** For the LV2 wrapper's control ports: what the parameter does, as its tooltip
    in the window says it, in English or Spanish. */
juce::String commentOfParameter (const juce::AudioProcessorParameter& parameter, bool english);

/** For the LV2 wrapper's presets: the factory presets, by their (Spanish) names,
    each with the values its ports take (parameter ID, value in real units). */
int numberOfFactoryPresets();
juce::String nameOfFactoryPreset (int index);
std::vector<std::pair<juce::String, float>> portValuesOfFactoryPreset (int index);
