// What the limiter does to the sound at equal loudness, read from the processor's
// output with the figures of tools/bench/character/LimiterCharacter.h: pumping of a
// steady tone under a kick, THD of a held low sine, SMPTE IMD, and the loudness a
// pure limiter reaches. As the benchmark measures it: ceiling -1 dBTP, x4, the curve
// out of the way (efecto 0, curva 0, empuje 0), the drive through entrada, set so that
// a dense mix gains 6 LU. The material differs from the benchmark's (other kicks,
// spacings, levels and tones, another mix), so that the figures are not those the
// release was tuned on.

#include "shell/PelkAudioProcessor.h"
#include "tests/support/ProcessorRig.h"
#include "tools/bench/character/LimiterCharacter.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    constexpr double rate = 48000.0, ceilingDb = -1.0;

    struct Setting
    {
        const char* name;
        float releaseMs;
        bool automatic;
    };

    constexpr Setting defaults { "release 60 ms", 60.0f, false };
    constexpr Setting automatic { "auto, release 60 ms", 60.0f, true };

    /** The processor's output for `in` at the drive, its delay taken off. */
    character::Stereo limited (const Setting& s, float driveDb, const character::Stereo& in)
    {
        PelkAudioProcessor p;
        for (const auto& [id, v] : { std::pair ("efecto", 0.0f), std::pair ("curva", 0.0f), std::pair ("empuje", 0.0f),
                                     std::pair ("calidad", 2.0f), std::pair ("techo", (float) ceilingDb),
                                     std::pair ("entrada", driveDb), std::pair ("liberacion", s.releaseMs),
                                     std::pair ("auto", s.automatic ? 1.0f : 0.0f) })
            rig::setParam (p, id, v);

        p.prepareToPlay (rate, 512);
        const auto latency = (size_t) p.getLatencySamples();
        rig::Stereo x (in.frames() + latency);
        std::copy (in.left.begin(), in.left.end(), x.left.begin());
        std::copy (in.right.begin(), in.right.end(), x.right.begin());

        const auto y = rig::run (p, x, 512);
        character::Stereo out (in.frames());
        for (size_t i = 0; i < in.frames(); ++i)
        {
            out.left[i] = (float) y.left[i + latency];
            out.right[i] = (float) y.right[i + latency];
        }
        return out;
    }

    /** A dense mix other than the benchmark's: pelk-render's demo mix, its true peak
        at the ceiling. */
    const character::Stereo& heldOutMix()
    {
        static const auto mix = []
        {
            const auto demo = render::makeDemoMix (8.0, rate);
            character::Stereo s ((size_t) demo.getNumSamples());
            std::copy_n (demo.getReadPointer (0), s.frames(), s.left.begin());
            std::copy_n (demo.getReadPointer (1), s.frames(), s.right.begin());
            return character::placedOverCeiling (s, rate, ceilingDb, 0.0, 0.0);
        }();
        return mix;
    }

    double loudnessGain (const Setting& s, float driveDb)
    {
        const auto& mix = heldOutMix();
        return character::loudness (limited (s, driveDb, mix), rate) - character::loudness (mix, rate);
    }

    /** The drive at which the mix gains 6 LU, by bisection over entrada. */
    float equalLoudnessDrive (const Setting& s)
    {
        float low = -12.0f, high = 12.0f;

        for (int i = 0; i < 10; ++i)
        {
            const auto middle = 0.5f * (low + high);
            (loudnessGain (s, middle) < 6.0 ? low : high) = middle;
        }

        return 0.5f * (low + high);
    }

    struct Kick
    {
        double hz, periodSeconds, overCeilingDb, decaySeconds, toneHz, toneUnderCeilingDb;
    };

    /** A kick at `hz` with the benchmark's shape: pitch falling from 2.5 times it in the
        first milliseconds, a 1 ms onset and an exponential decay. */
    double kickAt (double t, const Kick& k)
    {
        if (t < 0.0)
            return 0.0;

        const double phase = 2.0 * character::pi * k.hz * (t + 1.5 * 0.006 * (1.0 - std::exp (-t / 0.006)));
        const double rise = t < 0.001 ? 0.5 - 0.5 * std::cos (character::pi * t / 0.001) : 1.0;
        return rise * std::exp (-t / k.decaySeconds) * std::sin (phase);
    }

    /** Mean loss and recovery of the tone under the kick, by the benchmark's
        definitions (the tone as half the difference of the two polarities,
        demodulated against the tone alone; recovery within 1 dB, median over the
        periods) on this kick and tone. */
    character::Pumping pumping (const Setting& s, float driveDb, const Kick& k)
    {
        const auto period = (size_t) std::lround (k.periodSeconds * rate);
        const auto first = (size_t) (2.0 * rate) / period * period + period;
        const size_t frames = first + 10 * period;
        const double toneAmplitude = character::dbToGain (ceilingDb - k.toneUnderCeilingDb - driveDb);
        const double kickAmplitude = character::dbToGain (ceilingDb + k.overCeilingDb - driveDb) - toneAmplitude;

        character::Stereo withKick (frames), inverted (frames), toneAlone (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            const double fade = std::min (1.0, (double) i / (0.05 * rate));
            const double tone = fade * toneAmplitude * std::sin (2.0 * character::pi * k.toneHz * (double) i / rate);
            const double kick = i >= period ? kickAmplitude * kickAt ((double) (i % period) / rate, k) : 0.0;
            toneAlone.left[i] = toneAlone.right[i] = (float) tone;
            withKick.left[i] = withKick.right[i] = (float) (kick + tone);
            inverted.left[i] = inverted.right[i] = (float) (kick - tone);
        }

        const auto a = limited (s, driveDb, withKick).left, b = limited (s, driveDb, inverted).left;
        const auto alone = limited (s, driveDb, toneAlone).left;
        std::vector<float> under (frames);
        for (size_t i = 0; i < frames; ++i)
            under[i] = 0.5f * (a[i] - b[i]);

        const auto level = character::demodulated (under, rate, k.toneHz);
        const auto reference = character::demodulated (alone, rate, k.toneHz);
        double referenceLevel = 0.0;
        for (size_t i = first; i < frames - period; ++i)
            referenceLevel += reference[i] / (double) (frames - period - first);

        character::Pumping result;
        std::vector<double> recoveries;
        size_t counted = 0;

        for (size_t start = first; start + 2 * period <= frames; start += period)
        {
            size_t deepest = start;

            for (size_t i = start; i < start + period; ++i)
            {
                const auto loss = -character::gainToDb (level[i] / referenceLevel);
                result.meanLossDb += loss;
                ++counted;

                if (loss > result.deepestLossDb || i == start)
                    deepest = loss > -character::gainToDb (level[deepest] / referenceLevel) ? i : deepest;

                result.deepestLossDb = std::max (result.deepestLossDb, loss);
            }

            auto back = deepest;
            while (back < deepest + period && -character::gainToDb (level[back] / referenceLevel) > 1.0)
                ++back;

            recoveries.push_back (1000.0 * (double) (back - deepest) / rate);
        }

        result.meanLossDb /= (double) counted;
        std::sort (recoveries.begin(), recoveries.end());
        result.recoveryMs = recoveries[recoveries.size() / 2];
        return result;
    }

    double thd (const Setting& s, float driveDb, double hz, double overCeilingDb)
    {
        const auto out = limited (s, driveDb, character::sine (rate, hz, ceilingDb, driveDb, overCeilingDb, 3.5));
        return character::thd (out.left, rate, hz, (size_t) (2.0 * rate));
    }

    double smpteImd (const Setting& s, float driveDb, double overCeilingDb)
    {
        const auto out = limited (s, driveDb, character::smpte (rate, ceilingDb, driveDb, overCeilingDb, 3.5));
        return character::smpteImd (out.left, rate, (size_t) (2.0 * rate));
    }
}

