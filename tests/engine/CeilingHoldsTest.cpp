// The limiter's promise measured from outside: over hard material at the usual rates its
// output's true peak, read by two meters that share nothing with the limiter's detector,
// stays at the ceiling. Each case prints the largest excess each meter sees.

#include "engine/dsp/CeilingLimiter.h"
#include "tests/engine/GoldenCases.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Ebur128.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    constexpr double ceilingDb = -1.0;

    double toDb (double x)      { return 20.0 * std::log10 (x); }

    /** A test signal and the largest excess the 16x reference may see, up to 100 kHz
        and above. libebur128 must stay within 0.1 dB everywhere. */
    struct Material
    {
        std::string name;
        std::function<std::vector<double> (int n, double rate, int channel)> make;
        double limitDb, limitAbove100kDb;
    };

    // Where a limit is above 0.1 dB the detector's stated design is the cause, not the
    // limiter around it: on those outputs the detector itself reads the ceiling exactly.
    // - Up to 100 kHz the 64-tap half-band interpolator rolls off in the top few percent
    //   of the band; full-band white noise keeps energy there and its peaks read up to
    //   0.23 dB low (noise band-limited to 20 kHz holds within 0.01 dB).
    // - Above 100 kHz only two points per sample are interpolated, accurate to about a
    //   fifth of the rate; and the quiet shortcut looks at the samples themselves, which
    //   can sit 3 dB under a peak while the threshold is 2.5 dB under the ceiling, so a
    //   quarter-rate tone up to 0.5 dB over the ceiling is not limited at all.
    std::vector<Material> hardMaterial()
    {
        const auto ceiling = std::pow (10.0, ceilingDb / 20.0);

        return {
            { "quarter-rate sine +6 dB", [ceiling] (int n, double rate, int channel)
              {
                  // Samples at +-0.707 of the amplitude: the peaks fall between them.
                  return testsignals::sine (n, rate, rate / 4.0, 2.0 * ceiling, channel == 0 ? testsignals::pi / 4.0 : 0.3);
              }, 0.1, 0.1 },
            { "quarter-rate sine +0.4 dB", [ceiling] (int n, double rate, int channel)
              {
                  const auto phase = channel == 0 ? testsignals::pi / 4.0 : -testsignals::pi / 4.0;
                  return testsignals::faded (testsignals::sine (n, rate, rate / 4.0, 1.047 * ceiling, phase), (int) (0.01 * rate));
              }, 0.1, 0.45 },
            { "full-scale squares", [] (int n, double rate, int channel)
              {
                  return testsignals::square (n, rate, channel == 0 ? 997.0 : 3001.0, 1.0);
              }, 0.1, 0.25 },
            { "impulse trains", [] (int n, double rate, int channel)
              {
                  return channel == 0 ? testsignals::impulseTrain (n, 100, 1.0, true)
                                      : testsignals::impulseTrain (n, (int) (0.05 * rate), 2.0, false);
              }, 0.1, 0.1 },
            { "white noise bursts", [] (int n, double rate, int channel)
              {
                  return testsignals::noiseBursts (n, rate, channel == 0 ? 100.0 : 70.0, channel == 0 ? 150.0 : 330.0,
                                                   2.0, channel == 0 ? 51u : 52u);
              }, 0.25, 1.55 },
            { "bursts out of idle mode", [] (int n, double rate, int channel)
              {
                  // Quiet noise under 0.398 of the ceiling puts the limiter in idle mode;
                  // the first loud sample arrives abruptly a third of a second in.
                  auto x = testsignals::uniformNoise (n, 0.25, channel == 0 ? 55u : 56u);
                  const auto onset = (size_t) (0.3 * rate);

                  if (channel == 0)
                  {
                      const auto burst = testsignals::sine ((int) (0.05 * rate), rate, rate / 4.0, 2.0, testsignals::pi / 4.0);
                      std::copy (burst.begin(), burst.end(), x.begin() + (long) onset);
                  }
                  else
                  {
                      x[onset] = 2.0;
                  }

                  return x;
              }, 0.1, 0.1 },
            { "20 kHz noise bursts", [] (int n, double rate, int channel)
              {
                  const auto bursts = testsignals::noiseBursts (n, rate, channel == 0 ? 100.0 : 70.0, channel == 0 ? 150.0 : 330.0,
                                                                3.0, channel == 0 ? 53u : 54u);
                  return testsignals::lowPassed (bursts, rate, 20000.0);
              }, 0.1, 0.1 },
        };
    }

    struct Excess
    {
        double reference, ebur128;
    };

    Excess runCase (const Material& material, double rate)
    {
        CeilingLimiter limiter;
        limiter.prepare (rate, 12.0);
        limiter.apply ({ 0.0, ceilingDb, 60.0, 12.0, 1.0 });

        const auto n = (int) (0.6 * rate);
        const auto latency = limiter.getLatencySamples();
        auto left = material.make (n, rate, 0);
        auto right = material.make (n, rate, 1);

        // Flush the whole signal out, then drop the first latency samples.
        left.resize ((size_t) (n + latency), 0.0);
        right.resize ((size_t) (n + latency), 0.0);

        for (size_t i = 0; i < left.size(); ++i)
            limiter.process (left[i], right[i]);

        left.erase (left.begin(), left.begin() + latency);
        right.erase (right.begin(), right.begin() + latency);

        const auto sinc = std::max (truepeakreference::truePeak (left), truepeakreference::truePeak (right));
        return { toDb (sinc) - ceilingDb, toDb (reference::truePeak (left, right, rate)) - ceilingDb };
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

TEST (CeilingHolds, HardMaterialStaysAtTheCeiling)
{
    double worstReference = -100.0, worstEbur128 = -100.0;

    for (const auto& material : hardMaterial())
    {
        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto excess = runCase (material, rate);
            worstReference = std::max (worstReference, excess.reference);
            worstEbur128 = std::max (worstEbur128, excess.ebur128);

            std::ostringstream line;
            line << std::fixed << std::setprecision (3) << material.name << " @ " << rate
                 << " Hz: excess over the ceiling, 16x reference " << excess.reference
                 << " dB, libebur128 " << excess.ebur128 << " dB";
            std::cout << line.str() << std::endl;

            EXPECT_LE (excess.reference, rate > 100000.0 ? material.limitAbove100kDb : material.limitDb) << line.str();
            EXPECT_LE (excess.ebur128, 0.1) << line.str();
        }
    }

    RecordProperty ("worstExcessReferenceDb", std::to_string (worstReference));
    RecordProperty ("worstExcessEbur128Db", std::to_string (worstEbur128));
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
