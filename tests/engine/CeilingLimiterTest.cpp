#include "engine/dsp/CeilingLimiter.h"
#include "tests/support/ExactTruePeak.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{
    LimiterSettings engineSettings (double ceilingDb, double trimDb = 0.0)
    {
        return { trimDb, ceilingDb, 60.0, 12.0, 1.0 };
    }

    double gain (double dB)     { return std::pow (10.0, dB / 20.0); }

    struct Output
    {
        std::vector<double> left, right, gainDb;
    };

    Output run (CeilingLimiter& limiter, const std::vector<double>& left, const std::vector<double>& right)
    {
        Output out { left, right, std::vector<double> (left.size()) };

        for (size_t i = 0; i < left.size(); ++i)
            out.gainDb[i] = limiter.process (out.left[i], out.right[i]);

        return out;
    }

    CeilingLimiter preparedLimiter (double rate, const LimiterSettings& settings, double maxLookaheadMs = 12.0)
    {
        CeilingLimiter limiter;
        limiter.prepare (rate, maxLookaheadMs);
        limiter.apply (settings);
        return limiter;
    }

    /** x delayed by d samples, zeros first. */
    std::vector<double> delayed (const std::vector<double>& x, int d)
    {
        std::vector<double> y (x.size(), 0.0);

        for (size_t i = (size_t) d; i < x.size(); ++i)
            y[i] = x[i - (size_t) d];

        return y;
    }

    std::vector<double> concat (std::vector<double> a, const std::vector<double>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }
}

TEST (CeilingLimiter, SizesFollowTheSampleRate)
{
    const struct { double rate; int maxLookahead, detectorDelay; } cases[] = {
        { 44100.0, 530, 67 }, { 48000.0, 576, 67 }, { 96000.0, 1152, 67 },
        { 176400.0, 2116, 67 }, { 192000.0, 2304, 67 },
    };

    for (const auto& c : cases)
    {
        const auto limiter = preparedLimiter (c.rate, engineSettings (-1.0));
        EXPECT_EQ (limiter.getMaxLookahead(), c.maxLookahead) << c.rate;
        EXPECT_EQ (limiter.getAttackLength(), c.maxLookahead) << c.rate;
        EXPECT_EQ (limiter.getDetectorDelay(), c.detectorDelay) << c.rate;
        EXPECT_EQ (limiter.getLatencySamples(), c.maxLookahead + c.detectorDelay) << c.rate;
    }

    EXPECT_EQ (preparedLimiter (48000.0, engineSettings (0.0)).getLatencySamples(), 643);
}

TEST (CeilingLimiter, LookaheadRequestsAreEvenAndClamped)
{
    const struct { double ms; int attack; } cases[] = {
        { 12.0, 576 }, { 5.0, 240 }, { 1.0, 48 }, { 0.1, 8 }, { 0.0, 8 }, { 50.0, 576 },
    };

    CeilingLimiter limiter;
    limiter.prepare (48000.0, 12.0);
    EXPECT_EQ (limiter.getAttackLength(), 96) << "2 ms until the first apply";

    for (const auto& c : cases)
    {
        limiter.apply ({ 0.0, 0.0, 60.0, c.ms, 1.0 });
        EXPECT_EQ (limiter.getAttackLength(), c.attack) << c.ms;
        EXPECT_EQ (limiter.getLatencySamples(), 643) << "the delay never moves";
    }
}

TEST (CeilingLimiter, FarBelowTheCeilingTheOutputIsTheInputDelayedExactly)
{
    for (auto rate : { 48000.0, 192000.0 })
    {
        auto limiter = preparedLimiter (rate, engineSettings (-0.1));
        const auto n = (int) rate;      // one second

        // Just under the ceiling divided by the detector's interpolation bound (3.2).
        const auto left = testsignals::uniformNoise (n, 0.3, 41);
        const auto right = testsignals::sine (n, rate, 997.0, 0.3);
        const auto out = run (limiter, left, right);
        const auto latency = limiter.getLatencySamples();

        EXPECT_EQ (out.left, delayed (left, latency)) << rate;
        EXPECT_EQ (out.right, delayed (right, latency)) << rate;
        EXPECT_TRUE (limiter.isIdle());

        for (auto g : out.gainDb)
            ASSERT_EQ (g, 0.0);
    }
}

