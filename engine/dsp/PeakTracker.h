#pragma once

#include "engine/dsp/VectorKernels.h"

#include <algorithm>
#include <cmath>

/** The true-peak detector's tracker: it sees each value of the 2x stream, or that value
    and the three fractional points the polyphase stage adds after it, raises the peak to
    the magnitude of each, and a parabola through each three neighbouring points catches
    the peak between them. Values that stay below the threshold are taken as they are
    (no points) after quietRun of them. Small enough to be copied into registers for a
    run of samples and stored back after it.
*/
class PeakTracker
{
public:
    /** Values below the threshold this many in a row skip the interpolation. */
    static constexpr int quietRun = 16;

    /** The per-sample form of the quiet path: counts value, and when it lies in a quiet
        run quietRun long or longer, takes it as it is and returns true (nothing left to
        do for it); false when value needs its points. */
    bool takeQuietly (float value, float threshold, float& peak) noexcept
    {
        if (std::abs (value) >= threshold)
        {
            quietCount = 0;
            return false;
        }

        quietCount = std::min (quietCount + 1, quietCountCap);

        if (quietCount < quietRun)
            return false;

        takeAsItIs (value, peak);
        return true;
    }

    /** takeQuietly() with the count written without a branch, for the block path: on loud
        material whether a value reaches the threshold is a coin toss. The same results. */
    bool takeQuietlyCounting (float value, float threshold, float& peak) noexcept
    {
        const auto counted = std::min (quietCount + 1, quietCountCap);
        quietCount = std::abs (value) >= threshold ? 0 : counted;

        if (quietCount < quietRun)
            return false;

        takeAsItIs (value, peak);
        return true;
    }

    /** Tracks c, the value being interpolated, and its points t0..t2 after the two
        values seen last: phases + 1 overlapping triples, independent of each other. */
    void takePoints (float c, float t0, float t1, float t2, const VectorKernels& kernels, float& peak) noexcept
    {
        peak = std::max (peak, kernels.peakTriples (prev2, prev1, c, t0, t1, t2));
        endWithPoints (t1, t2);
    }

    /** takePoints() when the value before took its points too: runPeak is what the
        tracker finds in this value's triples from that value's last two points. */
    void takePointsAfterPoints (float runPeak, float t1, float t2, float& peak) noexcept
    {
        peak = std::max (peak, runPeak);
        endWithPoints (t1, t2);
    }

    /** True when the two values seen last are the last two points of an interpolated value. */
    bool followsPoints() const noexcept     { return afterPoints; }

    /** Forgets the values seen last (the quiet count stays). */
    void forgetValues() noexcept
    {
        prev1 = prev2 = 0.0f;
        afterPoints = false;
    }

    void reset() noexcept
    {
        forgetValues();
        quietCount = 0;
    }

private:
    static constexpr int quietCountCap = 1 << 30;

    void takeAsItIs (float value, float& peak) noexcept
    {
        peak = std::max (peak, std::abs (value));
        prev2 = prev1;
        prev1 = value;
        afterPoints = false;
    }

    void endWithPoints (float t1, float t2) noexcept
    {
        prev2 = t1;
        prev1 = t2;
        afterPoints = true;
    }

    float prev1 = 0.0f, prev2 = 0.0f;   // the two values or points seen last, newest first
    int quietCount = 0;
    bool afterPoints = false;
};
