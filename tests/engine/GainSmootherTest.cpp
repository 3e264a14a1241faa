#include "engine/dsp/GainSmoother.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    /** The smoother's law computed the slow way: a sliding minimum by brute force, the
        attack/release step, two moving averages summed out in full (history before the
        start counts as 1.0) and the output delay. */
    std::vector<double> bruteForce (const std::vector<double>& x, int maxLookahead, int window, double rel)
    {
        const auto n = (int) x.size();
        // Two averages of half a window together look back over window - 1 samples. A dip holds
        // the minimum down for window samples, so the averaged gain gets fully down to it before
        // the hold ends.
        const auto box = window / 2;
        const auto delay = maxLookahead - window;
        // Outputs before the delay has passed keep this 1.0. With lookahead 576 and window 96 that
        // covers the first 480 samples.
        std::vector<double> y ((size_t) n), a1 ((size_t) n), out ((size_t) n, 1.0);
        double previous = 1.0;

        for (int i = 0; i < n; ++i)
        {
            double m = x[(size_t) i];

            for (int j = std::max (0, i - window + 1); j <= i; ++j)
                m = std::min (m, x[(size_t) j]);

            // Falls to a lower minimum in one step but climbs back by a fraction: from 0.5 towards
            // 1 with rel 0.01 the next value is 0.505.
            y[(size_t) i] = previous = previous > m ? m : previous + (m - previous) * rel;

            double s1 = 0.0;

            for (int j = i - box + 1; j <= i; ++j)
                s1 += j < 0 ? 1.0 : y[(size_t) j];

            a1[(size_t) i] = s1 / box;

            const auto source = i - delay;

            if (source >= 0)
            {
                double s = 0.0;

                for (int j = source - box + 1; j <= source; ++j)
                    s += j < 0 ? 1.0 : a1[(size_t) j];

                // The gain before averaging can climb above 1 when the required gains do, so the
                // cap belongs here at the output.
                out[(size_t) i] = std::min (s / box, 1.0);
            }
        }

        return out;
    }

    /** Required gains as a limiter produces them: long stretches of 1 with dips of various
        depths and lengths, plus some values above 1. */
    std::vector<double> requiredGains (int n, uint64_t seed)
    {
        testsignals::Random random (seed);
        std::vector<double> x;

        while ((int) x.size() < n)
        {
            const auto kind = random.between (0, 3);
            const auto length = random.between (1, 400);

            for (int i = 0; i < length; ++i)
            {
                if (kind == 0)      x.push_back (1.0);
                else if (kind == 1) x.push_back (1.0 + random.uniform());
                else                x.push_back (0.1 + 0.9 * random.uniform());
            }
        }

        x.resize ((size_t) n);
        return x;
    }
}

TEST (GainSmoother, MatchesABruteForceReference)
{
    const struct { int maxLookahead, window; double rel; } cases[] = {
        { 576, 576, 3.47e-4 },      // the engine at 48 kHz
        { 576, 96, 0.01 },          // shorter window: output delayed by the difference
        { 8, 8, 0.5 },
        { 100, 40, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto x = requiredGains (6000, 31);
        const auto expected = bruteForce (x, c.maxLookahead, c.window, c.rel);

        GainSmoother smoother;
        smoother.prepare (c.maxLookahead);
        smoother.reinitialise (c.window);
        ASSERT_EQ (smoother.getOutputDelay(), c.maxLookahead - c.window);

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (smoother.next (x[i], c.rel), expected[i], 1e-12) << "window " << c.window << " at " << i;
    }
}

TEST (GainSmoother, ReinitialisedOutputIsExactlyOneUntilAGainBelowOneArrives)
{
    GainSmoother smoother;
    smoother.prepare (576);
    smoother.reinitialise (576);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (smoother.next (i % 3 == 0 ? 1.0 : 1.7, 0.01), 1.0);

    // With no output delay, one sample at 0.5 shows at once, but both averages of 288 dilute it:
    // the output is about 1 - 0.5 / 288², some 6e-6 below 1.
    EXPECT_LT (smoother.next (0.5, 0.01), 1.0);

    for (int i = 0; i < 100; ++i)
        smoother.next (0.3, 0.01);

    smoother.reinitialise (96);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (smoother.next (1.0, 0.01), 1.0);
}

TEST (GainSmoother, EveryGainIsInPlaceByTheEndOfTheWindowWhateverTheRelease)
{
    // What keeps the ceiling: the output window - 2 and window - 1 samples after an
    // input never exceeds it, for the fixed release and for the one that follows the
    // material, however quick.
    struct Law { const char* name; double rel; GainSmoother::AutomaticRelease automatic; bool isAutomatic; };
    const Law laws[] = {
        { "fixed, 60 ms", 3.47e-4, {}, false },
        { "fixed, one step", 1.0, {}, false },
        { "automatic, 60 ms", 0.0, { 3.47e-4, 6.9e-3, 1.39e-4, 5.0 }, true },
        { "automatic, quickest", 0.0, { 0.5, 1.0, 0.01, 50.0 }, true },
    };

    for (const auto& law : laws)
    {
        for (int window : { 576, 96, 8 })
        {
            SCOPED_TRACE (testing::Message() << law.name << ", window " << window);
            const auto x = requiredGains (20000, 37);
            GainSmoother smoother;
            smoother.prepare (window);
            std::vector<double> out (x.size());

            for (size_t i = 0; i < x.size(); ++i)
                out[i] = law.isAutomatic ? smoother.next (x[i], law.automatic) : smoother.next (x[i], law.rel);

            for (size_t i = 0; i + (size_t) window - 1 < x.size(); ++i)
            {
                ASSERT_LE (out[i + (size_t) window - 2], x[i] * (1.0 + 1e-12)) << i;
                ASSERT_LE (out[i + (size_t) window - 1], x[i] * (1.0 + 1e-12)) << i;
            }
        }
    }
}
