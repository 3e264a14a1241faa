// PELK's promise measured from outside: whatever goes in, the output's true peak stays at
// the ceiling, as read by two meters that share nothing with the limiter's detector: the
// loudness standard's meter (libebur128) and the signal's exact band-limited
// reconstruction (flat to the Nyquist frequency, as an ideal converter would rebuild it).
// Both read the whole output, so every peak has its real neighbours around it.

#include "engine/PelkAudioProcessor.h"
#include "tests/engine/GoldenCases.h"
#include "tests/support/Ebur128.h"
#include "tests/support/ExactTruePeak.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    double toDb (double x)      { return 20.0 * std::log10 (x); }

    // Mixes must stay within 0.05 dB of the ceiling; signals made to defeat
    // reconstruction (aliased squares, full-scale tones and sweeps up to the top of the
    // band, sign-of-sinc bursts) within 0.1 dB.
    constexpr double mixToleranceDb = 0.05, tortureToleranceDb = 0.1;

    struct Material
    {
        const char* name;
        std::function<rig::Stereo (int n, double rate)> make;
        double toleranceDb = mixToleranceDb;
    };

    /** Bursts of samples at +-1 following the sign of a sinc centred between two samples:
        the reconstruction between those two samples sums every tap's magnitude and rises
        far above full scale. */
    std::vector<double> signOfSincBursts (int n, double rate, int length, double offset)
    {
        std::vector<double> x ((size_t) n, 0.0);
        const auto period = (int) (0.05 * rate);

        for (int start = period / 4; start + length < n; start += period)
        {
            for (int k = 0; k < length; ++k)
            {
                const auto t = k - length / 2 + offset;
                x[(size_t) (start + k)] = std::sin (testsignals::pi * t) / t >= 0.0 ? 1.0 : -1.0;
            }
        }

        return x;
    }

    /** Logarithmic sweep from `from` to 20 kHz at full scale (0 dBTP). */
    std::vector<double> sweep (int n, double rate, double from, double phase)
    {
        std::vector<double> x ((size_t) n);
        const auto seconds = n / rate, k = std::log (20000.0 / from);

        for (int i = 0; i < n; ++i)
        {
            const auto t = i / rate;
            x[(size_t) i] = std::sin (2.0 * testsignals::pi * from * seconds / k * (std::exp (k * t / seconds) - 1.0) + phase);
        }

        return x;
    }

    /** The demo mix pelk-render makes, from just before its second beat (snare and kick). */
    rig::Stereo demoMix (int n, double rate)
    {
        const auto skip = (int) (0.45 * rate);
        const auto mix = render::makeDemoMix ((double) (skip + n) / rate + 0.01, rate);
        rig::Stereo x;

        for (int i = 0; i < n; ++i)
        {
            x.left.push_back (mix.getSample (0, skip + i));
            x.right.push_back (mix.getSample (1, skip + i));
        }

        return x;
    }

    /** The sum of the magnitudes of sinc (t - k) over the burst's samples: the exact
        reconstruction of a sign-of-sinc burst at the point t it was centred on. */
    double signOfSincPeak (int length, double offset)
    {
        double sum = 0.0;

        for (int k = 0; k < length; ++k)
        {
            const auto t = k - length / 2 + offset;
            sum += std::abs (std::sin (testsignals::pi * t) / (testsignals::pi * t));
        }

        return sum;
    }

    std::vector<Material> materials()
    {
        using testsignals::pi;

        return {
            { "dense mix, band-limited", [] (int n, double rate) { return rig::denseMix (n, rate, 20000.0); } },
            { "dense mix, full band", [] (int n, double rate) { return rig::denseMix (n, rate); } },
            { "demo mix", demoMix },
            { "full-band noise bursts", [] (int n, double rate)
              {
                  return rig::Stereo (testsignals::noiseBursts (n, rate, 40.0, 60.0, 1.0, 61),
                                      testsignals::noiseBursts (n, rate, 25.0, 45.0, 1.0, 62));
              }, tortureToleranceDb },
            { "clipped squares", [] (int n, double rate)
              {
                  return rig::Stereo (testsignals::square (n, rate, 997.0, 1.0), testsignals::square (n, rate, 3001.0, 1.0));
              }, tortureToleranceDb },
            { "naive squares at 4.86 kHz", [] (int n, double rate)
              {
                  return rig::Stereo (testsignals::square (n, rate, 4860.0, 1.0), testsignals::square (n, rate, 4870.0, 1.0));
              }, tortureToleranceDb },
            { "quarter-rate sines at 45 degrees", [] (int n, double rate)
              {
                  // Every sample at +-0.707 of the amplitude; the peaks fall between them.
                  return rig::Stereo (testsignals::sine (n, rate, rate / 4.0, 1.0, pi / 4.0),
                                      testsignals::sine (n, rate, rate / 4.0, 1.0, -pi / 4.0));
              }, tortureToleranceDb },
            { "sweeps 20 Hz to 20 kHz", [] (int n, double rate)
              {
                  return rig::Stereo (sweep (n, rate, 20.0, 0.0), sweep (n, rate, 20.0, pi / 4.0));
              }, tortureToleranceDb },
            { "sweeps 5 to 20 kHz", [] (int n, double rate)
              {
                  return rig::Stereo (sweep (n, rate, 5000.0, 0.0), sweep (n, rate, 5000.0, pi / 3.0));
              }, tortureToleranceDb },
            { "sign-of-sinc bursts", [] (int n, double rate)
              {
                  return rig::Stereo (signOfSincBursts (n, rate, 64, 0.5), signOfSincBursts (n, rate, 33, 0.25));
              }, tortureToleranceDb },
        };
    }

    struct Reading
    {
        double ebur128Db, referenceDb;
    };

    /** Runs the material through a processor and reads the whole output, the pipeline
        flushed with silence so that nothing is cut off. */
    Reading renderAndMeasure (const Material& material, double rate, int quality, bool clip, float ceilingDb)
    {
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", (float) quality);
        rig::setParam (p, "clip0", clip ? 1.0f : 0.0f);
        rig::setParam (p, "techo", ceilingDb);
        rig::setParam (p, "entrada", 9.0f);
        rig::setParam (p, "empuje", 12.0f);
        p.prepareToPlay (rate, 512);

        auto in = material.make ((int) (0.25 * rate), rate);
        const auto flushed = in.size() + (size_t) p.getLatencySamples() + 512;
        in.left.resize (flushed, 0.0);
        in.right.resize (flushed, 0.0);

        const auto out = rig::run (p, in, 512);
        const auto exact = std::max (exacttruepeak::truePeak (out.left), exacttruepeak::truePeak (out.right));
        return { toDb (reference::truePeak (out.left, out.right, rate)), toDb (exact) };
    }
}

