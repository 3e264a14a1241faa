#include "engine/dsp/GainSmoother.h"

#include <algorithm>

void GainSmoother::prepare (int maxLookaheadSamples)
{
    const auto maxLookahead = (size_t) std::max (maxLookaheadSamples, 2);

    dequeValues.assign (maxLookahead + 1, 1.0);
    dequeTimes.assign (maxLookahead + 1, 0);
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

    sampleIndex = 0;
    dequeHead = dequeCount = boxIndex = outputIndex = 0;
    previous = 1.0;
    sum1 = sum2 = (double) (window / 2);
}

double GainSmoother::next (double x, double rel)
{
    // Sliding minimum: a circular deque of increasing candidates, oldest at dequeHead.
    const auto capacity = window + 1;
    const auto wrap = [capacity] (int i) { return i >= capacity ? i - capacity : i; };

    while (dequeCount > 0 && dequeValues[(size_t) wrap (dequeHead + dequeCount - 1)] >= x)
        --dequeCount;

    {
        const auto slot = (size_t) wrap (dequeHead + dequeCount);
        dequeValues[slot] = x;
        dequeTimes[slot] = sampleIndex;
        ++dequeCount;
    }

    if (dequeTimes[(size_t) dequeHead] <= sampleIndex - window)
    {
        dequeHead = wrap (dequeHead + 1);
        --dequeCount;
    }

    const auto m = dequeValues[(size_t) dequeHead];
    ++sampleIndex;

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
