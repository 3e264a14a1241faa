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
    top = 1.0;
    sum1 = sum2 = (double) (window / 2);
}

double GainSmoother::slidingMinimum (double x, double& minimum, int& position) noexcept
{
    // The window ending at position p of the current run holds the previous run's
    // samples p + 1 .. window - 1 and this run's 0 .. p.
    const auto p = (size_t) position;
    runValues[p] = x;
    minimum = p == 0 ? x : std::min (minimum, x);
    const auto m = std::min (previousTails[p + 1], minimum);

    if (++position == window)
    {
        // The run is complete: the minima of its tails serve the next run.
        previousTails[p] = x;

        for (auto k = (size_t) window - 1; k-- > 0;)
            previousTails[k] = std::min (runValues[k], previousTails[k + 1]);

        position = 0;
    }

    return m;
}

double GainSmoother::next (double x, double rel)
{
    double y;
    nextBlock (&x, rel, &y, 1);
    return y;
}

double GainSmoother::next (double x, const AutomaticRelease& release)
{
    double y;
    nextBlock (&x, release, &y, 1);
    return y;
}

template <typename Step>
void GainSmoother::holdAndRelease (const double* x, int n, Step&& step) noexcept
{
    auto r = recursion();

    for (int i = 0; i < n; ++i)
    {
        r.y = step (r.y, slidingMinimum (x[i], r.minimum, r.position));
        scratch[(size_t) i] = r.y;
    }

    keep (r);
}

struct GainSmoother::FixedStep
{
    double rel;

    double operator() (double y, double m) const noexcept
    {
        // The attack is taken without a branch, which on loud material would be a coin toss.
        const auto released = y + (m - y) * rel;
        return y > m ? m : released;
    }
};

struct GainSmoother::AutomaticStep
{
    // The recent top of the held gain: the least reduction lately, held up at each rise
    // and falling slowly towards the held gain. Far under it (a peak that came out of
    // lighter reduction) the release takes the fast step, close under it (reduction
    // that has lasted) the slow one, and in between a mix in proportion to the distance
    // (as a difference of gains, so that no division holds up the next sample).
    // slow + (fast - slow) * min ((t - y) * closeness, 1) is worked out as
    // min (a - b * y, fast), a from the top alone, so that fewer operations wait for y.
    const AutomaticRelease& release;
    double& t;
    double b = (release.fast - release.slow) * release.closeness;
    double keep = 1.0 - release.topFall;

    double operator() (double y, double m) const noexcept
    {
        t = std::max (m, t * keep + m * release.topFall);
        const auto a = release.slow + b * t;
        const auto rel = std::min (a - b * y, release.fast);
        const auto released = y + (m - y) * rel;
        return y > m ? m : released;
    }
};

void GainSmoother::nextBlock (const double* x, double rel, double* out, int n) noexcept
{
    holdAndRelease (x, n, FixedStep { rel });
    average (out, n);
}

void GainSmoother::nextBlock (const double* x, const AutomaticRelease& release, double* out, int n) noexcept
{
    auto t = top;
    holdAndRelease (x, n, AutomaticStep { release, t });
    top = t;
    average (out, n);
}

void GainSmoother::nextBlocks (GainSmoother& held, const AutomaticRelease& release, double* heldOut,
                               GainSmoother& quick, double rel, double* quickOut, const double* x, int n) noexcept
{
    // holdAndRelease() for both in one loop.
    auto t = held.top;
    const AutomaticStep heldStep { release, t };
    const FixedStep quickStep { rel };
    auto h = held.recursion(), q = quick.recursion();

    for (int i = 0; i < n; ++i)
    {
        h.y = heldStep (h.y, held.slidingMinimum (x[i], h.minimum, h.position));
        q.y = quickStep (q.y, quick.slidingMinimum (x[i], q.minimum, q.position));
        held.scratch[(size_t) i] = h.y;
        quick.scratch[(size_t) i] = q.y;
    }

    held.keep (h);
    quick.keep (q);
    held.top = t;

    held.average (heldOut, n);
    quick.average (quickOut, n);
}

void GainSmoother::copyStateFrom (const GainSmoother& other) noexcept
{
    // Prepared alike, so every copy fits without allocating.
    std::copy (other.runValues.begin(), other.runValues.end(), runValues.begin());
    std::copy (other.previousTails.begin(), other.previousTails.end(), previousTails.begin());
    std::copy (other.box1.begin(), other.box1.end(), box1.begin());
    std::copy (other.box2.begin(), other.box2.end(), box2.begin());
    std::copy (other.outputRing.begin(), other.outputRing.end(), outputRing.begin());
    runMinimum = other.runMinimum;
    runPosition = other.runPosition;
    window = other.window;
    outputDelay = other.outputDelay;
    boxIndex = other.boxIndex;
    outputIndex = other.outputIndex;
    previous = other.previous;
    top = other.top;
    sum1 = other.sum1;
    sum2 = other.sum2;
}

void GainSmoother::average (double* out, int n) noexcept
{
    auto* v = scratch.data();

    // The averages: first the running sums, then their values, which no later sample
    // waits for.
    const auto boxLength = window / 2;
    const auto firstBox = boxIndex;
    runningSum (v, box1.data(), sum1, boxIndex, boxLength, n);

    for (int i = 0; i < n; ++i)
        v[i] = v[i] / boxLength;

    boxIndex = firstBox;
    runningSum (v, box2.data(), sum2, boxIndex, boxLength, n);

    // Without an output delay the ring gives back each value as it is stored, and is
    // never read otherwise until reinitialise() fills it anew.
    if (outputDelay == 0)
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::min (v[i] / boxLength, 1.0);

        outputIndex = (outputIndex + n) % (int) outputRing.size();
        return;
    }

    for (int i = 0; i < n; ++i)
        out[i] = delayOutput (std::min (v[i] / boxLength, 1.0));
}

void GainSmoother::runningSum (double* v, double* box, double& sum, int& index, int boxLength, int n) noexcept
{
    // v[i] becomes the running sum after v[i] replaced the oldest value in the box.
    auto s = sum;
    auto b = index;

    for (int i = 0; i < n; ++i)
    {
        s += v[i] - box[b];
        box[b] = v[i];
        v[i] = s;
        b = b + 1 < boxLength ? b + 1 : 0;
    }

    sum = s;
    index = b;
}

double GainSmoother::delayOutput (double v) noexcept
{
    const auto length = (int) outputRing.size();
    outputRing[(size_t) outputIndex] = v;

    auto readIndex = outputIndex - outputDelay;

    if (readIndex < 0)
        readIndex += length;

    outputIndex = outputIndex + 1 < length ? outputIndex + 1 : 0;
    return outputRing[(size_t) readIndex];
}
