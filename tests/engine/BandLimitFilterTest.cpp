#include <gtest/gtest.h>

#include "engine/dsp/BandLimitFilter.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <random>
#include <vector>

// The band limit ahead of the limiter, measured from its output alone: steady sines in,
// the gain and phase out by a least-squares fit against the input delayed by the
// filter's stated delay.

namespace
{
    struct Fit
    {
        double inPhase, quadrature;     // output = inPhase * sin (w (n - d)) + quadrature * cos (w (n - d))
    };

    Fit measureTone (double f)
    {
        constexpr int n = 8192, settle = BandLimitFilter::taps;
        constexpr double twoPi = 2.0 * testsignals::pi;
        std::vector<double> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = std::sin (twoPi * f * i);

        BandLimitFilter filter;
        filter.prepare (1);
        filter.process (0, x.data(), n);

        // Normal equations for the two basis signals.
        double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

        for (int i = settle; i < n; ++i)
        {
            const auto s = std::sin (twoPi * f * (i - BandLimitFilter::delaySamples));
            const auto c = std::cos (twoPi * f * (i - BandLimitFilter::delaySamples));
            ss += s * s;
            sc += s * c;
            cc += c * c;
            ys += x[(size_t) i] * s;
            yc += x[(size_t) i] * c;
        }

        const auto det = ss * cc - sc * sc;
        return { (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det };
    }
}

TEST (BandLimitFilter, KeepsTheBandFlatAndInPhaseAndEmptiesTheTop)
{
    // Up to 0.4535 of the rate (20 kHz at 44.1 kHz): unity gain within 1e-5, no phase
    // but the stated delay. 50 dB down at 0.48, 95 dB from 0.4825 to the Nyquist frequency.
    for (double f = 0.001; f <= 0.4535; f += 0.0025)
    {
        const auto fit = measureTone (f);
        EXPECT_NEAR (fit.inPhase, 1.0, 1e-5) << f;
        EXPECT_NEAR (fit.quadrature, 0.0, 1e-5) << f;
    }

    const auto edge = measureTone (0.48);
    EXPECT_LT (std::hypot (edge.inPhase, edge.quadrature), std::pow (10.0, -50.0 / 20.0));

    for (double f = 0.4825; f < 0.5; f += 0.0005)
    {
        const auto fit = measureTone (f);
        EXPECT_LT (std::hypot (fit.inPhase, fit.quadrature), std::pow (10.0, -95.0 / 20.0)) << f;
    }
}

TEST (BandLimitFilter, OutputDoesNotDependOnHowTheInputIsSplitOrOnTheOtherChannel)
{
    const auto a = testsignals::uniformNoise (5000, 1.0, 3), b = testsignals::uniformNoise (5000, 1.0, 4);

    BandLimitFilter whole;
    whole.prepare (1);
    auto expected = a;
    whole.process (0, expected.data(), (int) expected.size());

    BandLimitFilter split;
    split.prepare (2);
    auto left = a, right = b;
    std::mt19937 rng (5);

    for (int start = 0; start < (int) left.size();)
    {
        const int n = std::min ((int) left.size() - start, std::uniform_int_distribution<int> (0, 300) (rng));
        split.process (0, left.data() + start, n);
        split.process (1, right.data() + start, std::min (n, 7));
        start += n;
    }

    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (left[i], expected[i]) << i;

    // After reset() it starts from silence again.
    split.reset();
    auto again = a;
    split.process (0, again.data(), (int) again.size());
    EXPECT_EQ (again, expected);
}
