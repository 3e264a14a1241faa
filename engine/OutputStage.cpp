/*
 * Takes the shaped signal through output gain, band limit and limiter, then turns it into what is
 * heard. For each chunk the owner calls apply(), limit() and mix() in that order, and switched()
 * when mix() returns true. The fade gain, the hold counter and the bypass mix live on between
 * calls, so a fade can span several chunks.
 */
#include "engine/OutputStage.h"

#include <algorithm>

void OutputStage::prepare (double sampleRate, double maxLookaheadMs)
{
    bandLimit.prepare (sampleRate, 2);
    limiter.prepare (sampleRate, maxLookaheadMs);
    // Ramps are counted in samples: at 48 kHz the gain ramp takes 960, a bypass step is 1/480 and
    // a switch step is 1/240.
    outputGain.reset ((int) std::floor (sampleRate * 0.02));
    bypassStep = 1.0 / (sampleRate * 0.01);
    switchStep = 1.0 / (sampleRate * 0.005);
}

void OutputStage::startLimitingOver (const LimiterSettings& limiterSettings)
{
    bandLimit.reset();
    limiter.reset();
    limiter.apply (limiterSettings);
}

void OutputStage::reset (const Settings& settings, bool deltaOn)
{
    startLimitingOver (settings.limiter);
    outputGain.setCurrentAndTargetValue (settings.outputGain);
    bypassOn = settings.bypass;
    bypassMix = bypassOn ? 1.0 : 0.0;
    switchGain = 1.0;
    switchHold = 0;
    deltaActive = deltaOn;
}

void OutputStage::apply (const Settings& settings)
{
    limiter.apply (settings.limiter);
    outputGain.setTargetValue (settings.outputGain);
    bypassOn = settings.bypass;
}

double OutputStage::limit (double* left, double* right, int n, double* runGains) noexcept
{
    // The output gain first, then the band limit and the limiter over runs of samples.
    // A single channel is limited as a pair of itself; the copy is thrown away.
    double smallest = 1.0;
    constexpr int run = runLength;
    double copy[run];

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        double* a = left + start;
        double* b = right != nullptr ? right + start : copy;

        for (int i = 0; i < count; ++i)
        {
            const double g = outputGain.getNextValue();
            a[i] *= g;

            if (right != nullptr)
                b[i] *= g;
        }

        bandLimit.process (0, a, count);

        if (right != nullptr)
            bandLimit.process (1, b, count);
        else
            std::copy (a, a + count, b);

        const double gain = limiter.processBlock (a, b, count);
        smallest = std::min (smallest, gain);

        if (runGains != nullptr)
            runGains[start / run] = gain;
    }

    return smallest;
}

int OutputStage::samplesToFadeBottom (int limit) const noexcept
{
    // The same steps mix() takes, so that the count is exact.
    double g = switchGain;
    // With the gain already at 0 the first step ends the loop, so the result is 1, not 0, and the
    // owner's chunk still moves forward.
    int count = 0;

    while (count < limit)
    {
        ++count;
        g -= switchStep;

        if (g <= 0.0)
            break;
    }

    return count;
}

bool OutputStage::mix (double* left, double* right, const double* dryLeft, const double* dryRight, int n, bool fadeOut) noexcept
{
    // Nothing fading, held or crossfading: the processed signal (or the delta) as it is.
    if (! fadeOut && switchHold == 0 && switchGain >= 1.0 && ! bypassOn && bypassMix <= 0.0)
    {
        if (deltaActive)
        {
            for (int i = 0; i < n; ++i)
                left[i] -= dryLeft[i];

            if (right != nullptr)
                for (int i = 0; i < n; ++i)
                    right[i] -= dryRight[i];
        }

        return false;
    }

    bool bottom = false;

    for (int i = 0; i < n; ++i)
    {
        // One step per sample from wherever the mix stands, so a bypass toggled halfway turns back
        // without a jump.
        bypassMix = bypassOn ? std::min (bypassMix + bypassStep, 1.0) : std::max (bypassMix - bypassStep, 0.0);

        for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
        {
            double* x = c == 0 ? left : right;
            const double d = c == 0 ? dryLeft[i] : dryRight[i];
            double v = x[i];

            if (deltaActive)
                v -= d;

            if (switchGain < 1.0)
                v *= switchGain;

            // At the end of the crossfade the dry sample is copied, not computed, so full bypass
            // stays exact even during delta or a switch fade.
            if (bypassMix >= 1.0)
                v = d;
            else if (bypassMix > 0.0)
                v += (d - v) * bypassMix;

            x[i] = v;
        }

        if (fadeOut && ! bottom)
        {
            // The gain moves after the sample has used it. Once at the bottom, the fade-in cannot
            // begin within the same call, which leaves the owner time to switch in silence.
            switchGain -= switchStep;

            if (switchGain <= 0.0)
            {
                switchGain = 0.0;
                bottom = true;
            }
        }
        else if (switchHold > 0)
        {
            --switchHold;
        }
        else if (switchGain < 1.0 && ! bottom)
        {
            switchGain = std::min (switchGain + switchStep, 1.0);
        }
    }

    return bottom;
}

void OutputStage::switched (bool deltaOn, bool newSection, const LimiterSettings& limiterSettings, int holdSamples)
{
    deltaActive = deltaOn;

    // A delta toggle alone keeps the limiter's state and adds no hold. A new section clears the
    // band limit and the limiter, so that nothing of the old section's signal comes out of them
    // after the switch.
    if (newSection)
    {
        startLimitingOver (limiterSettings);
        switchHold = holdSamples;
    }
}