TEST (CeilingLimiter, ReturnsToExactDelayAfterLimiting)
{
    // Whether the release lands exactly on 1 depends on rounding, so several loud passages
    // are tried; each must be followed by idle mode and a bit-exact delayed output.
    const auto rate = 48000.0;

    for (uint64_t seed : { 1u, 2u, 5u, 7u })
    {
        auto limiter = preparedLimiter (rate, engineSettings (0.0));

        const auto loud = testsignals::uniformNoise (4800, 1.5, seed);
        const auto quiet = testsignals::uniformNoise (3 * 48000, 0.3, 43);
        const auto input = concat (loud, quiet);
        const auto out = run (limiter, input, input);

        EXPECT_LT (*std::min_element (out.gainDb.begin(), out.gainDb.end()), -3.0);
        EXPECT_TRUE (limiter.isIdle()) << seed;

        // The last second is the input delayed, bit for bit.
        const auto expected = delayed (input, limiter.getLatencySamples());

        for (size_t i = input.size() - 48000; i < input.size(); ++i)
        {
            ASSERT_EQ (out.left[i], expected[i]) << "seed " << seed << " at " << i;
            ASSERT_EQ (out.gainDb[i], 0.0);
        }
    }
}

TEST (CeilingLimiter, LeavingIdleModeCatchesTheFirstLoudSample)
{
    // Idle mode skips measuring; the first loud sample after it must still be limited in
    // time, from the history kept up while idle.
    for (auto rate : { 48000.0, 192000.0 })
    {
        auto limiter = preparedLimiter (rate, engineSettings (0.0));
        const auto onset = (size_t) (0.3 * rate);
        auto input = testsignals::uniformNoise ((int) (0.5 * rate), 0.25, 47);

        std::vector<double> head (input.begin(), input.begin() + (long) onset);
        run (limiter, head, head);
        ASSERT_TRUE (limiter.isIdle()) << rate;

        input[onset] = 4.0;
        input[onset + 1] = -3.0;
        std::vector<double> tail (input.begin() + (long) onset, input.end());
        const auto out = run (limiter, tail, tail);
        EXPECT_FALSE (limiter.isIdle());

        const auto latency = (size_t) limiter.getLatencySamples();
        EXPECT_LE (std::abs (out.left[latency]), 1.0);
        EXPECT_LE (std::abs (out.left[latency + 1]), 1.0);
        EXPECT_GT (std::abs (out.left[latency]), 0.9);
        EXPECT_LE (truepeakreference::truePeak (out.left), gain (0.01)) << rate;
    }
}

TEST (CeilingLimiter, QuietSamplesWithALoudReconstructionAreLimited)
{
    // Bursts of samples at +-a following the sign of a sinc: the reconstruction between
    // the two middle samples sums every tap's magnitude. At a = 0.35 (-9 dBFS) it reaches
    // +0.9 dBFS; quiet as the samples are, the limiter must not rest in idle mode on them.
    for (auto amplitude : { 0.25, 0.3, 0.35 })
    {
        auto limiter = preparedLimiter (48000.0, engineSettings (-1.0));
        std::vector<double> x (48000, 0.0);

        for (size_t start = 2000; start + 64 < x.size(); start += 4000)
            for (int k = 0; k < 64; ++k)
                x[start + (size_t) k] = std::sin (testsignals::pi * (k - 31.5)) / (k - 31.5) >= 0.0 ? amplitude : -amplitude;

        const auto out = run (limiter, concat (x, std::vector<double> (1000, 0.0)), concat (x, std::vector<double> (1000, 0.0)));
        EXPECT_LE (20.0 * std::log10 (truepeakreference::truePeak (out.left)), -1.0 + 0.05) << amplitude;
    }
}

