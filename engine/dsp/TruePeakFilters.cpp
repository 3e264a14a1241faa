#include "engine/dsp/TruePeakFilters.h"

#include "engine/dsp/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double sinc (double t)
    {
        return t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
    }
}

void TruePeakFilters::design (double sampleRate)
{
    constexpr int taps = halfBandTaps;

    // Kaiser-windowed sinc (beta 10) centred between taps 63 and 64: the value half a
    // sample after the window's centre sample. Its stopband lies 100 dB down, and it
    // stays flat to about 0.47 of the rate, where a shorter filter reads the top of the
    // band low.
    {
        constexpr double beta = 10.0;
        std::array<double, halfBandTaps> h {};
        double sum = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            const auto t = i - taps / 2 + 0.5;
            const auto r = t / (taps / 2);
            h[(size_t) i] = kaiser::window (r, beta) * sinc (t);
            sum += h[(size_t) i];
        }

        double magnitudes = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            halfBand[(size_t) i] = (float) (h[(size_t) i] / sum);
            magnitudes += std::abs (h[(size_t) i] / sum);
        }

        interpolationBound = (float) magnitudes;
    }

    for (int p = 1; p <= phases; ++p)
    {
        std::array<double, shortLength> g {};
        double sum = 0.0;

        for (int j = 0; j < shortLength; ++j)
        {
            const auto a = (j - 8 + p / 4.0) * pi;
            g[(size_t) j] = (0.5 + 0.5 * std::cos (a / 9.0)) * std::sin (a) / a;
            sum += g[(size_t) j];
        }

        auto* row = phaseRows.data() + (p - 1) * shortLength;

        for (int j = 0; j < shortLength; ++j)
            row[shortLength - 1 - j] = (float) (g[(size_t) j] / sum);
    }

    // The standard meter's interpolation: a sinc cut off at half the input rate, under a
    // Hann window 48 taps long at the raised rate, not normalised.
    standardFactor = sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
    standardRows.fill (0.0f);

    if (standardFactor > 1)
    {
        const auto half = standardSpan / (2 * standardFactor);

        for (int p = 1; p < standardFactor; ++p)
        {
            auto* row = standardRows.data() + (p - 1) * 2 * half;

            for (int j = 0; j < 2 * half; ++j)
            {
                const auto tau = (double) p / standardFactor - (j - (half - 1));
                const auto window = 0.5 + 0.5 * std::cos (pi * tau * standardFactor / (standardSpan / 2));
                row[j] = (float) (sinc (tau) * window);
            }
        }
    }

    const auto splat = [this] (const auto& coefs, int offset)
    {
        for (size_t j = 0; j < coefs.size(); ++j)
            std::fill_n (splats.data() + offset + (size_t) splatWidth * j, (size_t) splatWidth, coefs[j]);
    };

    splat (halfBand, splatHalfBand);
    splat (phaseRows, splatPhases);
    splat (standardRows, splatStandard);
}
