/*
 * Measures the dry and the processed signal and hands the results to the views' feeds. tapChunk
 * finds the peaks of a whole chunk, then passes it sample by sample to tapSample, which drives the
 * loudness meters and gathers waveform records. publish follows a chunk and moves its peaks, and
 * any newly ended loudness blocks, into the atomics. measureLoudness is a shorter path that serves
 * only the meters and the level match. prepare has to come first, as it sets up the detectors, the
 * meters and the record length.
 */
#include "engine/AnalysisTaps.h"
#include "engine/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** A linear peak in dB as the feeds carry it: -100 for nothing or less. */
    float peakToDb (double peak) noexcept
    {
        const auto v = (float) peak;
        // The test keeps zero and negative values out of the logarithm. A peak of 0.5 gives about
        // -6.02, and 0.000001, which would be -120, is raised to -100.
        return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
    }

    // Raises the target to value unless it is already as high. The reader may reset the target in
    // between: the exchange then fails, reloads current, and the comparison is made afresh.
    void atomicMax (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();

        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }
}

void AnalysisTaps::prepare (double sampleRate)
{
    for (auto* group : { &inputDetectors, &outputDetectors })
    {
        for (auto& d : *group)
        {
            d.prepare (sampleRate);
            d.setThreshold (0.0f); // meters always take the full path
        }
    }

    loudnessBefore.prepare (sampleRate);
    loudnessAfter.prepare (sampleRate);
    afterStatistics.prepare();

    // At 48000 Hz a record spans 120 samples; at 44100 Hz, 110.25 is rounded to 110.
    waveInterval = juce::jmax (1, (int) std::lround (sampleRate * 0.0025));
}

void AnalysisTaps::reset()
{
    for (auto* group : { &inputDetectors, &outputDetectors })
        for (auto& d : *group)
            d.reset();

    loudnessBefore.reset();
    loudnessAfter.reset();
    // The meters have just been cleared as well, so the block now starting holds no older audio
    // and counts as a whole one.
    resetLoudnessStatistics (1);

    waveInMax = waveInMin = waveOutMax = waveOutMin = waveReduction = 0.0f;
    waveCounter = 0;
}

void AnalysisTaps::takeStatisticsResetRequest() noexcept
{
    // The exchange reads and clears the flag in one step, so each request is served once and a
    // later one is not lost. The block under way may hold audio from before the request, hence 0
    // clean blocks.
    if (feeds.loudness.resetRequested.exchange (false))
        resetLoudnessStatistics (0);
}

void AnalysisTaps::tapChunk (const double* left, const double* right, const DryDelay& dry, int n, int channels,
                             bool bypassed, bool delta, const double* runGains) noexcept
{
    const double* dryLeft = dry.aligned (0);
    const double* dryRight = dry.aligned (1);
    // Cleared for each chunk, so publish sees only the peaks of the latest one.
    chunkInPeak = chunkOutPeak = 0.0;

    // Under bypass the dry signal stands in for the processed one as well, so both sides measure
    // the same audio. A single channel leaves right null, which the code below replaces with left.
    if (bypassed)
    {
        left = dryLeft;
        right = channels > 1 ? dryRight : nullptr;
        blocksOfBypassedAfterMeter = LoudnessMeter::shortTermBlocks + 1; // the block under way, then a whole window
    }

    // Each meter's detector keeps to its own channel, so each can take the whole chunk
    // before the loudness meters and the waveform take it sample by sample.
    for (int k = 0; k < channels; ++k)
    {
        const double* wet = k == 0 || right == nullptr ? left : right;
        chunkInPeak = juce::jmax (chunkInPeak, meterPeak (inputDetectors[(size_t) k], k == 0 ? dryLeft : dryRight, n));
        chunkOutPeak = juce::jmax (chunkOutPeak, meterPeak (outputDetectors[(size_t) k], wet, n));
    }

    for (int i = 0; i < n; ++i)
    {
        const double a = left[i];
        const double b = right != nullptr ? right[i] : a;
        // runGains holds one gain for each run of runLength samples, so it needs an entry for
        // every run begun in the chunk; under bypass it is not read. The sign is turned so that a
        // reduction is positive.
        const double reduction = bypassed ? 0.0 : -CeilingLimiter::gainToDb (runGains[(size_t) (i / OutputStage::runLength)]);
        tapSample (dryLeft[i], channels > 1 ? dryRight[i] : 0.0, a, b, channels, (float) reduction, delta);
    }
}

// Leaves peaks, waveform and loudness statistics untouched. A missing right channel is replaced by
// the left on both sides, so that the two meters stay comparable.
void AnalysisTaps::measureLoudness (const double* left, const double* right, const DryDelay& dry, int n, int channels) noexcept
{
    const double* dryLeft = dry.aligned (0);
    const double* dryRight = channels > 1 ? dry.aligned (1) : dryLeft;

    for (int i = 0; i < n; ++i)
    {
        loudnessBefore.add (dryLeft[i], dryRight[i]);

        if (loudnessAfter.add (left[i], right != nullptr ? right[i] : left[i]))
            matchLoudnessBlock();
    }
}

void AnalysisTaps::matchLoudnessBlock() noexcept
{
    levelMatch.measured (loudnessBefore.getShortTermLufs(), loudnessAfter.getShortTermLufs(), loudnessBefore.getMomentaryLufs());
}