TEST (CeilingLimiter, SingleSpikeGivesDescentPlateauAndRelease)
{
    const auto rate = 48000.0;
    auto limiter = preparedLimiter (rate, engineSettings (0.0));
    const auto window = limiter.getAttackLength();
    const auto latency = limiter.getLatencySamples();

    const int spikeAt = 3000;
    const double spike = 4.0;     // +12 dB
    std::vector<double> input ((size_t) rate, 0.0);
    input[(size_t) spikeAt] = spike;

    const auto out = run (limiter, input, input);
    std::vector<double> g (out.gainDb.size());
    std::transform (out.gainDb.begin(), out.gainDb.end(), g.begin(), gain);

    // The spike leaves exactly at the ceiling, at the reported latency; nothing else moves.
    const auto spikeOut = (size_t) (spikeAt + latency);
    EXPECT_NEAR (out.left[spikeOut], 1.0, 1e-6);
    EXPECT_LE (out.left[spikeOut], 1.0 + 1e-9);

    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], i == spikeOut ? out.left[i] : 0.0) << i;

    const auto lowest = std::min_element (g.begin(), g.end());
    const auto plateauStart = (size_t) (lowest - g.begin());
    EXPECT_NEAR (*lowest, 1.0 / spike, 1e-6);
    EXPECT_NEAR (g[spikeOut], *lowest, 1e-12);

    // Descent: unity until it starts, then never rising, over about window - 2 samples.
    const auto descentStart = (size_t) (std::find_if (g.begin(), g.end(), [] (double v) { return v < 1.0; }) - g.begin());

    for (size_t i = 0; i < descentStart; ++i)
        ASSERT_EQ (out.gainDb[i], 0.0);

    for (auto i = descentStart + 1; i <= plateauStart; ++i)
        ASSERT_LE (g[i], g[i - 1]) << i;

    EXPECT_GE ((int) (plateauStart - descentStart), window - 2);
    EXPECT_LE ((int) (plateauStart - descentStart), window + 2);

    // A short plateau through the spike, then a recovery that never falls back.
    auto plateauEnd = plateauStart;

    while (g[plateauEnd + 1] <= *lowest + 1e-12)
        ++plateauEnd;

    EXPECT_GE (plateauEnd, spikeOut);

    for (auto i = plateauEnd + 1; i < g.size(); ++i)
        ASSERT_GE (g[i], g[i - 1]) << i;

    // Release: the gain is halfway back (linear) after 60 ms x ln 2, plus the averages'
    // delay of about half a window.
    const auto half = 0.5 * (1.0 + *lowest);
    const auto halfway = (size_t) (std::find_if (g.begin() + (long) plateauEnd, g.end(), [half] (double v) { return v >= half; }) - g.begin());
    const auto expectedHalfway = (double) plateauEnd + 0.060 * std::log (2.0) * rate + window / 2;
    EXPECT_NEAR ((double) halfway, expectedHalfway, 0.001 * rate);
    EXPECT_GT (g.back(), 0.9999);
}

TEST (CeilingLimiter, StereoLinkDecidesWhetherTheChannelsShareTheGain)
{
    const auto rate = 48000.0;
    const auto n = 24000;
    const auto left = testsignals::noiseBursts (n, rate, 80.0, 120.0, 2.0, 44);
    const auto right = testsignals::sine (n, rate, 440.0, 0.5);

    for (auto link : { 1.0, 0.0 })
    {
        auto limiter = preparedLimiter (rate, { 0.0, -1.0, 60.0, 12.0, link });
        const auto out = run (limiter, left, right);
        const auto latency = limiter.getLatencySamples();
        const auto inLeft = delayed (left, latency), inRight = delayed (right, latency);
        int compared = 0;

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            if (link == 1.0 && std::abs (inLeft[i]) > 1e-3 && std::abs (inRight[i]) > 1e-3)
            {
                ASSERT_NEAR (out.left[i] / inLeft[i], out.right[i] / inRight[i], 1e-12) << i;
                ++compared;
            }

            if (link == 0.0)
            {
                ASSERT_EQ (out.right[i], inRight[i]) << "the quiet channel is left alone, at " << i;
            }
        }

        EXPECT_LT (*std::min_element (out.gainDb.begin(), out.gainDb.end()), -6.0);

        if (link == 1.0)
        {
            EXPECT_GT (compared, n / 4);
        }
    }
}

