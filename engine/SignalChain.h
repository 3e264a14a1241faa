#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

#include "engine/AnalysisFeeds.h"
#include "engine/AnalysisTaps.h"
#include "engine/DryDelay.h"
#include "engine/LevelMatch.h"
#include "engine/OutputStage.h"
#include "engine/Parameters.h"
#include "engine/PushStage.h"
#include "engine/SectionSwap.h"

/** The parameters as the chain reads them: each one's live value (the host's
    atomic, in the parameter's units) and the value a non-finite one reads as. */
struct ChainParameters
{
    std::array<const std::atomic<float>*, ParamIDs::count> values {};
    std::array<float, ParamIDs::count> defaults {};
};

/** The signal chain: input scrub, push, the oversampled section, the limiter and
    the output stage, delta, bypass and the switch fade, the level match, and the
    analysis taps.

    Processing always runs in double precision; the single-precision entry goes
    through a double scratch buffer. Both entries cut the host block into chunks
    of at most the prepared block size, and the parameters are read once per chunk.
    prepare() and the accessors marked so run on the message thread; everything
    else belongs to the thread that processes.
*/
class SignalChain
{
public:
    SignalChain (const ChainParameters& parameters, AnalysisFeeds& feeds);
    virtual ~SignalChain() = default;

    /** What the shell knows of one block and the chain cannot: whether the host
        bypassed it (the chain then runs with bypass on) and whether it is an
        offline render. */
    struct BlockContext
    {
        bool hostBypassed = false;
        bool nonRealtime = false;
    };

    /** Builds everything for blocks of up to maximumBlockSize samples (an invalid
        rate reads as 48 kHz, a block below 1 as 1) over 1 or 2 channels; then reset(). */
    void prepare (double sampleRate, int maximumBlockSize, int channels);

    /** Starts the chain over: the next chunk begins at the parameters' values. */
    void reset();

    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer, BlockContext context);

    /** Which filters build the oversampled sections; takes effect at the next prepare(). */
    void setSectionPath (SectionPath path) noexcept { sections.setPath (path); }

    /** MATCH (engine/LevelMatch.h), for listening only: heard only in blocks that
        are not offline renders; getLevelMatchDb() is the gain heard at the end of
        the last block, in dB (0 when none). Any thread. */
    void setLevelMatch (bool on) noexcept   { levelMatchOn.store (on); }
    bool isLevelMatchOn() const noexcept    { return levelMatchOn.load(); }
    float getLevelMatchDb() const noexcept  { return levelMatchDb.load(); }

    /** Smoothed push gain of the level-dependent push stage, in dB. */
    double getPushGainDb() const noexcept { return push.getPushGainDb(); }

    /** The output positions, counted from prepare(), that an offline render keeps
        (CeilingLimiter::keepOutput()). */
    void keepOutput (juce::int64 from, juce::int64 until) noexcept { output.keepOutput (from, until); }

    /** Places of an offline render where the limiter's ceiling lies lower, in the same
        output positions (CeilingLimiter::scheduleCeiling(); allocates). */
    void scheduleCeiling (const std::vector<CeilingPlace>& places) { output.scheduleCeiling (places); }

    /** Latency of the current section plus the limiter's delay: what the host is told,
        and on the audio thread right after a block, the latency of that block's output. */
    int getChainLatency() const noexcept;

    /** Audio thread, right after a block: the most the ceiling limiter took off in
        that block, in dB (0 or more; 0 while bypassed). Measured whether or not a
        view is open, for a host's reduction meter. */
    float getBlockReductionDb() const noexcept { return blockReductionDb; }

    /** Message thread: the latency the first chunk will have, at the quality the
        parameters hold now; valid only while isWaitingForAudio(). */
    int getStartingLatency() const noexcept;

    /** Prepared, and no chunk has run since prepare() or reset(). Any thread. */
    bool isWaitingForAudio() const noexcept { return prepared.load() && ! audioStarted.load(); }

    /** Message thread: true once for each run of latency changes since the last
        call; the latency to tell the host is then getAnnouncedLatency(). */
    bool takeLatencyAnnouncement() noexcept { return sections.takeAnnouncement(); }
    int getAnnouncedLatency() const noexcept { return sections.announcedLatency(); }
    /** Message thread: the host is to learn `latency` now. */
    void announceLatency (int latency) noexcept { sections.announceLatency (latency); }

    int getPreparedBlockSize() const noexcept { return blockSize; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load(); }
    int getProcessedChannelCount() const noexcept { return channelCount; }

    /** Input samples beyond this magnitude (+60 dBFS) are held at it on entry, so
        that no finite input, however large, can overflow the chain's arithmetic. */
    static constexpr double inputBound = 1000.0;

protected:
    /** Runs the whole chain over one chunk of at most the prepared block size. A
        switch fade that reaches its bottom inside the chunk ends a piece there, so
        that what follows the switch starts with the next sample at any block size. */
    virtual void processChunk (juce::dsp::AudioBlock<double> block);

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

    /** The stages of one chunk, in the order the signal meets them. */
    ChunkSettings readChunkSettings();
    void scrubInput (juce::dsp::AudioBlock<double> block) noexcept;
    void runChain (juce::dsp::AudioBlock<double> block, const ChunkSettings& settings);
    void matchLevel (double* left, double* right, int n, const ChunkSettings& settings) noexcept;

    /** A parameter's raw value; a non-finite one reads as the parameter's default. */
    float readParam (ParamIDs::Index i) const noexcept;
    bool readSwitch (ParamIDs::Index i) const noexcept { return readParam (i) > 0.5f; }
    int readQuality() const noexcept;
    ShaperSettings readShaperSettings() const noexcept;
    LimiterSettings readLimiterSettings() const noexcept;
    OutputStage::Settings readOutputSettings() const noexcept;

    // Quality changes.
    /** The first chunk since prepare() or reset(): starts the chain over at the
        parameters' values, the quality's section included, with no fade or ramp. */
    void startAtCurrentSettings();
    void swapSections (int quality);
    /** Audio thread: the chain's latency is to be told to the host. */
    void latencyChanged() noexcept { sections.announceLatency (getChainLatency()); }

    const ChainParameters params;
    AnalysisFeeds& feeds;

    SectionSwap sections;
    std::atomic<double> preparedSampleRate { 48000.0 };
    std::atomic<bool> audioStarted { false }; // a chunk ran since prepare() or reset()
    float blockReductionDb = 0.0f;             // audio thread: the most taken off in the block under way
    std::atomic<bool> prepared { false };     // also read by the message thread
    std::atomic<bool> levelMatchOn { false };
    std::atomic<float> levelMatchDb { 0.0f };
    BlockContext blockContext; // the block under way

    PushStage push;
    OutputStage output;
    LevelMatch levelMatch;
    DryDelay dry;
    AnalysisTaps taps { feeds, levelMatch };

    juce::AudioBuffer<double> scratch; // single-precision entry
    std::vector<double> runGains;      // the limiter's smallest gain per run of the chunk

    int channelCount = 2;
    int blockSize = 0;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE (SignalChain)
};