TEST (CeilingHolds, MetersReadKnownTruePeaks)
{
    // Closed forms the exact reconstruction must meet before its figures below mean
    // anything: a quarter-rate sine at 45 degrees (samples at 0.354, peaks at 0.5, 3.01 dB
    // over the samples), a tone close to the Nyquist frequency (where windowed-sinc
    // meters read low), and sign-of-sinc bursts, whose reconstruction at the point they
    // are centred on sums every sample's sinc term. libebur128 reads sample peaks only at
    // 192 kHz.
    using testsignals::pi;

    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto quarter = testsignals::faded (testsignals::sine ((int) rate / 10, rate, rate / 4.0, 0.5, pi / 4.0), 500);
        EXPECT_NEAR (toDb (exacttruepeak::truePeak (quarter)), toDb (0.5), 0.001) << rate;

        if (rate < 192000.0)
        {
            EXPECT_NEAR (toDb (reference::truePeak (quarter, quarter, rate)), toDb (0.5), 0.05) << rate;
        }

        const auto nearNyquist = testsignals::faded (testsignals::sine ((int) rate / 10, rate, 0.495 * rate, 0.5, 0.3), 2000);
        EXPECT_NEAR (toDb (exacttruepeak::truePeak (nearNyquist)), toDb (0.5), 0.01) << rate;
    }

    for (const auto& [length, offset] : { std::pair (64, 0.5), std::pair (33, 0.5), std::pair (200, 0.5) })
    {
        const auto x = signOfSincBursts (2000, 48000.0, length, offset);     // one burst
        const auto peak = exacttruepeak::truePeak (x);
        const auto closedForm = signOfSincPeak (length, offset);
        EXPECT_NEAR (peak, closedForm, 1e-4 * closedForm) << length << " samples";
        EXPECT_GT (closedForm, 2.0) << length << " samples";
    }
}

