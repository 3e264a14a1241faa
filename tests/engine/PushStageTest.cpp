/*
 * Checks PushStage, which lifts quiet material by a gain derived from its level, against a plain
 * sample-by-sample model, and the dB conversions of the kernel sets against the standard library.
 * Stage and model both carry state from sample to sample, so they must see the same samples in the
 * same order from the start.
 */
#include "engine/PushStage.h"
#include "engine/dsp/VectorKernels.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    /** The push stage written sample by sample with the library's log10 and pow, as a
        reference for the block form. */
    struct ReferencePush
    {
        double cRms, cLevelRelease, cGainFall, cGainRise;
        double meanSquare = 0.0, levelDb = -200.0, pushGainDb = 0.0;

        explicit ReferencePush (double rate)
        {
            // Share of the remaining distance kept per sample. For 10 ms at 48 kHz that is
            // exp(-1/480), about 0.9979.
            auto onePole = [rate] (double ms) { return std::exp (-1.0 / (rate * ms * 0.001)); };
            cRms = onePole (10.0);
            cLevelRelease = onePole (250.0);
            cGainFall = onePole (5.0);
            cGainRise = onePole (40.0);
        }

        double gainFor (double l, double r, double capDb)
        {
            const double ms = (l * l + r * r) * 0.5;
            meanSquare = (meanSquare - ms) * cRms + ms;
            // The floor avoids the logarithm of zero and joins smoothly, as 1e-20 is itself -200
            // dB.
            double lev = meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0;
            // A higher level is taken over at once; a lower one is approached with the 250 ms
            // release.
            if (! (lev > levelDb))
                lev = lev + (levelDb - lev) * cLevelRelease;
            levelDb = lev;
            // The gate opens from -50 to -40 dB, and the target is half the distance below -20 dB,
            // up to the cap. At -30 dB that is 5 dB; at -45 dB with a cap of 6 it is 0.5 * 6 = 3
            // dB.
            const double gate = std::clamp ((lev + 50.0) / 10.0, 0.0, 1.0);
            const double target = gate * std::min (std::max ((-20.0 - lev) * 0.5, 0.0), capDb);
            pushGainDb = (pushGainDb - target) * (target > pushGainDb ? cGainRise : cGainFall) + target;
            return std::pow (10.0, pushGainDb / 20.0);
        }
    };
}

TEST (PushStage, BlockFormMatchesTheSampleBySampleForm)
{
    // Quiet, silent, rising and loud stretches, so that the gate, the level's release
    // and both gain time constants all act; odd block sizes cut the internal runs.
    constexpr double rate = 48000.0;
    const int n = 4 * (int) rate;
    auto left = testsignals::uniformNoise (n, 1.0, 11);
    auto right = testsignals::uniformNoise (n, 1.0, 12);

    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / n;
        // Uniform noise has an RMS of its peak over the root of 3, so 0.003 is near -55 dB, under
        // the gate, and 0.05 near -31 dB, where the target is about 5.4 dB. The rise before it
        // reaches the 6 dB cap, so the gain then has to fall.
        const double level = t < 0.25 ? 0.003 : t < 0.4 ? 0.0 : t < 0.7 ? std::pow (10.0, -3.0 + 5.0 * (t - 0.4)) : 0.05;
        left[(size_t) i] *= level;
        right[(size_t) i] *= level;
    }

    for (bool stereo : { true, false })
    {
        PushStage push;
        push.prepare (rate);
        push.reset (1.0);
        // The 6.0 is the same cap that is passed to gainFor() below; the two must stay equal.
        push.setTargets (1.0, 6.0);
        ReferencePush reference (rate);

        auto l = left, r = right;
        testsignals::Random sizes (3);
        double worst = 0.0;

        for (int start = 0; start < n;)
        {
            const int len = std::min (n - start, sizes.between (1, 700));
            const double peak = push.process (l.data() + start, stereo ? r.data() + start : nullptr, len);
            double expectedPeak = 0.0;

            for (int i = start; i < start + len; ++i)
            {
                // Mono feeds the sample in twice, so the mean square is simply its square.
                const double a = left[(size_t) i], b = stereo ? right[(size_t) i] : a;
                const double w = reference.gainFor (a, b, 6.0);
                // Relative error. The tiny lower bound keeps the silent stretch from dividing zero
                // by zero.
                worst = std::max (worst, std::abs (l[(size_t) i] - w * a) / std::max (std::abs (w * a), 1.0e-300));
                if (stereo)
                    worst = std::max (worst, std::abs (r[(size_t) i] - w * b) / std::max (std::abs (w * b), 1.0e-300));
                expectedPeak = std::max ({ expectedPeak, std::abs (w * a), stereo ? std::abs (w * b) : 0.0 });
            }

            // The tolerance scales with the peak, so a silent block must report exactly 0.
            ASSERT_NEAR (peak, expectedPeak, 1.0e-12 * expectedPeak);
            start += len;
        }

        EXPECT_LT (worst, 1.0e-12) << (stereo ? "stereo" : "mono");
        // Also compares the smoothed gain left at the end, not just the audio.
        EXPECT_NEAR (push.getPushGainDb(), reference.pushGainDb, 1.0e-12);
    }
}

TEST (PushStage, LevelAndGainConversionsMatchTheLibrary)
{
    std::vector<const VectorKernels*> sets { &baselineKernels() };
    if (auto* avx2 = avx2Kernels())
        sets.push_back (avx2);
    if (auto* avx512 = avx512Kernels())
        sets.push_back (avx512);

    // Mean squares from below the floor to far above full scale; gains over the
    // whole range a level in dB can take.
    std::vector<double> powers { 0.0, 1.0e-21, 1.0e-20, 1.0000001e-20, 1.0, 0.5, 2.0, 1.0e30 };
    // Even steps in the exponent, from 1e-20 to 1e5, which is -200 to 50 dB.
    for (int i = 0; i < 20001; ++i)
        powers.push_back (std::pow (10.0, -20.0 + 25.0 * i / 20000.0));

    std::vector<double> decibels;
    for (int i = 0; i < 20001; ++i)
        decibels.push_back (-300.0 + 600.0 * i / 20000.0);

    for (const auto* k : sets)
    {
        std::vector<double> levels (powers.size()), gains (decibels.size());
        k->powerToDecibels (powers.data(), levels.data(), (int) powers.size());
        k->decibelsToGain (decibels.data(), gains.data(), (int) decibels.size());

        for (size_t i = 0; i < powers.size(); ++i)
        {
            const double expected = powers[i] > 1.0e-20 ? 10.0 * std::log10 (powers[i]) : -200.0;
            // Relative for large levels, but absolute below 1 dB, where the expected value passes
            // through zero.
            ASSERT_NEAR (levels[i], expected, 1.0e-14 * std::max (1.0, std::abs (expected))) << k->name << " " << powers[i];
        }

        for (size_t i = 0; i < decibels.size(); ++i)
        {
            const double expected = std::pow (10.0, decibels[i] / 20.0);
            // Purely relative, because the gains run from 1e-15 to 1e15 and no absolute bound
            // would suit both ends.
            ASSERT_NEAR (gains[i], expected, 1.0e-14 * expected) << k->name << " " << decibels[i];
        }
    }
}
