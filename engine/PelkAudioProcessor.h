#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

#include "engine/Parameters.h"

/** The plug-in instance: parameters, the signal chain and what the views read.

    Processing always runs in double precision; the single-precision entry goes
    through a double scratch buffer. Both entries cut the host block into chunks
    of at most the prepared block size.
*/
class PelkAudioProcessor : public juce::AudioProcessor,
                           private juce::AsyncUpdater
{
public:
    PelkAudioProcessor();
    ~PelkAudioProcessor() override;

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

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    // Whole-state operations: host state, compare slots, factory presets.
    // Defined in persistence/.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    // End of whole-state operations.
    //==============================================================================

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };
    std::atomic<bool> editorOpen { false };
    std::atomic<int> embedViewCount { 0 };

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    /** The block length that the processing entries cut host blocks into. */
    int getPreparedBlockSize() const noexcept { return blockSize; }
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getProcessedChannelCount() const noexcept { return channelCount; }

protected:
    /** Runs the whole chain over one chunk of at most the prepared block size. */
    virtual void processCore (juce::dsp::AudioBlock<double> block);

private:
    void handleAsyncUpdate() override;

    template <typename Sample>
    void processChunks (juce::AudioBuffer<Sample>& buffer);

    float readParam (ParamIDs::Index i) const noexcept { return paramValues[(size_t) i]->load (std::memory_order_relaxed); }

    std::array<std::atomic<float>*, ParamIDs::count> paramValues {};

    std::atomic<int> preparedBlockSize { 512 };
    std::atomic<double> preparedSampleRate { 48000.0 };
    std::atomic<int> prepareGeneration { 0 };

    juce::AudioBuffer<double> scratch;

    int channelCount = 2;
    int blockSize = 0;
    double sampleRate = 48000.0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkAudioProcessor)
};
