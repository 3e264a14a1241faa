#include "engine/dsp/BandLimitFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double cutoff = 0.47;    // fraction of the sample rate
    constexpr double beta = 10.0;

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 80 && term > sum * 1e-17; ++k)
        {
            const auto f = x / (2.0 * k);
            term *= f * f;
            sum += term;
        }

        return sum;
    }
}

BandLimitFilter::BandLimitFilter()
{
    constexpr int centre = delaySamples;
    double sum = 0.0;

    for (int i = 0; i <= centre; ++i)
    {
        const double t = i - centre;
        const double r = t / centre;
        const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
        const double ideal = i == centre ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        coefs[(size_t) i] = ideal * window;
        sum += (i == centre ? 1.0 : 2.0) * coefs[(size_t) i];
    }

    for (auto& c : coefs)
        c /= sum;
}

void BandLimitFilter::prepare (int numChannels)
{
    windows.assign ((size_t) std::max (0, numChannels), {});
}

void BandLimitFilter::reset() noexcept
{
    for (auto& w : windows)
        std::fill (w.begin(), w.end(), 0.0);
}

void BandLimitFilter::process (int ch, double* x, int n) noexcept
{
    auto& window = windows[(size_t) ch];
    double* w = window.data();
    double y[run];

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        std::copy (x + start, x + start + count, w + historyLength);

        // The centre tap, then each symmetric pair in turn: every output's sum is
        // formed in the same order, whatever the run it falls in.
        for (int i = 0; i < count; ++i)
            y[i] = coefs[delaySamples] * w[i + delaySamples];

        for (int k = 0; k < delaySamples; ++k)
        {
            const double c = coefs[(size_t) k];
            const double* older = w + k;
            const double* newer = w + (taps - 1 - k);

            for (int i = 0; i < count; ++i)
                y[i] += c * (older[i] + newer[i]);
        }

        std::copy (y, y + count, x + start);
        std::copy (w + count, w + count + historyLength, w);
    }
}
