#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

#include "engine/LevelMatch.h"
#include "engine/OutputStage.h"
#include "engine/Parameters.h"
#include "engine/PushStage.h"
#include "engine/ShaperSection.h"
#include "engine/WaveRecord.h"
#include "engine/AnalysisFeeds.h"
#include "engine/dsp/LoudnessMeter.h"
#include "engine/dsp/LoudnessStatistics.h"
#include "persistence/StateStore.h"
#include "engine/dsp/TruePeakDetector.h"


/** The plug-in instance: parameters, the signal chain and what the views read.

    Processing always runs in double precision; the single-precision entry goes
    through a double scratch buffer. Both entries cut the host block into chunks
    of at most the prepared block size.
*/
class PelkAudioProcessor : public juce::AudioProcessor,
                           public juce::VST3ClientExtensions,
                           private juce::Timer
{
public:
    PelkAudioProcessor();
    ~PelkAudioProcessor() override;

    //==============================================================================
    // VST3 client extensions: REAPER's embedded mixer panel is answered by the
    // processor's mixer panel, which also receives the host application object.
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;

    /** The mixer panel (engine/MixerPanel.h), created with the processor. */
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
    void setSectionPath (SectionPath path) noexcept { sectionPath.store (path); }

    //==============================================================================
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };
    std::atomic<bool> loudnessViewShown { false }; // the editor's last choice of view

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    /** What the audio thread measures for the views, with their gates. */
    AnalysisFeeds feeds;

    /** The host blob, compare slots and presets (persistence/StateStore.h). */
    StateStore store { *this, parameters, undoManager, editorWidth, editorHeight, feeds.loudness.targetLufs };

    /** Message-thread worker: tells the host the latency of a newly installed
        section. A timer runs it whenever the audio thread asks. */
    void handleAsyncUpdate();

    /** MATCH (engine/LevelMatch.h), for listening only: no parameter, and never in
        the state, a preset or a compare slot. It is heard only while the host plays
        in real time; an offline render (isNonRealtime()) never has it. Any thread. */
    void setLevelMatch (bool on) noexcept         { levelMatchOn.store (on); }
    bool isLevelMatchOn() const noexcept          { return levelMatchOn.load(); }

    /** The match gain heard at the end of the last block, in dB (0 when none). */
    float getLevelMatchDb() const noexcept        { return levelMatchDb.load(); }

    /** Smoothed push gain of the level-dependent push stage, in dB. */
    double getPushGainDb() const noexcept { return push.getPushGainDb(); }

    /** For offline renders into a file (hosts never call it): the output samples from
        `from` up to `until`, counted from prepareToPlay(), are the file, and
        the rest is dropped (the latency before it, the flush after). The limiter then
        holds the ceiling on the file as its reader rebuilds it, with silence on either
        side. Only a file that starts or ends loud comes out different: by the limiter's
        delay before its end, and from its start by a gain reduction that fades with
        the release. Call between blocks, from the thread that processes; `until` may
        be moved once it is known, while it lies ahead. prepareToPlay() forgets it. */
    void keepOutput (juce::int64 from, juce::int64 until) noexcept     { output.keepOutput (from, until); }

    /** Latency of the current section plus the limiter's delay: what the host is told,
        and on the audio thread right after a block, the latency of that block's output. */
    int getChainLatency() const noexcept;

    /** The block length that the processing entries cut host blocks into. */
    int getPreparedBlockSize() const noexcept { return blockSize; }
    /** The rate of the last prepareToPlay() (48 kHz before any); any thread. */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load(); }
    int getProcessedChannelCount() const noexcept { return channelCount; }

    /** Input samples beyond this magnitude (+60 dBFS) are held at it on entry, so
        that no finite input, however large, can overflow the chain's arithmetic. */
    static constexpr double inputBound = 1000.0;

protected:
    /** Runs the whole chain over one chunk of at most the prepared block size. A
        switch fade that reaches its bottom inside the chunk ends a piece there, so
        that what follows the switch starts with the next sample at any block size. */
    virtual void processCore (juce::dsp::AudioBlock<double> block);

