#include <gtest/gtest.h>

#include "engine/dsp/BandLimitFilter.h"
#include "tests/support/Signals.h"

#include <algorithm>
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

    /** A tone at f (a fraction of the sample rate) through the filter designed for the rate. */
    Fit measureTone (double sampleRate, double f)
    {
        constexpr int n = 8192;
        constexpr double twoPi = 2.0 * testsignals::pi;
        std::vector<double> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = std::sin (twoPi * f * i);

        BandLimitFilter filter;
        filter.prepare (sampleRate, 1);
        filter.process (0, x.data(), n);
        const int settle = filter.getTaps(), delay = filter.getDelaySamples();

        // Normal equations for the two basis signals.
        double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

        for (int i = settle; i < n; ++i)
        {
            const auto s = std::sin (twoPi * f * (i - delay));
            const auto c = std::cos (twoPi * f * (i - delay));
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
    // Up to 20 kHz (0.4535 of the rate below 44.1 kHz): unity gain within 1.5e-5, no
    // phase but the stated delay. 94 dB down from 0.49 of the rate to the Nyquist
    // frequency, where the limiter's detector reads low.
    const auto down = [] (const Fit& fit) { return 20.0 * std::log10 (std::hypot (fit.inPhase, fit.quadrature)); };

    for (double rate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto passEdge = std::min (0.4535, 20000.0 / rate);

        for (double f = 0.0005; f <= passEdge; f += passEdge / 150.0)
        {
            const auto fit = measureTone (rate, f);
            EXPECT_NEAR (fit.inPhase, 1.0, 1.5e-5) << rate << " Hz, " << f * rate << " Hz";
            EXPECT_NEAR (fit.quadrature, 0.0, 1.5e-5) << rate << " Hz, " << f * rate << " Hz";
        }

        for (double f = 0.49; f < 0.5; f += 0.0005)
            EXPECT_LT (down (measureTone (rate, f)), -94.0) << rate << " Hz, " << f;
    }
}

TEST (BandLimitFilter, OutputDoesNotDependOnHowTheInputIsSplitOrOnTheOtherChannel)
{
    const auto a = testsignals::uniformNoise (5000, 1.0, 3), b = testsignals::uniformNoise (5000, 1.0, 4);

    BandLimitFilter whole;
    whole.prepare (44100.0, 1);
    auto expected = a;
    whole.process (0, expected.data(), (int) expected.size());

    BandLimitFilter split;
    split.prepare (44100.0, 2);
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
