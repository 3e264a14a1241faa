#pragma once

// What a peak limiter does to the sound, measured from its output: the signals it is
// fed and the figures read from what comes back. Header-only, no framework; loudness
// and true peak come from libebur128 (link ebur128), the noise from the tests' own
// generator (tests/support/Signals.h).
//
// Every signal is made at the limiter's own input, that is after the drive the
// limiter applies itself: a level "over the ceiling" is the signal's true peak once
// driven, against the ceiling. Pass the drive (dB) and the ceiling (dBTP) to the
// generators; they return stereo material scaled to arrive at the stated level.
//
// The figures:
//
// - Pumping (kickAndTone, pumping): a steady 1 kHz tone, 20 dB under the ceiling,
//   under a 55 Hz kick every 500 ms (a sine whose pitch falls from 137 Hz in the
//   first milliseconds, decaying by e every 110 ms) scaled so that the sum peaks
//   8 dB over the ceiling: the limiter has to take 8 dB off at every kick. The
//   material goes through the limiter twice, once with the tone inverted; half the
//   difference of the two outputs is the tone as the limiter let it through, with
//   the kick gone (also what the limiter's gain changes spread of it). The tone's
//   level is read from that by quadrature demodulation at 1 kHz with a 10 ms
//   Blackman-window low-pass (side lobes 58 dB down), against the same tone
//   through the same limiter without the kick. Mean loss: the mean of that loss in
//   dB over whole kick periods after a 2 s warm-up (12 periods). Recovery: in each
//   period, from the deepest loss until the tone is back within 1 dB of its level
//   without the kick, in ms; the median over the periods. The kick's decay and the
//   1 dB are where these figures agree with earlier outside measurements of PELK at
//   a 60 ms release and of x42 dpl; within 0.5 dB the slow tail of a long release
//   would dominate. The kick alone stays over the ceiling for about 100 ms, so a
//   limiter whose gain does not follow the kick's own cycles (and so does not
//   distort it) loses about 0.8 dB at the least and needs about 90 ms: the gain
//   ceiling / (peak over +-5 ms), with no release at all, reads 0.95 dB and 98 ms.
// - THD (sine, thd): a sine 6 or 10 dB over the ceiling (40 or 60 Hz); harmonics 2
//   to 10 against the fundamental, each read by correlation over a whole number of
//   cycles of the steady part (at 48 kHz one second holds exactly 40 and 60), so
//   that nothing leaks between them. In dB (20 log10 of the amplitude ratio).
// - SMPTE IMD (smpte, smpteImd): 60 Hz and 7 kHz at 4:1 in amplitude, peaking 6 dB
//   over the ceiling; the sidebands at 7 kHz +- n 60 Hz, n = 1 to 4, summed in
//   power, against the 7 kHz tone, in dB, read the same way.
// - Loudness (denseMix, loudness): a dense stereo mix (kick, bass, chords, snare,
//   hats, a noise floor) whose true peak is the ceiling before any drive; the
//   limiter's loudness gain is the integrated loudness (BS.1770, gated) of its
//   output minus that of its input.