TEST (CeilingLimiter, OutputDoesNotDependOnChunkingOrReappliedSettings)
{
    // The chain applies the settings once per chunk; identical settings must not disturb
    // the smoothers, wherever the chunk boundaries fall.
    const auto rate = 44100.0;
    const auto n = 3 * 44100;
    const auto left = testsignals::noiseBursts (n, rate, 60.0, 300.0, 1.6, 45);
    const auto right = testsignals::sine (n, rate, 1234.5, 1.2);
    const auto settings = engineSettings (-1.0);

    auto whole = preparedLimiter (rate, settings);
    const auto expected = run (whole, left, right);

    auto chunked = preparedLimiter (rate, settings);
    Output out { left, right, std::vector<double> ((size_t) n) };
    testsignals::Random random (46);

    for (int start = 0; start < n;)
    {
        const auto end = std::min (n, start + random.between (1, 1024));
        chunked.apply (settings);

        for (auto i = (size_t) start; i < (size_t) end; ++i)
            out.gainDb[i] = chunked.process (out.left[i], out.right[i]);

        start = end;
    }

    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
    EXPECT_EQ (out.gainDb, expected.gainDb);
    EXPECT_LT (*std::min_element (out.gainDb.begin(), out.gainDb.end()), -3.0);
}

TEST (CeilingLimiter, TrimTakesItsFirstValueAtOnceThenGlides)
{
    const auto rate = 48000.0;
    auto limiter = preparedLimiter (rate, engineSettings (0.0, -6.0));
    const auto input = testsignals::sine (20000, rate, 300.0, 0.3);
    const auto latency = (size_t) limiter.getLatencySamples();

    std::vector<double> first (input.begin(), input.begin() + 10000);
    const auto out1 = run (limiter, first, first);

    for (auto i = latency; i < first.size(); ++i)
        ASSERT_EQ (out1.left[i], gain (-6.0) * first[i - latency]) << i;

    limiter.apply (engineSettings (0.0, 0.0));
    const auto out2 = run (limiter, first, first);

    // One-pole glide towards the new trim, 0.002 per sample.
    for (size_t i = 2 * latency; i < first.size(); i += 997)
    {
        if (std::abs (first[i - latency]) < 0.05)
            continue;

        const auto trimThen = 1.0 - (1.0 - gain (-6.0)) * std::pow (0.998, (double) (i - latency + 1));
        EXPECT_NEAR (out2.left[i] / first[i - latency], trimThen, 1e-9) << i;
    }
}

