#pragma once

#include <juce_core/juce_core.h>

#include <array>

#include "engine/AnalysisFeeds.h"
#include "engine/DryDelay.h"
#include "engine/LevelMatch.h"
#include "engine/dsp/LoudnessMeter.h"
#include "engine/dsp/LoudnessStatistics.h"
#include "engine/dsp/TruePeakDetector.h"

/** What the audio thread measures of each chunk for the views (the true-peak
    meters, the loudness before and after with its statistics, the 2.5 ms wave
    records) and hands over through the feeds, and the loudness readings the
    level match takes at the end of each 100 ms block.

    Audio thread only, after prepare(); nothing here allocates or locks there.
*/
class AnalysisTaps
{
public:
    AnalysisTaps (AnalysisFeeds& feedsToWrite, LevelMatch& levelMatchToFeed) : feeds (feedsToWrite), levelMatch (levelMatchToFeed) {}

    void prepare (double sampleRate);
    void reset();

    /** A reset of the loudness figures the message thread asked for, taken at the start of a chunk. */
    void takeStatisticsResetRequest() noexcept;

    /** The meters, the loudness and the waveform take what goes out: the limited
        signal, or the dry input once the bypass crossfade is over (nothing taken
        off, no delta). `runGains` holds the limiter's smallest gain per run of the
        chunk; `delta` is whether the output is the difference from the dry input. */
    void tapChunk (const double* left, const double* right, const DryDelay& dry, int n, int channels, bool bypassed,
                   bool delta, const double* runGains) noexcept;

    /** Only the loudness before and after, for the level match while no view is open. */
    void measureLoudness (const double* left, const double* right, const DryDelay& dry, int n, int channels) noexcept;

    /** The chunk's figures into the feeds; `maxGr` is the most the limiter took off in it, in dB. */
    void publish (double maxGr);

private:
    /** At the end of each 100 ms loudness block: the level match takes the readings. */
    void matchLoudnessBlock() noexcept;
    /** The largest of a meter detector's readings over n samples of its channel. */
    double meterPeak (TruePeakDetector& detector, const double* x, int n) noexcept;
    void tapSample (double dL, double dR, double a, double b, int numChannels, float reductionDb, bool delta);
    void publishLoudness() noexcept;
    void addLoudnessBlock() noexcept;
    /** Starts integrated, range and maxima afresh. blocksAlreadyClean: 1 when the
        meter's windows restart with it (reset()), 0 for a reset asked for mid-block. */
    void resetLoudnessStatistics (int blocksAlreadyClean) noexcept;

    AnalysisFeeds& feeds;
    LevelMatch& levelMatch;

    int blocksOfBypassedAfterMeter = 0;        // until the match may read the views' meters again
    std::array<TruePeakDetector, 2> inputDetectors, outputDetectors;
    LoudnessMeter loudnessBefore, loudnessAfter;
    LoudnessStatistics afterStatistics;
    double truePeakMax = 0.0;  // the output's, since the statistics' reset
    int loudnessBlocksEnded = 0; // in this chunk
    int blocksSinceStatisticsReset = 1;

    float waveInMax = 0.0f, waveInMin = 0.0f, waveOutMax = 0.0f, waveOutMin = 0.0f, waveReduction = 0.0f;
    int waveInterval = 120;
    int waveCounter = 0;

    // Per-chunk accumulators.
    double chunkInPeak = 0.0, chunkOutPeak = 0.0;
    std::array<float, TruePeakDetector::blockLength> meterInput {}, meterPeaks {};

    JUCE_DECLARE_NON_COPYABLE (AnalysisTaps)
};
