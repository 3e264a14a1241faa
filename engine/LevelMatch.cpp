/*
 * Turns loudness readings into a smoothed gain and applies it. measured() only sets the target;
 * process() moves the gain towards it. prepare() must come first: until then the smoothing and the
 * mix step are zero.
 */
#include "engine/LevelMatch.h"

#include "engine/dsp/Decibels.h"

#include <algorithm>
#include <cmath>

void LevelMatch::prepare (double sampleRate)
{
    smoothing = 1.0 - std::exp (-1.0 / (smoothingSeconds * sampleRate));
    mixStep = 1.0 / (fadeSeconds * sampleRate);
    reset();
}

void LevelMatch::reset() noexcept
{
    gainDb = targetDb = 0.0;
    gain = 1.0;
    mix = 0.0;
    active = false;
}

void LevelMatch::measured (double inputLufs, double outputLufs, double inputMomentaryLufs) noexcept
{
    const bool playing = inputMomentaryLufs > gateLufs && inputMomentaryLufs > inputLufs - relativeGateLu;

    if (! (playing && inputLufs > gateLufs && outputLufs > gateLufs))
        return;

    // Input at -20 and output at -14 LUFS give -6 dB; a quieter output gives 0.
    targetDb = std::clamp (inputLufs - outputLufs, -maxCutDb, 0.0);
}

void LevelMatch::setActive (bool on, bool immediately) noexcept
{
    active = on;

    if (immediately)
        mix = on ? 1.0 : 0.0;
}

void LevelMatch::process (double* left, double* right, int n) noexcept
{
    // The gain follows its target whether heard or not; the mix fades it in and out.
    const double start = gain;
    // n one-pole steps at once, so the chunk size doesn't change the speed: from 0 towards -6 dB,
    // about -3.8 dB after 2 s.
    gainDb = targetDb + (gainDb - targetDb) * std::pow (1.0 - smoothing, n);
    gain = decibels::toGain (gainDb);

    if (! active && mix <= 0.0)
        return;

    const double step = (gain - start) / n;

    for (int i = 0; i < n; ++i)
    {
        mix = active ? std::min (mix + mixStep, 1.0) : std::max (mix - mixStep, 0.0);
        // The ramp's last sample lands on the new gain, where the next chunk starts. At mix 0.5 a
        // gain of 0.5 becomes 0.75.
        const double g = 1.0 + (start + step * (i + 1) - 1.0) * mix;
        left[i] *= g;

        if (right != nullptr)
            right[i] *= g;
    }
}

double LevelMatch::getAppliedGainDb() const noexcept
{
    const double g = 1.0 + (gain - 1.0) * mix;
    return mix > 0.0 ? decibels::fromGain (g) : 0.0;
}
