#include "engine/dsp/GainSmoother.h"

#include <algorithm>
#include <limits>

void GainSmoother::prepare (int maxLookaheadSamples)
{
    const auto maxLookahead = (size_t) std::max (maxLookaheadSamples, 2);

    runValues.assign (maxLookahead, 1.0);
    previousTails.assign (maxLookahead + 1, 1.0);
    box1.assign (maxLookahead / 2, 1.0);
    box2.assign (maxLookahead / 2, 1.0);
    outputRing.assign (maxLookahead, 1.0);

    reinitialise ((int) maxLookahead);
}

void GainSmoother::reinitialise (int windowSamples)
{
    const auto maxLookahead = (int) outputRing.size();

    window = std::min (std::max (windowSamples, 2), maxLookahead);
    outputDelay = maxLookahead - window;

    std::fill (box1.begin(), box1.end(), 1.0);
    std::fill (outputRing.begin(), outputRing.end(), 1.0);
    box2 = box1;    // same size, so no allocation

    // No previous run yet: its tails take no part in the minimum.
    std::fill (previousTails.begin(), previousTails.end(), std::numeric_limits<double>::infinity());
    runMinimum = 1.0;
    runPosition = 0;
    boxIndex = outputIndex = 0;
    previous = 1.0;
    sum1 = sum2 = (double) (window / 2);
}

double GainSmoother::slidingMinimum (double x) noexcept
{
    // The window ending at position p of the current run holds the previous run's
    // samples p + 1 .. window - 1 and this run's 0 .. p.
    const auto p = (size_t) runPosition;
    runValues[p] = x;
    runMinimum = p == 0 ? x : std::min (runMinimum, x);
    const auto m = std::min (previousTails[p + 1], runMinimum);

    if (++runPosition == window)
    {
        // The run is complete: the minima of its tails serve the next run.
        previousTails[p] = x;

        for (auto k = (size_t) window - 1; k-- > 0;)
            previousTails[k] = std::min (runValues[k], previousTails[k + 1]);

        runPosition = 0;
    }

    return m;
}

double GainSmoother::next (double x, double rel)
{
    const auto m = slidingMinimum (x);

    // Instant attack, exponential release.
    const auto y = previous > m ? m : previous + (m - previous) * rel;
    previous = y;

    // Two cascaded moving averages of window / 2 samples.
    const auto boxLength = window / 2;
    const auto b = (size_t) boxIndex;

    sum1 += y - box1[b];
    box1[b] = y;
    const auto a1 = sum1 / boxLength;

    sum2 += a1 - box2[b];
    box2[b] = a1;
    boxIndex = boxIndex + 1 < boxLength ? boxIndex + 1 : 0;

    const auto length = (int) outputRing.size();
    outputRing[(size_t) outputIndex] = std::min (sum2 / boxLength, 1.0);

    auto readIndex = outputIndex - outputDelay;

    if (readIndex < 0)
        readIndex += length;

    outputIndex = outputIndex + 1 < length ? outputIndex + 1 : 0;
    return outputRing[(size_t) readIndex];
}
