#pragma once

#include "engine/dsp/DetectorLanes.h"
#include "engine/dsp/VectorKernels.h"

#include <array>

/** The true-peak detector's three filters, designed for a sample rate: the 128-tap
    half-sample interpolator (Kaiser-windowed sinc), the polyphase stage's three
    16-tap fractional-delay rows, and the loudness standard's own interpolation
    (a Hann-windowed sinc of 48 taps at 4x below 96 kHz, 2x below 192 kHz, none from
    there up). Each coefficient is kept once more per lane, for the block path's
    vector loads.
*/
struct TruePeakFilters
{
    static constexpr int halfBandTaps = 128;
    static constexpr int shortLength = 16;
    static constexpr int phases = 3;

    // The standard meter's filter: 48 taps at the raised rate, so 48 / factor input
    // samples per point, (factor - 1) rows of them.
    static constexpr int standardSpan = 48;
    static constexpr int maxStandardCoefs = 3 * 12;

    void design (double sampleRate);

    // The filters over one window each, worked by a kernel set.

    /** The value half a sample after the centre of the window of halfBandTaps samples at
        w; newest is the window's last sample, handed over in a register. */
    float halfSampleValue (const VectorKernels& k, const float* w, float newest) const noexcept
    {
        return k.peakHalfSample (halfBand.data(), w, newest);
    }

    /** The polyphase stage's points after the newest of the shortLength values at
        history (oldest first); newest is history[15], handed over in a register. */
    void phasePoints (const VectorKernels& k, const float* history, float newest, float* t) const noexcept
    {
        k.peakPhasePoints (phaseRows.data(), history, newest, t);
    }

    /** Largest magnitude of the standard meter's points between the sample that the
        polyphase stage's newest points (for the half-band window at w) started from and
        the one after it; 0 without that interpolation. */
    float standardPeak (const VectorKernels& k, const float* w) const noexcept
    {
        return standardFactor > 1 ? k.peakStandard (standardRows.data(), w + standardStart (standardFactor), standardFactor) : 0.0f;
    }

    /** Where in the half-band window the standard meter's filter for factor starts: the
        polyphase stage's newest points start from the sample halfBandTaps / 2 + 4 steps
        old, and the filter reaches half - 1 samples before it. */
    static constexpr int standardStart (int factor) noexcept
    {
        return (halfBandTaps - 1 - (halfBandTaps / 2 + 4)) - (standardSpan / (2 * factor) - 1);
    }

    /** The most that any interpolated value can exceed the largest input sample by: the
        sum of the half-sample filter's magnitudes. */
    float interpolationBound = 1.0f;

    /** Points per input sample of the standard meter's interpolation: 4, 2, or 1. */
    int standardFactor = 4;

    std::array<float, halfBandTaps> halfBand {};

    /** Row p - 1 gives the point p / 4 of a step after the value 8 steps back, stored
        reversed so that a forward dot product with the history (oldest first) gives it. */
    std::array<float, phases * shortLength> phaseRows {};

    /** Row p - 1 gives the point p / factor of a sample after x[m] from
        x[m - half + 1 .. m + half], half = standardSpan / (2 factor). */
    std::array<float, maxStandardCoefs> standardRows {};

    // The coefficients again, each once per lane.
    static constexpr int splatWidth = detectorlanes::width;
    static constexpr int splatHalfBand = 0;
    static constexpr int splatPhases = splatHalfBand + splatWidth * halfBandTaps;
    static constexpr int splatStandard = splatPhases + splatWidth * phases * shortLength;
    alignas (16) std::array<float, splatStandard + splatWidth * maxStandardCoefs> splats {};
};