TEST (CeilingLimiter, BlocksGiveTheSameSamplesAndGainsAsSampleBySample)
{
    // Loud passages (full path), soft ones (the detectors' quiet path), silence long
    // enough for idle mode and loud again, with the trim moving: the block form must
    // match the sample-by-sample one to the bit, whatever the lengths of the blocks,
    // with the channels linked or each smoothed on its own, with a lookahead shorter
    // than the prepared one (the smoothers then delay their output), with a delay
    // shorter than a run, with the release following the material, and with the
    // release, its mode and the link changing from block to block.
    // With places of a lower ceiling scheduled (over loud and quiet parts, and across
    // the start of idle mode) the two forms must still agree.
    struct Case { double rate, link, lookaheadMs, maxLookaheadMs; bool automatic = false, changing = false, scheduled = false; };

    for (auto [rate, link, lookaheadMs, maxLookaheadMs, automatic, changing, scheduled] :
         { Case { 44100.0, 1.0, 12.0, 12.0 }, Case { 96000.0, 1.0, 12.0, 12.0 }, Case { 192000.0, 1.0, 12.0, 12.0 },
           Case { 48000.0, 0.5, 12.0, 12.0 }, Case { 48000.0, 0.0, 12.0, 12.0 }, Case { 48000.0, 1.0, 5.0, 12.0 },
           Case { 48000.0, 1.0, 0.9, 0.9 }, Case { 48000.0, 1.0, 12.0, 12.0, true }, Case { 48000.0, 0.5, 5.0, 12.0, true },
           Case { 48000.0, 1.0, 12.0, 12.0, false, true }, Case { 44100.0, 0.0, 12.0, 12.0, true, true },
           Case { 48000.0, 1.0, 12.0, 12.0, false, false, true }, Case { 44100.0, 0.5, 5.0, 12.0, true, true, true } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, link " << link << ", lookahead " << lookaheadMs << " of " << maxLookaheadMs
                                         << " ms" << (automatic ? ", automatic release" : "") << (changing ? ", settings changing" : "")
                                         << (scheduled ? ", places scheduled" : ""));
        const int n = (int) rate;
        auto left = testsignals::noiseBursts (n, rate, 40.0, 120.0, 1.6, 3);
        auto right = testsignals::sine (n, rate, 3000.0, 0.4);
        const auto soft = testsignals::uniformNoise (n, 0.5, 11);

        for (int i = 0; i < n; ++i)
        {
            if ((i / (n / 8)) % 2 == 1)
                right[(size_t) i] = soft[(size_t) i];
            if (i > n / 2 && i < 3 * n / 4)
                left[(size_t) i] = right[(size_t) i] = 0.01 * soft[(size_t) i];
        }

        // A short release, so that the gain comes to rest within the quiet part.
        LimiterSettings settings { 2.0, -1.0, 5.0, lookaheadMs, link, automatic };
        auto single = preparedLimiter (rate, settings, maxLookaheadMs);
        auto blocks = preparedLimiter (rate, settings, maxLookaheadMs);

        if (scheduled)
        {
            const std::vector<CeilingPlace> places { { n / 10, n / 5, 3.0 }, { n / 2 - 500, n / 2 + 700, 6.0 },
                                                     { 3 * n / 4 - 50, 3 * n / 4 + 2000, 2.0 }, { 17 * n / 20, 9 * n / 10, 1.5 } };
            single.scheduleCeiling (places);
            blocks.scheduleCeiling (places);
        }

        auto l1 = left, r1 = right, l2 = left, r2 = right;
        uint32_t seed = 7;
        int blockCount = 0;
        bool wentIdle = false;

        for (int start = 0; start < n;)
        {
            seed = seed * 1664525u + 1013904223u;
            const int count = std::min (n - start, 1 + (int) (seed >> 23));

            if (++blockCount == 40)
                settings.trimDb = 5.0; // the trim starts moving

            if (changing)
            {
                settings.link = (double) (seed % 3) * 0.5;
                settings.releaseMs = (seed >> 3) % 3 == 0 ? 1.0 : (seed >> 3) % 3 == 1 ? 5.0 : 1000.0;
                settings.automaticRelease = (seed >> 5) % 2 == 0;
            }

            single.apply (settings);
            blocks.apply (settings);

            double smallest = 1.0;
            for (int i = start; i < start + count; ++i)
                smallest = std::min (smallest, single.processGain (l1[(size_t) i], r1[(size_t) i]));

            ASSERT_EQ (blocks.processBlock (l2.data() + start, r2.data() + start, count), smallest) << "at " << start;
            ASSERT_EQ (blocks.isIdle(), single.isIdle());
            wentIdle = wentIdle || blocks.isIdle();
            start += count;
        }

        EXPECT_TRUE (wentIdle);
        EXPECT_TRUE (l1 == l2);
        EXPECT_TRUE (r1 == r2);
    }
}