private:
    /** Everything read from the parameters once per chunk. */
    struct ChunkSettings
    {
        int quality = 0;
        bool fadeRequest = false;
        bool levelMatch = false; // heard in this chunk
        ShaperSettings shaper;
        OutputStage::Settings output;
    };

    void timerCallback() override;

    /** Audio thread: asks the message thread for handleAsyncUpdate(). Only sets a
        flag: posting a message from here would lock and may allocate. */
    void requestUpdate() noexcept { updateRequested.store (true); }
    /** Audio thread: the chain's latency is to be told to the host. */
    void latencyChanged() noexcept { pendingLatency.store (getChainLatency()); requestUpdate(); }

    template <typename Sample>
    void processChunks (juce::AudioBuffer<Sample>& buffer);

    /** The stages of one chunk, in the order the signal meets them. */
    ChunkSettings readChunkSettings();
    void scrubInput (juce::dsp::AudioBlock<double> block) noexcept;
    int captureDry (juce::dsp::AudioBlock<double> block) noexcept;
    void readAlignedDry (int writePosition, int n, int channels) noexcept;
    void runChain (juce::dsp::AudioBlock<double> block, const ChunkSettings& settings);
    /** The meters, the loudness and the waveform take what goes out: the limited
        signal, or the dry input once the bypass crossfade is over (nothing taken
        off, no delta). */
    void tapChunk (const double* left, const double* right, int n, int channels, bool bypassed) noexcept;
    /** Only the loudness before and after, for the level match while no view is open. */
    void measureLoudness (const double* left, const double* right, int n, int channels) noexcept;
    /** At the end of each 100 ms loudness block: the level match takes the readings. */
    void matchLoudnessBlock() noexcept;
    void matchLevel (double* left, double* right, int n, const ChunkSettings& settings) noexcept;
    /** The largest of a meter detector's readings over n samples of its channel. */
    double meterPeak (TruePeakDetector& detector, const double* x, int n) noexcept;

    /** A parameter's raw value; a non-finite one reads as the parameter's default. */
    float readParam (ParamIDs::Index i) const noexcept;
    bool readSwitch (ParamIDs::Index i) const noexcept { return readParam (i) > 0.5f; }
    int readQuality() const noexcept;
    ShaperSettings readShaperSettings() const noexcept;
    LimiterSettings readLimiterSettings() const noexcept;
    OutputStage::Settings readOutputSettings() const noexcept;

    // Quality changes (see handleAsyncUpdate for the message-thread half).
    /** The first chunk since prepareToPlay() or reset(): starts the chain over at the
        parameters' values, the quality's section included, with no fade or ramp. */
    void startAtCurrentSettings();
    void installSection (int quality);
    void swapSections (int quality);
    /** Message thread: the host learns `latency` now (and the timer keeps it). */
    void tellHostLatency (int latency);

    // Analysis taps.
    void tapSample (double dL, double dR, double a, double b, int numChannels, float reductionDb, bool delta);
    void publish (double maxGr);
    void publishLoudness() noexcept;
    void addLoudnessBlock() noexcept;
    /** Starts integrated, range and maxima afresh. blocksAlreadyClean: 1 when the
        meter's windows restart with it (reset()), 0 for a reset asked for mid-block. */
    void resetLoudnessStatistics (int blocksAlreadyClean) noexcept;

    std::array<std::atomic<float>*, ParamIDs::count> paramValues {};
    std::array<float, ParamIDs::count> paramDefaults {};

    std::array<std::unique_ptr<ShaperSection>, numQualities> sections; // one per quality, built by prepareToPlay()
    ShaperSection* currentSection = nullptr; // one of sections; the audio thread's
    std::atomic<SectionPath> sectionPath { SectionPath::automatic };
    std::atomic<bool> updateRequested { false };
    std::atomic<int> pendingLatency { 0 };
    std::atomic<double> preparedSampleRate { 48000.0 };
    std::atomic<bool> audioStarted { false }; // a chunk ran since prepareToPlay() or reset()
    std::atomic<bool> levelMatchOn { false };
    std::atomic<float> levelMatchDb { 0.0f };
    bool hostBypassed = false; // audio thread: this block came through processBlockBypassed()

    PushStage push;
    OutputStage output;
    LevelMatch levelMatch;
    int blocksOfBypassedAfterMeter = 0;        // until the match may read the views' meters again
    std::array<TruePeakDetector, 2> inputDetectors, outputDetectors;
    LoudnessMeter loudnessBefore, loudnessAfter;
    LoudnessStatistics afterStatistics;
    double truePeakMax = 0.0;  // the output's, since the statistics' reset
    int loudnessBlocksEnded = 0; // in this chunk
    int blocksSinceStatisticsReset = 1;

    juce::AudioBuffer<double> scratch;    // single-precision entry
    juce::AudioBuffer<double> alignedDry; // the dry input lined up with one chunk's output
    juce::AudioBuffer<double> dryDelay;
    int dryWritePos = 0;
    int dryCapacity = 1;

    int channelCount = 2;
    int blockSize = 0;
    double sampleRate = 48000.0;
    std::atomic<bool> prepared { false }; // also read by the message thread

    float waveInMax = 0.0f, waveInMin = 0.0f, waveOutMax = 0.0f, waveOutMin = 0.0f, waveReduction = 0.0f;
    std::vector<double> runGains;   // the limiter's smallest gain per run of the chunk
    int waveInterval = 120;
    int waveCounter = 0;

    // Per-chunk analysis accumulators.
    double chunkInPeak = 0.0, chunkOutPeak = 0.0;
    std::array<float, TruePeakDetector::blockLength> meterInput {}, meterPeaks {};

    std::unique_ptr<juce::VST3ClientExtensions> mixerPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkAudioProcessor)
};

/** For the LV2 wrapper's latency port, right after a block on the audio thread: the
    latency of that block's output (the chain's, for this plug-in). */
int latencyOfProcessedBlock (const juce::AudioProcessor& processor) noexcept;

/** For the LV2 wrapper's control ports: the unit of a parameter as its table entry
    gives it ("dB", "dBTP", "%", "ms" or none). */
const char* unitOfParameter (const juce::AudioProcessorParameter& parameter);
