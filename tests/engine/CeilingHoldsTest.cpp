// PELK's promise measured from outside: whatever goes in, the output's true peak stays at
// the ceiling, as read by two meters that share nothing with the limiter's detector: the
// loudness standard's meter (libebur128) and a 16x windowed-sinc reconstruction. Both
// read the whole output, so every peak has its real neighbours around it.

#include "engine/PelkAudioProcessor.h"
#include "tests/engine/GoldenCases.h"
#include "tests/support/Ebur128.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"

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

    struct Material
    {
        const char* name;
        std::function<rig::Stereo (int n, double rate)> make;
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

    /** Logarithmic sweep from 20 Hz to 20 kHz at full scale. */
    std::vector<double> sweep (int n, double rate, double phase)
    {
        std::vector<double> x ((size_t) n);
        const auto seconds = n / rate, k = std::log (1000.0);

        for (int i = 0; i < n; ++i)
        {
            const auto t = i / rate;
            x[(size_t) i] = std::sin (2.0 * testsignals::pi * 20.0 * seconds / k * (std::exp (k * t / seconds) - 1.0) + phase);
        }

        return x;
    }

    std::vector<Material> materials()
    {
        using testsignals::pi;

        return {
            { "dense mix, band-limited", [] (int n, double rate) { return rig::denseMix (n, rate, 20000.0); } },
            { "dense mix, full band", [] (int n, double rate) { return rig::denseMix (n, rate); } },
            { "full-band noise bursts", [] (int n, double rate)
              {
                  return rig::Stereo (testsignals::noiseBursts (n, rate, 40.0, 60.0, 1.0, 61),
                                      testsignals::noiseBursts (n, rate, 25.0, 45.0, 1.0, 62));
              } },
            { "clipped squares", [] (int n, double rate)
              {
                  return rig::Stereo (testsignals::square (n, rate, 997.0, 1.0), testsignals::square (n, rate, 3001.0, 1.0));
              } },
            { "quarter-rate sines at 45 degrees", [] (int n, double rate)
              {
                  // Every sample at +-0.707 of the amplitude; the peaks fall between them.
                  return rig::Stereo (testsignals::sine (n, rate, rate / 4.0, 1.0, pi / 4.0),
                                      testsignals::sine (n, rate, rate / 4.0, 1.0, -pi / 4.0));
              } },
            { "sweeps to 20 kHz", [] (int n, double rate) { return rig::Stereo (sweep (n, rate, 0.0), sweep (n, rate, pi / 4.0)); } },
            { "sign-of-sinc bursts", [] (int n, double rate)
              {
                  return rig::Stereo (signOfSincBursts (n, rate, 64, 0.5), signOfSincBursts (n, rate, 33, 0.25));
              } },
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
        const auto reference = std::max (truepeakreference::truePeak (out.left), truepeakreference::truePeak (out.right));
        return { toDb (reference::truePeak (out.left, out.right, rate)), toDb (reference) };
    }
}

TEST (CeilingHolds, MetersReadAKnownTruePeak)
{
    // A quarter-rate sine at 0.5 whose samples sit at 0.354: both meters must find 0.5
    // before their figures below mean anything (libebur128 reads sample peaks above 96 kHz).
    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto x = testsignals::faded (testsignals::sine ((int) rate / 10, rate, rate / 4.0, 0.5, testsignals::pi / 4.0), 500);
        EXPECT_NEAR (toDb (truepeakreference::truePeak (x)), toDb (0.5), 0.01) << rate;

        if (rate < 192000.0)
        {
            EXPECT_NEAR (toDb (reference::truePeak (x, x, rate)), toDb (0.5), 0.05) << rate;
        }
    }
}

TEST (CeilingHolds, EveryMeterReadsTheOutputAtTheCeiling)
{
    // Material x rate x quality x clip x ceiling. libebur128 reads sample peaks only at
    // 192 kHz, where the reference does the work.
    constexpr double toleranceDb = 0.05;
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
                        const auto overEbur128 = r.ebur128Db - ceiling, overReference = r.referenceDb - ceiling;
                        EXPECT_LE (overEbur128, toleranceDb) << name.str() << ": libebur128 reads " << r.ebur128Db << " dBTP";
                        EXPECT_LE (overReference, toleranceDb) << name.str() << ": the 16x reference reads " << r.referenceDb << " dBTP";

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
              << "largest excess over the ceiling, 16x reference: " << worstReference << " dB (" << worstReferenceCase << ")"
              << std::endl;
    RecordProperty ("worstExcessEbur128Db", std::to_string (worstEbur128));
    RecordProperty ("worstExcessReferenceDb", std::to_string (worstReference));
}

TEST (CeilingHolds, LoudnessCostAtTheGoldenSettingsIsSmall)
{
    // Reading more inter-sample peaks means limiting a little more. On a band-limited mix
    // at the settings of the golden files the integrated loudness may drop by 0.1 LU at
    // most against the figures below, measured before the detector read the top of the
    // band and the standard's interpolation.
    const struct { const char* name; double todayLufs; } today[] = {
        { "x1-push12", -6.487 }, { "x4-push18-clip", -2.017 }, { "x16-mono-gains", -7.319 }, { "x2-delta", -19.066 },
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