TEST (CeilingLimiter, ChangingTheLinkOrTheReleaseWhileLimitingNeitherJumpsNorLetsAPeakThrough)
{
    // A quiet left channel beside a loud right one: linked, the left takes the right's
    // reduction; apart, it is left alone. The link changes in the middle of steady
    // limiting, each way, with the release fixed and following the material; so do
    // the release time and its mode. The
    // channel that was measured apart must keep its ceiling for the samples already in
    // flight, and the gains must move smoothly to the new sharing: no faster than the
    // held smoothers move with the fixed release, no faster than the 1 ms quick ones
    // (which take over a reduction that is new, here the quiet channel's) with the
    // release that follows the material.
    const auto rate = 48000.0;
    const int n = 96000, change = 72000;
    const auto left = testsignals::faded (testsignals::sine (n, rate, 440.0, 0.3), 480);
    auto right = testsignals::sine (n, rate, 300.0, 1.0);
    const auto upper = testsignals::sine (n, rate, 2100.0, 0.6);

    for (int i = 0; i < n; ++i)
        right[(size_t) i] += upper[(size_t) i];

    right = testsignals::faded (right, 480);

    const struct { double from, to; bool automatic, toAutomatic; double releaseMs, toReleaseMs; } cases[] = {
        { 1.0, 0.0, false, false, 60.0, 60.0 }, { 0.0, 1.0, false, false, 60.0, 60.0 },
        { 1.0, 0.5, false, false, 60.0, 60.0 }, { 0.3, 1.0, false, false, 60.0, 60.0 },
        { 1.0, 0.0, true, true, 60.0, 60.0 }, { 0.0, 1.0, true, true, 60.0, 60.0 },
        { 1.0, 1.0, false, true, 60.0, 60.0 }, { 0.0, 0.0, true, false, 60.0, 60.0 },
        { 1.0, 1.0, false, false, 1000.0, 1.0 }, { 0.5, 0.5, true, true, 1.0, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "link " << c.from << " to " << c.to << ", automatic release " << c.automatic << " to "
                                         << c.toAutomatic << ", release " << c.releaseMs << " to " << c.toReleaseMs << " ms");
        LimiterSettings settings { 0.0, -1.0, c.releaseMs, 12.0, c.from, c.automatic };
        const auto automatic = c.automatic || c.toAutomatic;
        auto limiter = preparedLimiter (rate, settings);
        auto outLeft = left, outRight = right;

        for (int i = 0; i < n; ++i)
        {
            if (i == change)
            {
                settings.link = c.to;
                settings.automaticRelease = c.toAutomatic;
                settings.releaseMs = c.toReleaseMs;
                limiter.apply (settings);
            }

            limiter.processGain (outLeft[(size_t) i], outRight[(size_t) i]);
        }

        EXPECT_LE (20.0 * std::log10 (exacttruepeak::truePeak (outRight)), -1.0 + 0.02);
        EXPECT_LE (20.0 * std::log10 (exacttruepeak::truePeak (outLeft)), -1.0 + 0.02);

        // The gain each channel got around the change (the automatic release has long
        // settled on the steady tones by then), where its input is far from a zero
        // crossing.
        const auto latency = (size_t) limiter.getLatencySamples();

        for (const auto& [input, output, floor] : { std::tuple (&left, &outLeft, 0.15), std::tuple (static_cast<const std::vector<double>*> (&right), &outRight, 0.5) })
        {
            double previousGain = -1.0, largestStep = 0.0;
            size_t previousAt = 0;

            for (auto i = (size_t) change - 4800; i < (size_t) n; ++i)
            {
                const auto x = (*input)[i - latency];

                if (std::abs (x) < floor)
                    continue;

                const auto g = (*output)[i] / x;

                if (previousGain >= 0.0 && i - previousAt < 20)
                    largestStep = std::max (largestStep, std::abs (g - previousGain) / (double) (i - previousAt));

                previousGain = g;
                previousAt = i;
            }

            EXPECT_LT (largestStep, automatic ? 0.03 : 0.002) << (input == &left ? "left" : "right");
        }
    }
}