#include "tests/support/Signals.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace character
{
    constexpr double pi = 3.14159265358979323846;

    // The measurement's own conversions: these tools measure limiters from outside
    // and link nothing of the plug-in's code.
    inline double dbToGain (double db)   { return std::pow (10.0, db / 20.0); }
    inline double gainToDb (double g)    { return 20.0 * std::log10 (std::max (g, 1.0e-30)); }

    /** Two channels of equal length. */
    struct Stereo
    {
        std::vector<float> left, right;

        Stereo() = default;
        explicit Stereo (size_t frames) : left (frames, 0.0f), right (frames, 0.0f) {}

        size_t frames() const  { return left.size(); }

        void scale (double gain)
        {
            for (auto* ch : { &left, &right })
                for (auto& v : *ch)
                    v = (float) (v * gain);
        }
    };

    //==========================================================================
    // Loudness and true peak (libebur128)

    namespace detail
    {
        using Meter = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

        inline Meter meter (const Stereo& s, double rate, int mode, size_t from)
        {
            Meter m (ebur128_init (2, (unsigned long) rate, mode), [] (ebur128_state* p) { ebur128_destroy (&p); });
            std::vector<float> interleaved;
            constexpr size_t chunk = 48000;

            for (size_t i = from; i < s.frames(); i += chunk)
            {
                const size_t n = std::min (chunk, s.frames() - i);
                interleaved.resize (2 * n);

                for (size_t k = 0; k < n; ++k)
                {
                    interleaved[2 * k] = s.left[i + k];
                    interleaved[2 * k + 1] = s.right[i + k];
                }

                ebur128_add_frames_float (m.get(), interleaved.data(), n);
            }

            return m;
        }
    }

    /** Largest true peak of both channels from frame `from` on, dBTP. */
    inline double truePeakDb (const Stereo& s, double rate, size_t from = 0)
    {
        auto m = detail::meter (s, rate, EBUR128_MODE_TRUE_PEAK, from);
        double peak = 0.0;

        for (unsigned ch = 0; ch < 2; ++ch)
        {
            double p = 0.0;
            ebur128_true_peak (m.get(), ch, &p);
            peak = std::max (peak, p);
        }

        return gainToDb (peak);
    }

    /** Integrated (gated) loudness from frame `from` on, LUFS. */
    inline double loudness (const Stereo& s, double rate, size_t from = 0)
    {
        auto m = detail::meter (s, rate, EBUR128_MODE_I, from);
        double l = -HUGE_VAL;
        ebur128_loudness_global (m.get(), &l);
        return l;
    }

    //==========================================================================
    // Signals

    /** The tests' generator (xorshift64*, written out so that every platform makes
        the same samples). */
    using testsignals::Random;

    /** Scales s so that its true peak, after driveDb more, is overCeilingDb above ceilingDb. */
    inline Stereo placedOverCeiling (Stereo s, double rate, double ceilingDb, double driveDb, double overCeilingDb)
    {
        s.scale (dbToGain (ceilingDb + overCeilingDb - driveDb - truePeakDb (s, rate)));
        return s;
    }

    /** A kick starting at t = 0 (seconds): 55 Hz with its pitch falling from 137 Hz
        over the first milliseconds, a 1 ms raised-cosine onset (so that it brings
        nothing of its own near 1 kHz) and an exponential decay (by e every
        decaySeconds); peak about 1. */
    inline double kick (double t, double decaySeconds)
    {
        const double f = 55.0, sweep = 1.5, sweepSeconds = 0.006, onset = 0.001;

        if (t < 0.0)
            return 0.0;

        const double phase = 2.0 * pi * f * (t + sweep * sweepSeconds * (1.0 - std::exp (-t / sweepSeconds)));
        const double rise = t < onset ? 0.5 - 0.5 * std::cos (pi * t / onset) : 1.0;
        return rise * std::exp (-t / decaySeconds) * std::sin (phase);
    }

    /** The pumping material and its layout. */
    struct KickAndTone
    {
        static constexpr double toneHz = 1000.0;
        static constexpr double periodSeconds = 0.5;
        static constexpr double toneUnderCeilingDb = 20.0;
        static constexpr double peakOverCeilingDb = 8.0;
        static constexpr double warmUpSeconds = 2.0;
        static constexpr double kickDecaySeconds = 0.11;
        static constexpr double recoveredWithinDb = 1.0;

        Stereo withKick;        // kick + tone
        Stereo withKickInverted; // kick - tone
        Stereo toneAlone;
        size_t firstKick = 0;   // frame of the first kick counted, after the warm-up
        size_t period = 0;      // frames per kick period
        int periods = 0;        // kick periods counted
    };

    /** The steady tone 20 dB under the ceiling alone and with the kick, the sum
        peaking 8 dB over the ceiling (after driveDb), and the kick with the tone
        inverted: warmUpSeconds, then `periods` kick periods counted, at `rate`.
        Both channels alike. */
    inline KickAndTone kickAndTone (double rate, double ceilingDb, double driveDb, int periods = 12)
    {
        KickAndTone k;
        k.period = (size_t) std::lround (KickAndTone::periodSeconds * rate);
        k.firstKick = (size_t) std::lround (KickAndTone::warmUpSeconds * rate);
        k.periods = periods;

        const size_t frames = k.firstKick + (size_t) periods * k.period;
        const double toneAmplitude = dbToGain (ceilingDb - KickAndTone::toneUnderCeilingDb - driveDb);
        const size_t fade = (size_t) (0.05 * rate);

        std::vector<double> tone (frames), kicks (frames, 0.0);
        for (size_t i = 0; i < frames; ++i)
        {
            const double rise = i < fade ? 0.5 - 0.5 * std::cos (pi * (double) i / (double) fade) : 1.0;
            tone[i] = rise * toneAmplitude * std::sin (2.0 * pi * KickAndTone::toneHz * (double) i / rate);
            // Kicks from 0.5 s on, through the warm-up too, so that the limiter is in
            // its steady pattern when the counting starts.
            const double t = std::fmod ((double) i / rate, KickAndTone::periodSeconds);
            kicks[i] = i >= k.period ? kick (t, KickAndTone::kickDecaySeconds) : 0.0;
        }

        // The kick's amplitude such that kick + tone peaks 8 dB over the ceiling: the
        // tone's crest seldom meets the kick's, so the sum is measured and the kick
        // scaled again until it does (within 0.01 dB).
        k.withKick = Stereo (frames);
        k.withKickInverted = Stereo (frames);
        k.toneAlone = Stereo (frames);
        auto mix = [&] (double kickGain)
        {
            for (size_t i = 0; i < frames; ++i)
            {
                k.toneAlone.left[i] = k.toneAlone.right[i] = (float) tone[i];
                k.withKick.left[i] = k.withKick.right[i] = (float) (tone[i] + kickGain * kicks[i]);
                k.withKickInverted.left[i] = k.withKickInverted.right[i] = (float) (kickGain * kicks[i] - tone[i]);
            }
        };

        const double target = dbToGain (ceilingDb + KickAndTone::peakOverCeilingDb - driveDb);
        double kickGain = target - toneAmplitude;
        for (int pass = 0; pass < 8; ++pass)
        {
            mix (kickGain);
            const double peak = dbToGain (std::max (truePeakDb (k.withKick, rate), truePeakDb (k.withKickInverted, rate)));
            if (std::abs (gainToDb (peak / target)) < 0.01)
                break;
            kickGain *= (target - toneAmplitude) / (peak - toneAmplitude);
        }

        return k;
    }

    /** A sine overCeilingDb over the ceiling after driveDb, with a 100 ms raised-cosine
        onset, for `seconds`; both channels alike. */
    inline Stereo sine (double rate, double hz, double ceilingDb, double driveDb, double overCeilingDb, double seconds)
    {
        const auto frames = (size_t) std::lround (seconds * rate);
        const size_t fade = (size_t) (0.1 * rate);
        Stereo s (frames);
        const double amplitude = dbToGain (ceilingDb + overCeilingDb - driveDb);

        for (size_t i = 0; i < frames; ++i)
        {
            const double rise = i < fade ? 0.5 - 0.5 * std::cos (pi * (double) i / (double) fade) : 1.0;
            s.left[i] = s.right[i] = (float) (rise * amplitude * std::sin (2.0 * pi * hz * (double) i / rate));
        }

        return s;
    }

    /** SMPTE intermodulation pair: 60 Hz and 7 kHz at 4:1 in amplitude, together
        overCeilingDb over the ceiling after driveDb, with a 100 ms onset. */
    inline Stereo smpte (double rate, double ceilingDb, double driveDb, double overCeilingDb, double seconds)
    {
        const auto frames = (size_t) std::lround (seconds * rate);
        const size_t fade = (size_t) (0.1 * rate);
        Stereo s (frames);

        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            const double rise = i < fade ? 0.5 - 0.5 * std::cos (pi * (double) i / (double) fade) : 1.0;
            s.left[i] = s.right[i] = (float) (rise * (0.8 * std::sin (2.0 * pi * 60.0 * t) + 0.2 * std::sin (2.0 * pi * 7000.0 * t)));
        }

        return placedOverCeiling (std::move (s), rate, ceilingDb, driveDb, overCeilingDb);
    }

    /** A dense stereo mix at 120 beats per minute, its true peak at ceilingDb: kick on
        every beat, a bass line, a five-note chord, a snare on beats 2 and 4, hats on
        the eighths, and a noise floor; the channels differ in the chord's detune and
        the noise. */
    inline Stereo denseMix (double rate, double seconds, double ceilingDb)
    {
        const auto frames = (size_t) std::lround (seconds * rate);
        Stereo s (frames);
        const double chord[] = { 220.0, 277.2, 329.6, 415.3, 554.4 };
        const double bassLine[] = { 55.0, 55.0, 73.4, 65.4 };

        for (int ch = 0; ch < 2; ++ch)
        {
            Random noise (1234u + (uint64_t) ch), hatNoise (777u + (uint64_t) ch), snareNoise (99u);
            auto& out = ch == 0 ? s.left : s.right;
            double hatState = 0.0, snareState = 0.0;

            for (size_t i = 0; i < frames; ++i)
            {
                const double t = (double) i / rate;
                const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
                const int beatIndex = (int) (t / 0.5);
                double v = 0.0;

                v += 0.55 * kick (beat, 0.09);

                const double bassHz = bassLine[(beatIndex / 2) % 4];
                const double bass = std::sin (2.0 * pi * bassHz * t);
                v += 0.22 * (bass + 0.3 * std::sin (4.0 * pi * bassHz * t)) * (1.0 - 0.5 * std::exp (-beat / 0.05));

                for (double f : chord)
                    v += 0.045 * std::sin (2.0 * pi * f * (1.0 + 0.0015 * ch) * t);

                // Snare: band-passed noise on beats 2 and 4, hats: high-passed noise.
                const double snareEnvelope = (beatIndex % 2 == 1) ? std::exp (-beat / 0.07) : 0.0;
                snareState += 0.35 * (snareNoise.bipolar() - snareState);
                v += 0.35 * snareEnvelope * (snareState + 0.4 * std::sin (2.0 * pi * 190.0 * beat));

                const double h = hatNoise.bipolar();
                const double hat = h - hatState;
                hatState = h;
                v += 0.08 * std::exp (-eighth / 0.02) * hat;

                v += 0.03 * noise.bipolar();
                out[i] = (float) v;
            }
        }

        return placedOverCeiling (std::move (s), rate, ceilingDb, 0.0, 0.0);
    }

    //==========================================================================
    // Metrics

    /** The amplitude of the component at hz over x[from, from + n), by correlation
        (exact when n holds a whole number of its cycles). */
    inline double amplitudeAt (const std::vector<float>& x, double rate, double hz, size_t from, size_t n)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * pi * hz / rate;

        for (size_t i = 0; i < n; ++i)
        {
            const double v = x[from + i];
            re += v * std::cos (w * (double) i);
            im += v * std::sin (w * (double) i);
        }

        return 2.0 * std::hypot (re, im) / (double) n;
    }

    /** Frames of a whole number of cycles of hz, about `seconds` long. */
    inline size_t wholeCycles (double rate, double hz, double seconds)
    {
        const double cycles = std::max (1.0, std::floor (hz * seconds));
        return (size_t) std::lround (cycles * rate / hz);
    }

    /** Harmonics 2 to 10 against the fundamental, in dB, over about one second of
        the steady part of x starting at frame `from` (whole cycles). */
    inline double thd (const std::vector<float>& x, double rate, double hz, size_t from)
    {
        const size_t n = wholeCycles (rate, hz, 1.0);
        double harmonics = 0.0;

        for (int k = 2; k <= 10 && k * hz < rate / 2.0; ++k)
            harmonics += std::pow (amplitudeAt (x, rate, k * hz, from, n), 2.0);

        return gainToDb (std::sqrt (harmonics) / amplitudeAt (x, rate, hz, from, n));
    }

    /** SMPTE IMD: the sidebands of 7 kHz at +- n 60 Hz, n = 1 to 4, summed in power,
        against the 7 kHz tone, in dB, over one second of x from frame `from`. */
    inline double smpteImd (const std::vector<float>& x, double rate, size_t from)
    {
        const size_t n = wholeCycles (rate, 60.0, 1.0);
        double sidebands = 0.0;

        for (int k = 1; k <= 4; ++k)
            for (int sign : { -1, 1 })
                sidebands += std::pow (amplitudeAt (x, rate, 7000.0 + sign * k * 60.0, from, n), 2.0);

        return gainToDb (std::sqrt (sidebands) / amplitudeAt (x, rate, 7000.0, from, n));
    }

    /** The level of the component at hz over time: quadrature demodulation, each
        product low-passed by a normalised Blackman window of windowSeconds centred on
        the sample. Amplitude per frame (0 where the window does not fit). */
    inline std::vector<double> demodulated (const std::vector<float>& x, double rate, double hz, double windowSeconds = 0.01)
    {
        const auto half = (size_t) std::lround (windowSeconds * rate / 2.0);
        const size_t length = 2 * half + 1;
        std::vector<double> window (length);
        double sum = 0.0;

        for (size_t k = 0; k < length; ++k)
        {
            const double a = 2.0 * pi * (double) k / (double) (length - 1);
            window[k] = 0.42 - 0.5 * std::cos (a) + 0.08 * std::cos (2.0 * a);
            sum += window[k];
        }

        const size_t n = x.size();
        std::vector<double> re (n), im (n), level (n, 0.0);
        const double w = 2.0 * pi * hz / rate;

        for (size_t i = 0; i < n; ++i)
        {
            re[i] = x[i] * std::cos (w * (double) i);
            im[i] = x[i] * std::sin (w * (double) i);
        }

        for (size_t i = half; i + half < n; ++i)
        {
            double r = 0.0, q = 0.0;

            for (size_t k = 0; k < length; ++k)
            {
                r += window[k] * re[i - half + k];
                q += window[k] * im[i - half + k];
            }

            level[i] = 2.0 * std::hypot (r, q) / sum;
        }

        return level;
    }

    struct Pumping
    {
        double meanLossDb = 0.0;    // mean of the tone's loss over whole kick periods
        double recoveryMs = 0.0;    // median over the periods: deepest loss until within 0.5 dB
        double deepestLossDb = 0.0; // the deepest loss seen
    };

    /** The tone's loss under the kick, from the left channel of the limiter's output
        for k.withKick, k.withKickInverted and k.toneAlone. Half the difference of the
        first two is the tone as the limiter passed it under the kick, without the
        kick: the limiter's gain hardly depends on a tone 28 dB under the peak, while
        the kick, gain-modulated, would otherwise spread into the tone's band. The
        periods are counted from the first kick on the output's own timeline (the
        limiter's delay only moves them). */
    inline Pumping pumping (const KickAndTone& k, const std::vector<float>& withKick,
                            const std::vector<float>& withKickInverted,
                            const std::vector<float>& toneAlone, double rate)
    {
        const size_t frames = std::min ({ withKick.size(), withKickInverted.size(), toneAlone.size() });
        std::vector<float> toneUnderKick (frames);
        for (size_t i = 0; i < frames; ++i)
            toneUnderKick[i] = 0.5f * (withKick[i] - withKickInverted[i]);

        const auto kicked = demodulated (toneUnderKick, rate, KickAndTone::toneHz);
        const auto reference = demodulated (toneAlone, rate, KickAndTone::toneHz);
        const size_t margin = (size_t) (0.01 * rate);
        const size_t end = frames - margin;

        // The reference level: the tone alone, steady, over the counted stretch.
        double referenceLevel = 0.0;
        size_t counted = 0;
        for (size_t i = k.firstKick; i < end; ++i, ++counted)
            referenceLevel += reference[i];
        referenceLevel /= (double) std::max<size_t> (counted, 1);

        Pumping result;
        double lossSum = 0.0;
        size_t lossFrames = 0;
        std::vector<double> recoveries;

        // Whole periods that fit before the end (the last may be cut by the delay).
        for (size_t start = k.firstKick; start + k.period <= end; start += k.period)
        {
            size_t deepest = start;
            double deepestLoss = 0.0;

            for (size_t i = start; i < start + k.period; ++i)
            {
                const double loss = -gainToDb (kicked[i] / referenceLevel);
                lossSum += loss;
                ++lossFrames;

                if (loss > deepestLoss)
                {
                    deepestLoss = loss;
                    deepest = i;
                }
            }

            // Back within 0.5 dB: the first frame after the deepest loss that is (looked
            // for up to a period on, past this period's end if the delay needs it).
            size_t back = deepest;
            while (back < std::min (deepest + k.period, end) && -gainToDb (kicked[back] / referenceLevel) > KickAndTone::recoveredWithinDb)
                ++back;

            recoveries.push_back (1000.0 * (double) (back - deepest) / rate);
            result.deepestLossDb = std::max (result.deepestLossDb, deepestLoss);
        }

        result.meanLossDb = lossSum / (double) std::max<size_t> (lossFrames, 1);
        if (! recoveries.empty())
        {
            std::sort (recoveries.begin(), recoveries.end());
            result.recoveryMs = recoveries[recoveries.size() / 2];
        }

        return result;
    }
}