TEST (CeilingHolds, EveryMeterReadsTheOutputAtTheCeiling)
{
    // Material x rate x quality x clip x ceiling. libebur128 reads sample peaks only at
    // 192 kHz, where the exact reconstruction does the work.
    double worstEbur128 = -100.0, worstReference = -100.0;
    std::string worstEbur128Case, worstReferenceCase;

    for (const auto& material : materials())
    {
        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            for (int quality = 0; quality < 5; ++quality)
            {
                for (bool clip : { false, true })
                {
                    for (float ceiling : { -1.0f, -0.1f })
                    {
                        std::ostringstream name;
                        name << material.name << " @ " << rate << " Hz, x" << (1 << quality) << (clip ? ", clip" : "")
                             << ", ceiling " << ceiling;

                        const auto r = renderAndMeasure (material, rate, quality, clip, ceiling);
                        const auto toleranceDb = material.toleranceDb;
                        const auto overEbur128 = r.ebur128Db - ceiling, overReference = r.referenceDb - ceiling;
                        EXPECT_LE (overEbur128, toleranceDb) << name.str() << ": libebur128 reads " << r.ebur128Db << " dBTP";
                        EXPECT_LE (overReference, toleranceDb) << name.str() << ": the exact reconstruction reads " << r.referenceDb << " dBTP";

                        if (overEbur128 > worstEbur128)
                            std::tie (worstEbur128, worstEbur128Case) = std::make_pair (overEbur128, name.str());

                        if (overReference > worstReference)
                            std::tie (worstReference, worstReferenceCase) = std::make_pair (overReference, name.str());
                    }
                }
            }
        }
    }

    std::cout << std::fixed << std::setprecision (3)
              << "largest excess over the ceiling, libebur128: " << worstEbur128 << " dB (" << worstEbur128Case << ")\n"
              << "largest excess over the ceiling, exact reconstruction: " << worstReference << " dB (" << worstReferenceCase << ")"
              << std::endl;
    RecordProperty ("worstExcessEbur128Db", std::to_string (worstEbur128));
    RecordProperty ("worstExcessReferenceDb", std::to_string (worstReference));
}

TEST (CeilingHolds, LoudnessCostAtTheGoldenSettingsIsSmall)
{
    // Holding the ceiling on the exact reconstruction means limiting a little more where
    // the curve and the clip put energy at the top of the band. On a band-limited mix at
    // the settings of the golden files the integrated loudness may drop by 0.1 LU at most
    // against the figures below, measured before the band limit ahead of the limiter.
    const struct { const char* name; double todayLufs; } today[] = {
        { "x1-push12", -6.487 }, { "x4-push18-clip", -2.072 }, { "x16-mono-gains", -7.315 }, { "x2-delta", -19.068 },
    };

    const auto cases = golden::cases();
    ASSERT_EQ (cases.size(), std::size (today));

    for (size_t k = 0; k < cases.size(); ++k)
    {
        const auto& c = cases[k];
        ASSERT_STREQ (c.name, today[k].name);

        PelkAudioProcessor p;
        rig::setLayout (p, c.channels);

        for (const auto& [id, v] : c.settings)
            rig::setParam (p, id, v);

        p.prepareToPlay (c.rate, 512);
        const auto out = rig::run (p, rig::denseMix ((int) (4.0 * c.rate), c.rate, 20000.0), 512, c.channels);
        const auto& right = c.channels == 2 ? out.right : out.left;

        reference::Ebur128 meter (c.rate, EBUR128_MODE_I);
        meter.add (out.left.data(), right.data(), out.size());
        const auto lufs = meter.integrated();

        std::cout << std::fixed << std::setprecision (3) << c.name << ": integrated loudness " << lufs
                  << " LUFS, " << lufs - today[k].todayLufs << " LU against today" << std::endl;
        EXPECT_GE (lufs, today[k].todayLufs - 0.1) << c.name;
    }
}
