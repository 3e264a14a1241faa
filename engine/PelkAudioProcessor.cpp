#include "engine/PelkAudioProcessor.h"

#include <cmath>

PelkAudioProcessor::PelkAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &undoManager, "PELK", createParameterLayout())
{
    for (int i = 0; i < ParamIDs::count; ++i)
        paramValues[(size_t) i] = parameters.getRawParameterValue (ParamIDs::all[i]);
}

PelkAudioProcessor::~PelkAudioProcessor()
{
    cancelPendingUpdate();
}

bool PelkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* PelkAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamIDs::bypass);
}

void PelkAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    preparedSampleRate.store (sampleRate);
    preparedBlockSize.store (blockSize);
    prepareGeneration.fetch_add (1);

    channelCount = juce::jlimit (1, 2, getTotalNumOutputChannels());

    scratch.setSize (2, blockSize);

    prepared = true;
    reset();
}

void PelkAudioProcessor::reset()
{
    if (! prepared)
        return;

    scratch.clear();
}

void PelkAudioProcessor::handleAsyncUpdate()
{
}

template <typename Sample>
void PelkAudioProcessor::processChunks (juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
        return;

    const int channels = juce::jmin (channelCount, buffer.getNumChannels(), 2);

    if (channels <= 0)
        return;

    const int total = buffer.getNumSamples();

    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = juce::jmin (blockSize, total - offset);

        if constexpr (std::is_same_v<Sample, double>)
        {
            juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) offset, (size_t) n);
            processCore (block);
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* src = buffer.getReadPointer (ch, offset);
                double* dst = scratch.getWritePointer (ch);

                for (int i = 0; i < n; ++i)
                    dst[i] = (double) src[i];
            }

            juce::dsp::AudioBlock<double> block (scratch.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
            processCore (block);

            for (int ch = 0; ch < channels; ++ch)
            {
                const double* src = scratch.getReadPointer (ch);
                float* dst = buffer.getWritePointer (ch, offset);

                for (int i = 0; i < n; ++i)
                    dst[i] = (float) src[i];
            }
        }
    }
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processChunks (buffer);
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processChunks (buffer);
}

void PelkAudioProcessor::processCore (juce::dsp::AudioBlock<double>)
{
    // The signal chain is not wired in yet: audio passes through unchanged.
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelkAudioProcessor();
}
