#pragma once

// Reference true-peak meter for tests: 16x band-limited reconstruction with a
// Kaiser-windowed sinc of 128 taps per phase (cut-off at half the sample rate, flat to
// about 0.47 of the rate). Slow and simple on purpose; it shares nothing with the
// engine's detector. Samples outside the given range count as zero.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace truepeakreference
{
    constexpr int oversampling = 16;
    constexpr int halfLength = 64;      // taps on each side of the interpolated point

    inline double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 60; ++k)
        {
            const auto f = x / (2.0 * k);
            term *= f * f;
            sum += term;

            if (term < sum * 1e-17)
                break;
        }

        return sum;
    }

    /** Row p - 1 holds the taps for the point p / 16 of a sample after x[i], applied to
        x[i - halfLength + 1 .. i + halfLength]. */
    inline std::vector<double> makeTable()
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double beta = 10.0;
        constexpr int length = 2 * halfLength;
        std::vector<double> table ((size_t) ((oversampling - 1) * length));

        for (int p = 1; p < oversampling; ++p)
        {
            auto* row = table.data() + (p - 1) * length;
            double sum = 0.0;

            for (int k = 0; k < length; ++k)
            {
                const auto t = (double) p / oversampling + (halfLength - 1 - k);   // distance to tap
                const auto r = t / halfLength;
                const auto window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta)
                                                       : 0.0;
                row[k] = std::sin (pi * t) / (pi * t) * window;
                sum += row[k];
            }

            for (int k = 0; k < length; ++k)
                row[k] /= sum;
        }

        return table;
    }

    /** Per sample i: the largest magnitude of the reconstructed signal at x[i] and at the
        15 points between it and x[i + 1]. */
    inline std::vector<double> truePeaks (const double* x, size_t n)
    {
        static const auto table = makeTable();
        constexpr int length = 2 * halfLength;

        std::vector<double> padded (n + 2 * halfLength, 0.0);

        for (size_t i = 0; i < n; ++i)
            padded[i + halfLength] = x[i];

        std::vector<double> peaks (n, 0.0);

        for (size_t i = 0; i < n; ++i)
        {
            auto peak = std::abs (x[i]);
            const double* window = padded.data() + i + 1;     // x[i - halfLength + 1] onwards

            for (int p = 0; p < oversampling - 1; ++p)
            {
                const double* row = table.data() + p * length;
                double v = 0.0;

                for (int k = 0; k < length; ++k)
                    v += row[k] * window[k];

                peak = std::max (peak, std::abs (v));
            }

            peaks[i] = peak;
        }

        return peaks;
    }

    inline std::vector<double> truePeaks (const std::vector<double>& x)     { return truePeaks (x.data(), x.size()); }

    /** Largest magnitude of the reconstructed signal, at the samples and at the 15 points
        between each pair of neighbours. */
    inline double truePeak (const double* x, size_t n)
    {
        const auto peaks = truePeaks (x, n);
        return peaks.empty() ? 0.0 : *std::max_element (peaks.begin(), peaks.end());
    }

    inline double truePeak (const std::vector<double>& x)     { return truePeak (x.data(), x.size()); }
}
