/*
 * Lifts quiet passages: each sample takes the ramped input gain, then a second gain that grows as
 * the measured level falls. A chunk is worked in short runs, where levels become decibels,
 * decibels become a smoothed gain, and the gain is applied in place. The follower, level and gain
 * carry over from run to run, so one instance serves one continuous stream.
 */
#include "engine/PushStage.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Feedback coefficient that leaves 1/e of a step after ms milliseconds: 10 ms at 48 kHz is 480
    // samples, giving exp (-1/480), about 0.9979.
    double onePole (double sampleRate, double ms) { return std::exp (-1.0 / (sampleRate * ms * 0.001)); }
}

void PushStage::prepare (double sampleRate, const VectorKernels& k)
{
    kernels = &k;
    cRms = onePole (sampleRate, 10.0);
    cLevelRelease = onePole (sampleRate, 250.0);
    cGainFall = onePole (sampleRate, 5.0);
    cGainRise = onePole (sampleRate, 40.0);
    inputGain.reset ((int) std::floor (sampleRate * 0.02));
    reset (inputGain.getTargetValue());
}

void PushStage::reset (double gain)
{
    meanSquare = 0.0;
    levelDb = -200.0;
    pushGainDb = 0.0;
    inputGain.setCurrentAndTargetValue (gain);
}

void PushStage::setTargets (double gain, double cap)
{
    inputGain.setTargetValue (gain);
    capDb = cap;
}

double PushStage::process (double* left, double* right, int n) noexcept
{
    double peak = 0.0;

    for (int start = 0; start < n; start += span)
        peak = std::max (peak, processRun (left + start, right != nullptr ? right + start : nullptr, std::min (span, n - start)));

    return peak;
}

double PushStage::processRun (double* left, double* right, int n) noexcept
{
    // Input gain and the mean square, sample by sample. The running values stay in
    // registers for the run: stores to the level buffer could otherwise be members.
    auto square = meanSquare;

    for (int i = 0; i < n; ++i)
    {
        const double g = inputGain.getNextValue();
        const double l = g * left[i];
        const double r = right != nullptr ? g * right[i] : l;
        left[i] = l;

        if (right != nullptr)
            right[i] = r;

        const double ms = (l * l + r * r) * 0.5;

        // A NaN or infinity would never decay out of the recursion, so such a sample leaves the
        // mean square as it was.
        if (std::isfinite (ms))
            square = (square - ms) * cRms + ms;

        levels[(size_t) i] = square;
    }

    meanSquare = square;
    kernels->powerToDecibels (levels.data(), levels.data(), n);

    // The level's release and the push gain's attack and release.
    auto level = levelDb;
    auto push = pushGainDb;

    for (int i = 0; i < n; ++i)
    {
        double lev = levels[(size_t) i];

        // A higher level is taken at once; a lower one is approached over 250 ms.
        if (! (lev > level))
            lev = lev + (level - lev) * cLevelRelease;

        level = lev;

        const double gate = std::clamp ((lev + 50.0) / 10.0, 0.0, 1.0);
        // At -45 dB with a 6 dB cap, the gate is 0.5 and the 12.5 dB wanted is cut to 6, so the
        // target is 3 dB.
        const double want = std::min (std::max ((-20.0 - lev) * 0.5, 0.0), capDb);
        const double target = gate * want;
        // The gain falls eight times faster than it rises, so a loud onset soon loses the push.
        const double coef = target > push ? cGainRise : cGainFall;
        push = (push - target) * coef + target;
        gains[(size_t) i] = push;
    }

    levelDb = level;
    pushGainDb = push;

    kernels->decibelsToGain (gains.data(), gains.data(), n);

    double peak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        left[i] *= gains[(size_t) i];
        peak = std::max (peak, std::abs (left[i]));
    }

    if (right != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            right[i] *= gains[(size_t) i];
            peak = std::max (peak, std::abs (right[i]));
        }
    }

    return peak;
}
