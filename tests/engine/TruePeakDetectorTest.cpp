#include "engine/dsp/TruePeakDetector.h"
#include "tests/support/Ebur128.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

    /** Quiet and loud stretches (so that a threshold sends values down both paths). */
    std::vector<double> stretchesQuietAndLoud()
    {
        std::vector<double> x = testsignals::uniformNoise (300, 0.2, 31);
        const auto loud = testsignals::uniformNoise (700, 1.4, 32);
        const auto calm = testsignals::uniformNoise (400, 0.05, 33);
        for (const auto* part : { &loud, &calm, &loud })
            x.insert (x.end(), part->begin(), part->end());
        return x;
    }

    /** Per-sample peaks measured in prepared runs of uneven lengths, up to the longest
        the detector prepares. */
    std::vector<float> preparedRunPeaks (TruePeakDetector& detector, const std::vector<double>& x)
    {
        const int runs[] = { 1, 128, 5, 77, 128, 128, 2, 64, 31, 128, 9 };
        std::vector<float> input (TruePeakDetector::blockLength), peaks (x.size());
        size_t start = 0;

        for (int r = 0; start < x.size(); ++r)
        {
            const auto count = std::min ((size_t) runs[(size_t) r % std::size (runs)], x.size() - start);
            std::transform (x.begin() + (long) start, x.begin() + (long) (start + count), input.begin(),
                            [] (double v) { return (float) v; });
            detector.prepareBlock (input.data(), (int) count);
            detector.measurePreparedRun (input.data(), (int) count, peaks.data() + start);
            start += count;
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

TEST (TruePeakDetector, ReadsAtLeastWhatTheStandardMeterAndTheReferenceRead)
{
    // Hard material at every rate. Each stretch of the 16x reference's reconstruction
    // must be matched, within 0.05 dB, by the detector's reading of the same stretch
    // (its points between input samples i and i + 1 arrive delay + 1 samples later, give
    // or take one); and over short pieces, libebur128's true peak (the standard's 4x
    // interpolation, 2x from 96 kHz) must never exceed the detector's.
    auto signOfSinc = [] (int n)
    {
        std::vector<double> x ((size_t) n, 0.0);

        for (int k = 0; k < 64 && k < n; ++k)
        {
            const auto t = k - 32 + 0.5;
            x[(size_t) (n / 3 + k)] = std::sin (testsignals::pi * t) / t >= 0.0 ? 0.9 : -0.9;
        }

        return x;
    };

    const struct { const char* name; std::function<std::vector<double> (int, double, uint64_t)> make; } materials[] = {
        { "full-band noise", [] (int n, double, uint64_t seed) { return testsignals::uniformNoise (n, 0.9, seed); } },
        { "naive square", [] (int n, double rate, uint64_t seed) { return testsignals::square (n, rate, 997.0 + (double) seed, 0.9); } },
        { "sign-of-sinc burst", [signOfSinc] (int n, double, uint64_t) { return signOfSinc (n); } },
    };

    for (auto rate : { 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 })
    {
        for (const auto& material : materials)
        {
            TruePeakDetector detector;
            detector.prepare (rate);
            const auto delay = detector.getDelaySamples();

            for (uint64_t seed = 1; seed <= 8; ++seed)
            {
                SCOPED_TRACE (testing::Message() << material.name << " @ " << rate << ", piece " << seed);
                auto x = material.make (1500, rate, seed);
                const auto expected = reference::truePeak (x, x, rate);

                const auto n = x.size();
                x.resize (n + (size_t) delay + 2, 0.0);     // flush the detector
                detector.reset();
                const auto peaks = perSamplePeaks (detector, x);
                const auto reference = truepeakreference::truePeaks (x.data(), n);

                EXPECT_GE (toDb (*std::max_element (peaks.begin(), peaks.end())), toDb (expected) - 1e-4);

                for (size_t i = 1; i < n; ++i)
                {
                    const auto at = i + (size_t) delay + 1;
                    const auto read = std::max ({ peaks[at - 1], peaks[at], peaks[at + 1] });
                    ASSERT_GE (toDb (read), toDb (reference[i]) - 0.05) << "at " << i;
                }
            }
        }
    }
}

TEST (TruePeakDetector, QuarterRateSineBetweenItsSamplesReadsItsAmplitude)
{
    // Phase 45 degrees: every sample sits at +-0.707 of the amplitude, and a peak falls
    // between every second pair of samples. With a threshold of 0.75 the quiet shortcut
    // must not hide the peak: it looks at the half-band stream, whose half-sample points
    // reach the amplitude, while the samples themselves sit 3 dB under it.
    const struct { double rate; float threshold; } cases[] = {
        { 44100.0, 0.0f },  { 48000.0, 0.0f },  { 96000.0, 0.0f },  { 176400.0, 0.0f },  { 192000.0, 0.0f },
        { 44100.0, 0.75f }, { 48000.0, 0.75f }, { 96000.0, 0.75f }, { 176400.0, 0.75f }, { 192000.0, 0.75f },
    };

    for (const auto& c : cases)
    {
        TruePeakDetector detector;
        detector.prepare (c.rate);
        detector.setThreshold (c.threshold);

        const auto x = testsignals::faded (testsignals::sine (4000, c.rate, c.rate / 4.0, 1.0, testsignals::pi / 4.0), 300);
        ASSERT_NEAR (*std::max_element (x.begin(), x.end()), 0.7071, 1e-4);

        const auto range = peakRange (perSamplePeaks (detector, x), 400, 3600, 2);
        EXPECT_NEAR (toDb (range.lowest), 0.0, 0.05) << c.rate << " threshold " << c.threshold;
        EXPECT_NEAR (toDb (range.highest), 0.0, 0.05) << c.rate << " threshold " << c.threshold;
    }
}

TEST (TruePeakDetector, HighTonesReadTheirAmplitudeAtEveryAlignment)
{
    // Every half period must contain a reading close to the amplitude, up to 0.47 of the
    // rate, at every rate. (Above that the standard meter's interpolation reads high:
    // see the next test.)
    for (auto rate : { 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 })
    {
        for (auto fraction : { 0.05, 0.1, 0.2, 0.3, 0.4, 0.45, 0.47 })
        {
            for (auto phase : { 0.0, 0.7, 1.9, 2.6 })
            {
                TruePeakDetector detector;
                detector.prepare (rate);

                const auto frequency = fraction * rate + 3.3;
                const auto x = testsignals::faded (testsignals::sine (4000, rate, frequency, 1.0, phase), 300);
                const auto span = (int) std::ceil (0.5 * rate / frequency) + 1;
                const auto range = peakRange (perSamplePeaks (detector, x), 400, 3600, span);

                EXPECT_NEAR (toDb (range.lowest), 0.0, 0.05) << rate << " " << fraction << " " << phase;
                EXPECT_NEAR (toDb (range.highest), 0.0, 0.05) << rate << " " << fraction << " " << phase;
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

TEST (TruePeakDetector, RunsPreparedAtOnceReadAsSampleBySample)
{
    const auto x = stretchesQuietAndLoud();

    for (auto rate : { 44100.0, 96000.0, 192000.0 })
        for (auto threshold : { 0.0f, 0.5f })
        {
            TruePeakDetector bySample, byRun;
            for (auto* d : { &bySample, &byRun })
            {
                d->prepare (rate);
                d->setThreshold (threshold);
            }

            const auto expected = perSamplePeaks (bySample, x);
            const auto peaks = preparedRunPeaks (byRun, x);

            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (peaks[i], expected[i]) << rate << " threshold " << threshold << " at " << i;
        }
}

TEST (TruePeakDetector, EveryKernelSetReadsAsTheReferenceToTheBit)
{
    // The filters' sums and the tracker worked by each kernel set, sample by sample and
    // in prepared runs (whose uneven lengths leave tails to the one-output forms),
    // against the reference set's plain loops.
    const auto x = stretchesQuietAndLoud();
    std::vector<const VectorKernels*> sets { &baselineKernels() };
    if (auto* avx2 = avx2Kernels())
        sets.push_back (avx2);
    if (auto* avx512 = avx512Kernels())
        sets.push_back (avx512);

    for (auto rate : { 44100.0, 96000.0, 192000.0 })
        for (auto threshold : { 0.0f, 0.5f })
        {
            TruePeakDetector reference;
            reference.prepare (rate, referenceKernels());
            reference.setThreshold (threshold);
            const auto expected = perSamplePeaks (reference, x);

            for (const auto* kernels : sets)
            {
                TruePeakDetector bySample, byRun;
                for (auto* d : { &bySample, &byRun })
                {
                    d->prepare (rate, *kernels);
                    d->setThreshold (threshold);
                }

                const auto sampled = perSamplePeaks (bySample, x);
                const auto run = preparedRunPeaks (byRun, x);

                for (size_t i = 0; i < x.size(); ++i)
                {
                    ASSERT_EQ (sampled[i], expected[i]) << kernels->name << " " << rate << " threshold " << threshold << " at " << i;
                    ASSERT_EQ (run[i], expected[i]) << kernels->name << " run, " << rate << " threshold " << threshold << " at " << i;
                }
            }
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
