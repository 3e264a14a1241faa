// character-check: LimiterCharacter.h's figures against signals whose answers are
// known in closed form, and its generators' levels. compare-character.sh runs it
// before measuring any plug-in; it prints each check and exits 1 if one fails.

#include "tools/bench/character/LimiterCharacter.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{
    constexpr double rate = 48000.0;
    int failures = 0;

    void expectNear (const std::string& what, double got, double expected, double tolerance)
    {
        const bool ok = std::abs (got - expected) <= tolerance;
        failures += ok ? 0 : 1;
        std::printf ("%s %s: %.3f (expected %.3f +- %.3f)\n", ok ? "ok  " : "FAIL", what.c_str(), got, expected, tolerance);
    }

    void expectBelow (const std::string& what, double got, double limit)
    {
        const bool ok = got < limit;
        failures += ok ? 0 : 1;
        std::printf ("%s %s: %.1f (expected under %.1f)\n", ok ? "ok  " : "FAIL", what.c_str(), got, limit);
    }

    std::vector<float> made (size_t frames, const std::function<double (double)>& f)
    {
        std::vector<float> x (frames);
        for (size_t i = 0; i < frames; ++i)
            x[i] = (float) f ((double) i / rate);
        return x;
    }

    /** Harmonics of known levels on 40 and 60 Hz; a clean sine reads as float's floor. */
    void harmonicDistortion()
    {
        struct Case { double hz, second, third, tenth; };
        const Case cases[] = { { 40.0, 1.0e-2, 3.0e-3, 0.0 }, { 60.0, 0.0, 0.0, 1.0e-3 }, { 40.0, 1.0e-4, 0.0, 1.0e-4 } };

        for (const auto& c : cases)
        {
            const auto x = made ((size_t) (3.0 * rate), [&] (double t)
            {
                const double w = 2.0 * character::pi * c.hz * t;
                return 0.9 * (std::sin (w) + c.second * std::sin (2.0 * w + 0.4) + c.third * std::cos (3.0 * w) + c.tenth * std::sin (10.0 * w));
            });
            const double expected = character::gainToDb (std::sqrt (c.second * c.second + c.third * c.third + c.tenth * c.tenth));
            expectNear ("THD at " + std::to_string ((int) c.hz) + " Hz", character::thd (x, rate, c.hz, (size_t) rate), expected, 0.05);
        }

        for (double hz : { 40.0, 60.0 })
        {
            const auto s = character::sine (rate, hz, -1.0, 0.0, 6.0, 3.0);
            expectBelow ("THD of a clean " + std::to_string ((int) hz) + " Hz sine (dB)", character::thd (s.left, rate, hz, (size_t) rate), -130.0);
        }
    }

    /** 7 kHz with sidebands of known levels at +-60 Hz and +-180 Hz, beside 60 Hz
        four times its size; sidebands past n = 4 are not counted. */
    void intermodulation()
    {
        const double first = 1.0e-2, third = 2.0e-3, fifth = 5.0e-2;
        const auto x = made ((size_t) (3.0 * rate), [&] (double t)
        {
            const double w = 2.0 * character::pi * t;
            double v = 0.8 * std::sin (60.0 * w) + 0.2 * std::sin (7000.0 * w);
            for (int sign : { -1, 1 })
                v += 0.2 * (first * std::sin ((7000.0 + sign * 60.0) * w + 0.3)
                            + third * std::cos ((7000.0 + sign * 180.0) * w)
                            + fifth * std::sin ((7000.0 + sign * 300.0) * w));
            return 0.7 * v;
        });
        const double expected = character::gainToDb (std::sqrt (2.0 * (first * first + third * third)));
        expectNear ("SMPTE IMD", character::smpteImd (x, rate, (size_t) rate), expected, 0.05);

        const auto clean = character::smpte (rate, -1.0, 0.0, 6.0, 3.0);
        expectBelow ("SMPTE IMD of the clean pair (dB)", character::smpteImd (clean.left, rate, (size_t) rate), -130.0);
    }

    /** A stand-in limiter whose gain is known: 8 dB off at each kick's onset,
        coming back exponentially (time constant tau), the same for both polarities
        (so the kick it also scales is gone from the reading), delayed as a real
        limiter's output is. Mean loss 8 tau (1 - e^(-T / tau)) / T over a period T;
        recovery to within 1 dB tau ln 8, less the few ms the 10 ms low-pass takes
        off the deepest point. */
    void pumping()
    {
        const auto k = character::kickAndTone (rate, -1.0, 0.0);
        const double period = character::KickAndTone::periodSeconds;

        for (double tau : { 0.02, 0.06 })
            for (size_t delay : { size_t (0), size_t (700) })
            {
                auto limited = [&] (const character::Stereo& in, bool kicked)
                {
                    std::vector<float> out (in.frames(), 0.0f);
                    for (size_t i = 0; i + delay < in.frames(); ++i)
                    {
                        const double t = std::fmod ((double) i / rate, period);
                        const double lossDb = kicked && i >= k.period ? 8.0 * std::exp (-t / tau) : 0.0;
                        out[i + delay] = (float) (in.left[i] * character::dbToGain (-lossDb));
                    }
                    return out;
                };

                const auto p = character::pumping (k, limited (k.withKick, true), limited (k.withKickInverted, true),
                                                   limited (k.toneAlone, false), rate);
                const std::string name = "tau " + std::to_string ((int) (tau * 1000.0)) + " ms, delay " + std::to_string (delay) + ": ";
                expectNear (name + "mean loss (dB)", p.meanLossDb, 8.0 * tau * (1.0 - std::exp (-period / tau)) / period, 0.03);
                expectNear (name + "recovery (ms)", p.recoveryMs, 1000.0 * tau * std::log (8.0), 5.0);
            }
    }

    /** The generators place their material where their documentation says, for the
        drive they are told. */
    void levels()
    {
        const double ceiling = -1.0, drive = 3.5;
        const auto k = character::kickAndTone (rate, ceiling, drive);
        expectNear ("kick and tone peak after the drive (dBTP)", character::truePeakDb (k.withKick, rate) + drive, ceiling + 8.0, 0.05);
        expectNear ("kick less tone peak after the drive (dBTP)", character::truePeakDb (k.withKickInverted, rate) + drive, ceiling + 8.0, 0.05);
        expectNear ("tone alone after the drive (dBTP)", character::truePeakDb (k.toneAlone, rate) + drive, ceiling - 20.0, 0.05);
        expectNear ("sine +10 after the drive (dBTP)", character::truePeakDb (character::sine (rate, 40.0, ceiling, drive, 10.0, 1.0), rate) + drive, ceiling + 10.0, 0.05);
        expectNear ("SMPTE pair +6 after the drive (dBTP)", character::truePeakDb (character::smpte (rate, ceiling, drive, 6.0, 1.0), rate) + drive, ceiling + 6.0, 0.05);
        expectNear ("dense mix (dBTP)", character::truePeakDb (character::denseMix (rate, 10.0, ceiling), rate), ceiling, 0.05);
    }
}

int main()
{
    harmonicDistortion();
    intermodulation();
    pumping();
    levels();
    std::printf ("%s\n", failures == 0 ? "character-check: all passed" : "character-check: FAILED");
    return failures == 0 ? 0 : 1;
}
