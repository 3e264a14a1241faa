#pragma once

#include <cmath>

/** Levels in dB and the linear gains they stand for, written once so that every
    reading of a level rounds the same way. */
namespace decibels
{
    /** Levels at or below this read as silence where a caller asks for the floor. */
    constexpr double silenceFloor = -100.0;

    /** The gain of a level: 10^(dB / 20). */
    inline double toGain (double dB) noexcept
    {
        return std::pow (10.0, dB / 20.0);
    }

    /** toGain(), with silenceFloor and below (and a level that is not a number) as 0. */
    inline double toGainAboveFloor (double dB) noexcept
    {
        return dB > silenceFloor ? toGain (dB) : 0.0;
    }

    /** toGainAboveFloor() worked in single precision, for drawing. */
    inline float toGainAboveFloor (float dB) noexcept
    {
        return dB > (float) silenceFloor ? std::pow (10.0f, dB / 20.0f) : 0.0f;
    }

    /** The level of a gain: 20 log10 (gain), with no floor (callers bound the gain first). */
    inline double fromGain (double gain) noexcept
    {
        return 20.0 * std::log10 (gain);
    }
}
