#include "engine/dsp/TruePeakDetector.h"

#include <algorithm>

TruePeakDetector::TruePeakDetector()
{
    prepare (48000.0);
}

void TruePeakDetector::prepare (double sampleRate, const VectorKernels& k)
{
    kernels = &k;
    filters.design (sampleRate);
    reset();
}

void TruePeakDetector::reset()
{
    longRing.fill (0.0f);
    shortRing.fill (0.0f);
    ringIndex = 0;
    shortIndex = 0;
    tracker.reset();
    prepared.reset();
}

//==============================================================================
void TruePeakDetector::writeLong (float x) noexcept
{
    prepared.noteWritten (1);
    longRing[(size_t) ringIndex] = x;
    longRing[(size_t) (ringIndex + historyLength)] = x;
    ringIndex = ringIndex + 1 < historyLength ? ringIndex + 1 : 0;
}

void TruePeakDetector::writeLongRun (const float* x, int n) noexcept
{
    // writeLong() for each, as copies up to the ring's end.
    prepared.noteWritten (n);

    for (int i = 0; i < n;)
    {
        const auto run = std::min (n - i, historyLength - ringIndex);
        std::copy_n (x + i, run, longRing.data() + ringIndex);
        std::copy_n (x + i, run, longRing.data() + ringIndex + historyLength);
        i += run;
        ringIndex = ringIndex + run < historyLength ? ringIndex + run : 0;
    }
}

void TruePeakDetector::writeShort (float v) noexcept
{
    shortRing[(size_t) shortIndex] = v;
    shortRing[(size_t) (shortIndex + shortLength)] = v;
    shortIndex = (shortIndex + 1) & (shortLength - 1);
}

//==============================================================================
void TruePeakDetector::measure (float x, float& peak)
{
    writeLong (x);

    // After the write, ringIndex + length - taps is the oldest sample of the newest window.
    const auto* w = longRing.data() + ringIndex + historyLength - taps;
    const auto centre = w[taps / 2 - 1];
    const auto half = filters.halfSampleValue (*kernels, w, x);

    const auto centreFull = feed (centre, peak);
    const auto halfFull = feed (half, peak);

    // The standard meter's points lie between the same two samples as the polyphase
    // stage's points just tracked, and are skipped whenever those were.
    if (centreFull || halfFull)
        peak = std::max (peak, filters.standardPeak (*kernels, w));
}

bool TruePeakDetector::feed (float value, float& peak)
{
    writeShort (value);

    if (tracker.takeQuietly (value, threshold, peak))
        return false;

    fullPath (value, peak);
    return true;
}

void TruePeakDetector::fullPath (float value, float& peak) noexcept
{
    // The oldest of the 16 stored values is at shortIndex; c is the one written 8 steps
    // ago. All phases first (independent sums); the tracker then takes them in time order.
    const auto* history = shortRing.data() + shortIndex;
    float t[phases];
    filters.phasePoints (*kernels, history, value, t);
    tracker.takePoints (history[7], t[0], t[1], t[2], *kernels, peak);
}

//==============================================================================
void TruePeakDetector::prepareBlock (const float* x, int n) noexcept
{
    prepared.prepare (longRing.data() + ringIndex, x, n, filters, *kernels);
}

void TruePeakDetector::measurePrepared (int i, float x, float& peak) noexcept
{
    writeLong (x);
    prepared.measure (i, tracker, threshold, *kernels, peak);

    for (int v = 2 * i; v < 2 * i + 2; ++v)
        writeShort (prepared.streamValue (v));
}

void TruePeakDetector::measurePreparedRun (const float* x, int n, float* peaks) noexcept
{
    writeLongRun (x, n);
    prepared.measureRun (n, tracker, threshold, *kernels, peaks);

    // Every value passes through the short ring; only the last 16 stay in it.
    const auto values = 2 * n;
    const auto kept = std::min (values, shortLength);
    shortIndex = (shortIndex + values - kept) & (shortLength - 1);

    for (int v = values - kept; v < values; ++v)
        writeShort (prepared.streamValue (v));
}

//==============================================================================
void TruePeakDetector::writeHistory (float x)
{
    writeLong (x);
}

void TruePeakDetector::rebuildHistory()
{
    tracker.forgetValues();

    // Replays what measure() would have written for the last 8 input samples, oldest first.
    const auto newestStart = ringIndex + historyLength - taps;

    for (int n = rebuildSpan - 1; n >= 0; --n)
    {
        const auto* w = longRing.data() + newestStart - n;
        writeShort (w[taps / 2 - 1]);
        writeShort (filters.halfSampleValue (*kernels, w, w[taps - 1]));
    }
}