TEST (CeilingLimiter, ScheduledPlacesHoldTheirLowerCeilingAndLeaveTheRestBitIdentical)
{
    // A quiet mix (the limiter idle) with loud 14 kHz bursts; two of the three bursts
    // lie in places of a lower ceiling. On the exact reconstruction each place holds
    // its own ceiling; before a place's reach the output is the unscheduled one to the
    // bit, after it the gain comes back over the release (within 0.03 dB after five
    // release times) and, once idle again, is the unscheduled output to the bit; the
    // burst outside every place is limited exactly as without the schedule.
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const int n = (int) (2.6 * rate);
        const double releaseMs = 20.0, ceilingDb = -1.0;
        auto left = testsignals::lowPassed (testsignals::uniformNoise (n, 0.08, 3), rate, 2000.0);
        auto right = testsignals::lowPassed (testsignals::uniformNoise (n, 0.08, 4), rate, 2000.0);
        const auto burst = testsignals::sine ((int) (0.03 * rate), rate, 14000.0, 1.6);
        const int burstStarts[] = { (int) (0.3 * rate), (int) (1.1 * rate), (int) (1.9 * rate) };

        for (int s : burstStarts)
            for (size_t i = 0; i < burst.size(); ++i)
            {
                left[(size_t) s + i] += burst[i];
                right[(size_t) s + i] += 0.8 * burst[i];
            }

        const LimiterSettings settings { 0.0, ceilingDb, releaseMs, 12.0, 1.0 };
        auto plain = preparedLimiter (rate, settings);
        auto scheduled = preparedLimiter (rate, settings);
        const int latency = plain.getLatencySamples();

        // Places in output positions around the first and third bursts.
        const double reductionDb[] = { 3.0, 0.0, 4.5 };
        std::vector<CeilingPlace> places;

        for (int k : { 0, 2 })
            places.push_back ({ burstStarts[k] + latency - 200, burstStarts[k] + latency + (int) burst.size() + 200, reductionDb[k] });

        scheduled.scheduleCeiling (places);
        auto l1 = left, r1 = right, l2 = left, r2 = right;

        for (int start = 0; start < n; start += 480)
        {
            const int count = std::min (480, n - start);
            plain.processBlock (l1.data() + start, r1.data() + start, count);
            scheduled.processBlock (l2.data() + start, r2.data() + start, count);
        }

        const auto peaksLeft = exacttruepeak::truePeaks (l2), peaksRight = exacttruepeak::truePeaks (r2);

        for (const auto& p : places)
        {
            double top = 0.0;
            for (auto i = p.from; i < p.until; ++i)
                top = std::max ({ top, peaksLeft[(size_t) i], peaksRight[(size_t) i] });

            EXPECT_LE (20.0 * std::log10 (top), ceilingDb - p.reductionDb + 0.02) << "place from " << p.from;
        }

        // Where the two may differ: from the reach before each place (lookahead, latency
        // and the detector's span) to the end of its release.
        const auto releaseSamples = (std::int64_t) (releaseMs * 0.001 * rate);
        const auto mayDiffer = [&] (std::int64_t i)
        {
            for (const auto& p : places)
                if (i >= p.from - 2 * latency - 400 && i < p.until + 25 * releaseSamples + 3 * latency)
                    return true;
            return false;
        };
        const auto nearRelease = [&] (std::int64_t i)
        {
            for (const auto& p : places)
                if (i >= p.from - 2 * latency - 400 && i < p.until + 5 * releaseSamples)
                    return true;
            return false;
        };

        int differing = 0;

        for (std::int64_t i = 0; i < n; ++i)
        {
            if (! mayDiffer (i))
            {
                ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << "at " << i;
                ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << "at " << i;
            }
            else if (! nearRelease (i) && std::abs (l1[(size_t) i]) > 1e-3)
            {
                ASSERT_NEAR (20.0 * std::log10 (std::abs (l2[(size_t) i] / l1[(size_t) i])), 0.0, 0.03) << "at " << i;
            }

            differing += l1[(size_t) i] != l2[(size_t) i] ? 1 : 0;
        }

        EXPECT_GT (differing, 0);
    }
}
