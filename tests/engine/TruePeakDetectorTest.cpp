#include "engine/dsp/TruePeakDetector.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    double toDb (double x)      { return 20.0 * std::log10 (x); }

    /** Per-sample peaks (peak reset before each sample). */
    std::vector<float> perSamplePeaks (TruePeakDetector& detector, const std::vector<double>& x)
    {
        std::vector<float> peaks;
        peaks.reserve (x.size());

        for (auto v : x)
        {
            float peak = 0.0f;
            detector.measure ((float) v, peak);
            peaks.push_back (peak);
        }

        return peaks;
    }

    struct PeakRange
    {
        float lowest, highest;
    };

    /** Over every run of span consecutive per-sample peaks in [from, to): the lowest and
        the highest maximum. */
    PeakRange peakRange (const std::vector<float>& peaks, size_t from, size_t to, int span)
    {
        PeakRange range { 1e30f, 0.0f };

        for (auto i = from; i + (size_t) span <= to; ++i)
        {
            const auto m = *std::max_element (peaks.begin() + (long) i, peaks.begin() + (long) i + span);
            range.lowest = std::min (range.lowest, m);
            range.highest = std::max (range.highest, m);
        }

        return range;
    }
}

TEST (TruePeakDetector, ConfigurationFollowsTheSampleRate)
{
    const struct { double rate; bool halfBand; int ratio; } cases[] = {
        { 44100.0, true, 4 }, { 48000.0, true, 4 }, { 96000.0, true, 4 }, { 100000.0, true, 4 },
        { 176400.0, false, 2 }, { 192000.0, false, 2 },
    };

    for (const auto& c : cases)
    {
        TruePeakDetector detector;
        detector.prepare (c.rate);
        EXPECT_EQ (detector.isHalfBandOn(), c.halfBand) << c.rate;
        EXPECT_EQ (detector.getRatio(), c.ratio) << c.rate;
        EXPECT_EQ (detector.getTaps(), 64);
    }
}

TEST (TruePeakDetector, QuarterRateSineBetweenItsSamplesReadsItsAmplitude)
{
    // Phase 45 degrees: every sample sits at +-0.707 of the amplitude, and a peak falls
    // between every second pair of samples. With a threshold of 0.75 the quiet shortcut
    // must not hide the peak: up to 100 kHz it looks at the half-band stream, whose
    // half-sample points reach the amplitude. Above 100 kHz it looks at the samples
    // themselves, which sit 3 dB under the peak while the threshold is 2.5 dB under, so
    // such a tone reads as its sample peak (the limiter lets it through by up to 0.5 dB).
    const struct { double rate; float threshold; double expectedDb; } cases[] = {
        { 44100.0, 0.0f, 0.0 },  { 48000.0, 0.0f, 0.0 },  { 96000.0, 0.0f, 0.0 },  { 176400.0, 0.0f, 0.0 },  { 192000.0, 0.0f, 0.0 },
        { 44100.0, 0.75f, 0.0 }, { 48000.0, 0.75f, 0.0 }, { 96000.0, 0.75f, 0.0 },
        { 176400.0, 0.75f, -3.0103 }, { 192000.0, 0.75f, -3.0103 },
        { 192000.0, 0.7f, 0.0 },
    };

    for (const auto& c : cases)
    {
        TruePeakDetector detector;
        detector.prepare (c.rate);
        detector.setThreshold (c.threshold);

        const auto x = testsignals::faded (testsignals::sine (4000, c.rate, c.rate / 4.0, 1.0, testsignals::pi / 4.0), 300);
        ASSERT_NEAR (*std::max_element (x.begin(), x.end()), 0.7071, 1e-4);

        const auto range = peakRange (perSamplePeaks (detector, x), 400, 3600, 2);
        EXPECT_NEAR (toDb (range.lowest), c.expectedDb, 0.05) << c.rate << " threshold " << c.threshold;
        EXPECT_NEAR (toDb (range.highest), c.expectedDb, 0.05) << c.rate << " threshold " << c.threshold;
    }
}

TEST (TruePeakDetector, HighTonesReadTheirAmplitudeAtEveryAlignment)
{
    // Every half period must contain a reading close to the amplitude. Without the
    // half-band stage (above 100 kHz) only two points per sample are interpolated, so the
    // estimate is accurate up to a fifth of the rate and falls off above it (about
    // -0.13 dB at 0.3, -2.3 dB at 0.45 of the rate): content that high is not expected
    // at those rates.
    const struct { double rate, highestFraction; } cases[] = {
        { 44100.0, 0.45 }, { 48000.0, 0.45 }, { 96000.0, 0.45 }, { 176400.0, 0.2 }, { 192000.0, 0.2 },
    };

    for (const auto& c : cases)
    {
        for (auto fraction : { 0.05, 0.1, 0.2, 0.3, 0.4, 0.45 })
        {
            if (fraction > c.highestFraction)
                continue;

            for (auto phase : { 0.0, 0.7, 1.9, 2.6 })
            {
                TruePeakDetector detector;
                detector.prepare (c.rate);

                const auto frequency = fraction * c.rate + 3.3;
                const auto x = testsignals::faded (testsignals::sine (4000, c.rate, frequency, 1.0, phase), 300);
                const auto span = (int) std::ceil (0.5 * c.rate / frequency) + 1;
                const auto range = peakRange (perSamplePeaks (detector, x), 400, 3600, span);

                EXPECT_NEAR (toDb (range.lowest), 0.0, 0.05) << c.rate << " " << fraction << " " << phase;
                EXPECT_NEAR (toDb (range.highest), 0.0, 0.05) << c.rate << " " << fraction << " " << phase;
            }
        }
    }
}

TEST (TruePeakDetector, RebuiltHistoryMatchesUninterruptedMeasuring)
{
    // One detector measures all the way; the other only keeps its input history during a
    // quiet stretch (as in the limiter's idle mode) and rebuilds before measuring again.
    for (auto rate : { 48000.0, 192000.0 })
    {
        TruePeakDetector measuring, resting;
        measuring.prepare (rate);
        resting.prepare (rate);

        const auto quiet = testsignals::uniformNoise (500, 0.3, 21);
        const auto loud = testsignals::uniformNoise (200, 1.5, 22);

        perSamplePeaks (measuring, quiet);

        for (auto v : quiet)
            resting.writeHistory ((float) v);

        resting.rebuildHistory();

        const auto expected = perSamplePeaks (measuring, loud);
        const auto actual = perSamplePeaks (resting, loud);

        // Only the parabola's first points may differ: its memory restarts at zero.
        for (size_t i = 1; i < loud.size(); ++i)
            ASSERT_EQ (actual[i], expected[i]) << rate << " at " << i;
    }
}

TEST (TruePeakDetector, ResetForgetsTheSignalButKeepsTheThreshold)
{
    TruePeakDetector detector;
    detector.prepare (48000.0);
    detector.setThreshold (0.5f);

    perSamplePeaks (detector, testsignals::uniformNoise (300, 1.0, 23));
    detector.reset();
    EXPECT_EQ (detector.getThreshold(), 0.5f);

    const auto peaks = perSamplePeaks (detector, std::vector<double> (200, 0.0));

    for (auto p : peaks)
        ASSERT_EQ (p, 0.0f);
}
