/*
 * Turns push, effect, curve and clip settings into drive, amount, hardness and clip values for
 * each sample, and hands them with the audio to the vector kernels, which work in place. apply()
 * works out targets, process() cuts the block into spans, and fillSettings() moves the ramps on in
 * the members they share. Until prepare() has run, a ramp lasts one sample. The two free functions
 * keep no state and work out one value at a time.
 */
#include "engine/dsp/CurveShaper.h"

#include "engine/dsp/Decibels.h"
#include <algorithm>
#include <cmath>

double curveTransfer (double x, double amount, double hardness)
{
    if (amount == 0.0)
        return x;

    // Dividing by hardness cancels the slope it adds inside the tanh. With amount 0.5, hardness 2
    // and x = 1 this gives 0.241 + 0.5 = 0.741.
    return std::tanh (hardness * x) * amount / hardness + (1.0 - amount) * x;
}

double curveDisplayLevel (double x, const CurveDisplayParams& params)
{
    const auto drive = decibels::toGain (params.pushDb);
    // The effect comes in with the push and is complete from 6 dB: 3 dB at 50 percent gives 0.25.
    const auto amount = std::min (std::max (params.pushDb, 0.0) / 6.0, 1.0) * params.effectPercent / 100.0;
    const auto hardness = std::pow (2.0, params.curve / 50.0);

    auto y = curveTransfer (x * decibels::toGainAboveFloor (params.inputDb) * drive, amount, hardness);

    // Clipping before the output gain means that gain scales the clipped level too, while the
    // ceiling below bounds the final result.
    if (params.clip && y > 1.0)
        y = 1.0;

    return std::min (decibels::toGainAboveFloor (params.ceilingDb), y * decibels::toGainAboveFloor (params.outputDb));
}

//==============================================================================
void CurveShaper::prepare (double oversampledRate)
{
    // At least one sample, because apply() divides by these lengths. 192000 Hz gives 3840 samples
    // here and 1920 for the clip.
    rampLength = std::max (1, (int) std::lround (oversampledRate * 0.02));
    clipRampLength = std::max (1, (int) std::lround (oversampledRate * 0.01));
    reseed();
}

void CurveShaper::reseed()
{
    // The values reached so far stay in use until the next apply(); only the pending ramps are
    // dropped.
    seeded = false;
    rampCountdown = 0;
    clipCountdown = 0;
}

void CurveShaper::apply (const ShaperSettings& settings)
{
    const auto p = std::max (settings.pushDb, 0.0);
    // Half the push, reaching its limit of 6 dB at a push of 12 dB. It changes at once, without a
    // ramp.
    pushCap = std::min (p * 0.5, 6.0);

    const auto e = std::min (std::max (settings.effect, 0.0), 1.0);
    const auto c = std::min (std::max (settings.curve, -50.0), 50.0);

    const auto newDrive = decibels::toGain (p);
    const auto newAmount = std::min (p / 6.0, 1.0) * e;
    const auto newHardness = std::pow (2.0, c / 50.0);
    const auto newClip = settings.clip ? 1.0 : 0.0;

    if (! seeded)
    {
        seeded = true;
        rampCountdown = clipCountdown = 0;
        drive = driveTarget = newDrive;
        amount = amountTarget = newAmount;
        hardness = hardnessTarget = newHardness;
        clipAmount = clipTarget = newClip;
        return;
    }

    // Compared with the target, not the current value, so repeating a setting lets a running
    // crossfade finish.
    if (newClip != clipTarget)
    {
        clipTarget = newClip;
        clipCountdown = clipRampLength;
        clipStep = (newClip - clipAmount) / clipRampLength;
    }

    // Restarting on unchanged targets would stretch the ramp with each chunk.
    if (newDrive == driveTarget && newAmount == amountTarget && newHardness == hardnessTarget)
        return;

    // All three restart together from wherever a running ramp has got to.
    driveTarget = newDrive;
    amountTarget = newAmount;
    hardnessTarget = newHardness;
    rampCountdown = rampLength;
    driveStep = (driveTarget - drive) / rampLength;
    amountStep = (amountTarget - amount) / rampLength;
    hardnessStep = (hardnessTarget - hardness) / rampLength;
}

// Moves the ramps on by n samples, so it runs once per span, with n at most span.
void CurveShaper::fillSettings (int n) noexcept
{
    if (rampCountdown == 0)
    {
        std::fill_n (driveRun.begin(), n, drive);
        std::fill_n (amountRun.begin(), n, amount);
        std::fill_n (hardnessRun.begin(), n, hardness);
        std::fill_n (tanhScaleRun.begin(), n, amount / hardness);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            if (rampCountdown > 0)
            {
                // The last step assigns the targets, so rounding in the added steps leaves no
                // residue.
                if (--rampCountdown == 0)
                {
                    drive = driveTarget;
                    amount = amountTarget;
                    hardness = hardnessTarget;
                }
                else
                {
                    drive += driveStep;
                    amount += amountStep;
                    hardness += hardnessStep;
                }
            }

            driveRun[(size_t) i] = drive;
            amountRun[(size_t) i] = amount;
            hardnessRun[(size_t) i] = hardness;
            tanhScaleRun[(size_t) i] = amount / hardness;
        }
    }

    if (clipCountdown == 0)
    {
        std::fill_n (clipRun.begin(), n, clipAmount);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            if (clipCountdown > 0)
            {
                if (--clipCountdown == 0)
                    clipAmount = clipTarget;
                else
                    clipAmount += clipStep;
            }

            clipRun[(size_t) i] = clipAmount;
        }
    }
}

void CurveShaper::process (double* left, double* right, int n)
{
    for (int start = 0; start < n; start += span)
    {
        // Checked again at each span: with 300 ramp samples left and n = 600, two spans of 256 are
        // laid out and the last 88 samples run steady.
        if (rampCountdown == 0 && clipCountdown == 0)
        {
            // No ramp running: the rest of the block with one setting.
            const auto rest = n - start;
            kernels->shapeSteadyBlock (left + start, drive, amount, hardness, amount / hardness, clipAmount, rest);

            if (right != nullptr)
                kernels->shapeSteadyBlock (right + start, drive, amount, hardness, amount / hardness, clipAmount, rest);

            return;
        }

        const int count = std::min (span, n - start);
        fillSettings (count);

        kernels->shapeBlock (left + start, driveRun.data(), amountRun.data(), hardnessRun.data(), tanhScaleRun.data(), clipRun.data(), count);

        // The right channel reads the same runs; filling them again would advance the ramps twice.
        if (right != nullptr)
            kernels->shapeBlock (right + start, driveRun.data(), amountRun.data(), hardnessRun.data(), tanhScaleRun.data(), clipRun.data(), count);
    }
}