double AnalysisTaps::meterPeak (TruePeakDetector& detector, const double* x, int n) noexcept
{
    // In runs that the detector prepares at once: the same readings as measuring
    // sample by sample.
    double largest = 0.0;

    for (int start = 0; start < n; start += TruePeakDetector::blockLength)
    {
        // The last run may be shorter than blockLength. The two calls on the detector belong
        // together: it prepares a run and then measures that same run.
        const int count = juce::jmin (TruePeakDetector::blockLength, n - start);
        std::transform (x + start, x + start + count, meterInput.begin(), [] (double v) { return (float) v; });

        detector.prepareBlock (meterInput.data(), count);
        detector.measurePreparedRun (meterInput.data(), count, meterPeaks.data());

        for (int i = 0; i < count; ++i)
            largest = juce::jmax (largest, (double) meterPeaks[(size_t) i]);
    }

    return largest;
}

void AnalysisTaps::tapSample (double dL, double dR, double a, double b, int nch, float reductionDb, bool delta)
{
    waveReduction = juce::jmax (waveReduction, reductionDb);

    // A mono signal goes into both inputs of the meter, just as tapChunk passes b = a for the
    // processed side.
    loudnessBefore.add (dL, nch > 1 ? dR : dL);

    if (loudnessAfter.add (a, b))
        addLoudnessBlock();

    for (int k = 0; k < nch; ++k)
    {
        const double d = k == 0 ? dL : dR;
        const double w = k == 0 ? a : b;
        // With delta on, the waveform shows only what the processing changed: dry 0.5 and
        // processed 0.4 give -0.1. The peaks and the loudness still measure the processed signal
        // itself.
        const double o = delta ? w - d : w;
        waveInMax = juce::jmax (waveInMax, (float) d);
        waveInMin = juce::jmin (waveInMin, (float) d);
        waveOutMax = juce::jmax (waveOutMax, (float) o);
        waveOutMin = juce::jmin (waveOutMin, (float) o);
    }

    // The counter and the extremes carry over between chunks, so a record may span two of them.
    if (++waveCounter >= waveInterval)
    {
        feeds.writeWaveRecord ({ waveInMax, waveInMin, waveOutMax, waveOutMin, waveReduction });

        waveInMax = waveInMin = waveOutMax = waveOutMin = waveReduction = 0.0f;
        waveCounter = 0;
    }
}

void AnalysisTaps::publish (double maxGr)
{
    // Merged as maxima because the readers reset these at their own pace: a peak from an earlier
    // chunk must last until it has been read.
    atomicMax (feeds.inputPeakDb, peakToDb (chunkInPeak));
    atomicMax (feeds.outputPeakDb, peakToDb (chunkOutPeak));
    atomicMax (feeds.gainReductionDb, (float) maxGr);

    const double before = loudnessBefore.getShortTermLufs();
    const double after = loudnessAfter.getShortTermLufs();
    // Silence on either side would give a meaningless difference, so both must lie above -70. For
    // example, -20 before and -14 after give 6.
    feeds.loudnessGainLu.store (before > -70.0 && after > -70.0 ? (float) (after - before) : 0.0f);

    truePeakMax = juce::jmax (truePeakMax, chunkOutPeak);

    // Several chunks can pass without a block ending; until one does, the loudness figures and the
    // true peak maximum in the feed keep their last values.
    if (loudnessBlocksEnded > 0)
        publishLoudness();
}

void AnalysisTaps::resetLoudnessStatistics (int blocksAlreadyClean) noexcept
{
    afterStatistics.reset();
    truePeakMax = 0.0;
    blocksSinceStatisticsReset = blocksAlreadyClean;
}

void AnalysisTaps::addLoudnessBlock() noexcept
{
    // After a reset asked for mid-block, the windows count once they lie wholly
    // after it: the block it fell in ends first, then 4 (or 30) whole ones.
    ++blocksSinceStatisticsReset;
    // Counts the blocks ended since the last publishLoudness, which adds them to the feed and
    // starts again from 0.
    ++loudnessBlocksEnded;

    // Under bypass the views' meters take the dry input, which says nothing of what
    // the chain adds: the level match holds until their short-term window holds
    // processed audio alone again.
    if (blocksOfBypassedAfterMeter > 0)
        --blocksOfBypassedAfterMeter;
    else
        matchLoudnessBlock();

    // After a requested reset the count starts at 0: block 1 is the one cut by the request, and
    // blocks 2 to 5 make the first whole window. After reset() it starts at 1, so four blocks are
    // enough.
    if (blocksSinceStatisticsReset > 4 && loudnessAfter.isMomentaryWindowFull())
        afterStatistics.addMomentary (loudnessAfter.getMomentaryLufs());

    if (blocksSinceStatisticsReset > 30 && loudnessAfter.isShortTermWindowFull())
        afterStatistics.addShortTerm (loudnessAfter.getShortTermLufs());
}

void AnalysisTaps::publishLoudness() noexcept
{
    auto& feed = feeds.loudness;
    feed.momentary.store ((float) loudnessAfter.getMomentaryLufs());
    feed.shortTerm.store ((float) loudnessAfter.getShortTermLufs());
    feed.momentaryMax.store ((float) afterStatistics.getMomentaryMaxLufs());
    feed.shortTermMax.store ((float) afterStatistics.getShortTermMaxLufs());
    feed.integrated.store ((float) afterStatistics.getIntegratedLufs());
    feed.range.store ((float) afterStatistics.getLoudnessRangeLu());
    feed.truePeakMax.store (peakToDb (truePeakMax));
    // Raised after the figures are stored, so a reader that sees the new count also finds figures
    // at least that recent. Adding rather than storing keeps a running total, from which a reader
    // can tell how many blocks it missed.
    feed.blocks.fetch_add (loudnessBlocksEnded);
    loudnessBlocksEnded = 0;
}