TEST (LimiterCharacter, AutomaticReleaseLetsATonePumpLittleUnderKicks)
{
    const Kick kicks[] = {
        { 48.0, 0.52, 8.0, 0.11, 1500.0, 20.0 },
        { 62.0, 0.6, 9.0, 0.09, 800.0, 24.0 },
        { 55.0, 0.45, 7.0, 0.13, 1200.0, 18.0 },
    };

    const auto drive = equalLoudnessDrive (automatic);
    const auto fixedDrive = equalLoudnessDrive (defaults);

    for (const auto& k : kicks)
    {
        SCOPED_TRACE (testing::Message() << k.hz << " Hz kick every " << k.periodSeconds * 1000.0 << " ms, " << k.overCeilingDb
                                         << " dB over, tone " << k.toneHz << " Hz");
        const auto a = pumping (automatic, drive, k);
        const auto f = pumping (defaults, fixedDrive, k);
        std::cout << k.hz << " Hz kick, tone " << k.toneHz << " Hz: auto " << a.meanLossDb << " dB, " << a.recoveryMs
                  << " ms; release 60 ms " << f.meanLossDb << " dB, " << f.recoveryMs << " ms" << std::endl;

        EXPECT_LE (a.meanLossDb, 0.6);
        EXPECT_LE (a.recoveryMs, 80.0);
        EXPECT_GT (a.deepestLossDb, 4.0) << "the kick must be limited";
    }
}

TEST (LimiterCharacter, AutomaticReleaseHoldsLowNotesAndIntermodulatesLittle)
{
    const auto drive = equalLoudnessDrive (automatic);

    for (const auto& [hz, over] : { std::pair (40.0, 6.0), std::pair (40.0, 9.0), std::pair (45.0, 6.0), std::pair (35.0, 6.0) })
    {
        const auto d = thd (automatic, drive, hz, over);
        std::cout << "THD " << hz << " Hz +" << over << " dB: " << d << " dB" << std::endl;
        EXPECT_LE (d, -60.0) << hz << " Hz, " << over << " dB over";
    }

    for (auto over : { 6.0, 9.0 })
    {
        const auto d = smpteImd (automatic, drive, over);
        std::cout << "SMPTE IMD +" << over << " dB: " << d << " dB" << std::endl;
        EXPECT_LE (d, -40.0) << over << " dB over";
    }
}

TEST (LimiterCharacter, TheShortestReleaseMakesADenseMixLouder)
{
    // As a pure limiter driven as hard as entrada goes, at the ceiling.
    const auto& mix = heldOutMix();

    for (const auto& s : { Setting { "release 1 ms", 1.0f, false }, Setting { "auto, release 1 ms", 1.0f, true } })
    {
        const auto out = limited (s, 12.0f, mix);
        const auto gain = character::loudness (out, rate) - character::loudness (mix, rate);
        std::cout << s.name << ": " << gain << " LU at +12 dB of drive" << std::endl;
        EXPECT_GE (gain, 7.5) << s.name;
        EXPECT_LE (character::truePeakDb (out, rate), ceilingDb + 0.01) << s.name;
    }
}
