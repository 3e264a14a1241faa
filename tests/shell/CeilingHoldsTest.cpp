// PELK's promise measured from outside: whatever goes in, the output's true peak stays at
// the ceiling, as read by two meters that share nothing with the limiter's detector: the
// loudness standard's meter (libebur128) and the signal's exact band-limited
// reconstruction (flat to the Nyquist frequency, as an ideal converter would rebuild it).
// Both read the whole output, so every peak has its real neighbours around it.

#include "shell/PelkAudioProcessor.h"
#include "tests/shell/GoldenCases.h"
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

    /** The limiter's own settings for a render; `changing` sets them anew from block
        to block, at random. */
    struct LimiterKnobs
    {
        const char* name;
        float releaseMs = 60.0f, link = 100.0f;
        bool automatic = false, changing = false;
    };

    /** Runs the material through a processor and reads the whole output, the pipeline
        flushed with silence so that nothing is cut off. */
    Reading renderAndMeasure (const Material& material, double rate, int quality, bool clip, float ceilingDb,
                              const LimiterKnobs& knobs = { "defaults" })
    {
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", (float) quality);
        rig::setParam (p, "clip0", clip ? 1.0f : 0.0f);
        rig::setParam (p, "techo", ceilingDb);
        rig::setParam (p, "entrada", 9.0f);
        rig::setParam (p, "empuje", 12.0f);
        rig::setParam (p, "liberacion", knobs.releaseMs);
        rig::setParam (p, "enlace", knobs.link);
        rig::setParam (p, "auto", knobs.automatic ? 1.0f : 0.0f);
        p.prepareToPlay (rate, 512);

        auto in = material.make ((int) (0.25 * rate), rate);
        const auto flushed = in.size() + (size_t) p.getLatencySamples() + 512;
        in.left.resize (flushed, 0.0);
        in.right.resize (flushed, 0.0);

        testsignals::Random random (23);
        const auto out = rig::run (p, in, 512, 2, [&] (size_t)
        {
            if (! knobs.changing)
                return;

            rig::setParam (p, "liberacion", random.between (0, 2) == 0 ? 1.0f : (float) random.between (1, 1000));
            rig::setParam (p, "enlace", (float) (random.between (0, 2) * 50));
            rig::setParam (p, "auto", (float) random.between (0, 1));
        });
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

TEST (CeilingHolds, TheCeilingHoldsWhateverTheReleaseTheLinkAndTheAutomaticMode)
{
    // The same materials at every quality, with and without the clip, with the release
    // at its ends, the channels linked or apart, the automatic release on, and all of
    // them changing from block to block while the audio runs; read by the exact
    // reconstruction, within 0.01 dB of the ceiling.
    const LimiterKnobs settings[] = {
        { "auto", 60.0f, 100.0f, true },
        { "auto, release 1 ms, unlinked", 1.0f, 0.0f, true },
        { "auto, release 1000 ms, half linked", 1000.0f, 50.0f, true },
        { "release 1 ms, unlinked", 1.0f, 0.0f, false },
        { "release, link and auto changing", 60.0f, 100.0f, false, true },
    };
    constexpr float ceiling = -1.0f;
    double worst = -100.0;
    std::string worstCase;

    for (const auto& knobs : settings)
    {
        for (const auto& material : materials())
        {
            for (int quality = 0; quality < 5; ++quality)
            {
                for (bool clip : { false, true })
                {
                    std::ostringstream name;
                    name << knobs.name << ", " << material.name << ", x" << (1 << quality) << (clip ? ", clip" : "");

                    const auto r = renderAndMeasure (material, 48000.0, quality, clip, ceiling, knobs);
                    EXPECT_LE (r.referenceDb - ceiling, 0.01) << name.str() << ": the exact reconstruction reads " << r.referenceDb << " dBTP";

                    if (r.referenceDb - ceiling > worst)
                        std::tie (worst, worstCase) = std::make_pair (r.referenceDb - ceiling, name.str());
                }
            }
        }
    }

    std::cout << std::fixed << std::setprecision (3) << "largest excess over the ceiling, exact reconstruction: " << worst
              << " dB (" << worstCase << ")" << std::endl;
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

namespace
{
    /** A float WAV of `x` in both channels (the right one negated, so that the link has
        two channels to take the lower gain of). */
    juce::File writeFloatWav (const juce::File& file, const std::vector<double>& x, double rate)
    {
        juce::AudioBuffer<float> audio (2, (int) x.size());

        for (int i = 0; i < (int) x.size(); ++i)
        {
            audio.setSample (0, i, (float) x[(size_t) i]);
            audio.setSample (1, i, (float) -x[(size_t) i]);
        }

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    std::vector<std::vector<double>> readChannels (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        std::vector<std::vector<double>> channels;

        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels.emplace_back (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());

        return channels;
    }

    /** The true peak a reader of the file reconstructs (silence before and after it) at
        its edges, from just before the first sample to `span` samples in and from `span`
        samples before the end to just after it, and everywhere between, in dB. */
    struct EdgePeaks
    {
        double firstDb = -HUGE_VAL, lastDb = -HUGE_VAL, betweenDb = -HUGE_VAL;
    };

    EdgePeaks edgePeaks (const std::vector<std::vector<double>>& channels, int span)
    {
        constexpr int pad = 64;
        EdgePeaks e;

        for (const auto& x : channels)
        {
            std::vector<double> padded (pad, 0.0);
            padded.insert (padded.end(), x.begin(), x.end());
            padded.resize (padded.size() + pad, 0.0);
            const auto peaks = exacttruepeak::truePeaks (padded);
            const auto n = (int) x.size();

            for (int i = 0; i < (int) peaks.size(); ++i)
            {
                auto& edge = i < pad + span ? e.firstDb : i >= pad + n - span - 1 ? e.lastDb : e.betweenDb;
                edge = std::max (edge, toDb (peaks[(size_t) i]));
            }
        }

        return e;
    }
}

TEST (CeilingHolds, AFileThatStartsAndEndsLoudHoldsTheCeilingAtItsFirstAndLastSamples)
{
    // A reader of the file rebuilds it with silence before its first sample and after its
    // last: a file that starts at full level steps up from that silence, and the step's
    // ringing is part of what the reader hears. The render must hold the ceiling there as
    // everywhere else.
    using testsignals::pi;
    constexpr float ceilingDb = -1.0f;

    struct Signal
    {
        const char* name;
        std::vector<double> x;
    };

    const auto signalsAt = [] (double rate)
    {
        const int n = (int) (0.2 * rate);
        auto bursts = signOfSincBursts (n + (int) (0.0125 * rate), rate, 64, 0.5);
        bursts.erase (bursts.begin(), bursts.begin() + (std::ptrdiff_t) (0.0125 * rate)); // from the first burst on

        return std::vector<Signal> {
            { "full-scale square", testsignals::square (n, rate, 997.0, 1.0) },
            { "full-scale noise", testsignals::uniformNoise (n, 1.0, 71) },
            { "sine from its peak", testsignals::sine (n, rate, 1000.0, 1.0, pi / 2.0) },
            { "sweep 5 to 20 kHz from its peak", sweep (n, rate, 5000.0, pi / 2.0) },
            { "sign-of-sinc bursts from the first sample", bursts },
        };
    };

    juce::TemporaryFile folderHolder;
    const auto dir = folderHolder.getFile();
    ASSERT_TRUE (dir.createDirectory());

    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& [signalName, x] : signalsAt (rate))
        {
            const auto in = writeFloatWav (dir.getChildFile ("in.wav"), x, rate);

            for (int quality : { 0, 2, 4 })
            {
                for (bool clip : { false, true })
                {
                    render::Options o;
                    o.input = in;
                    o.output = dir.getChildFile ("out.wav");
                    o.floatOutput = true;
                    o.settings = { { "techo", ceilingDb }, { "calidad", (float) quality }, { "clip0", clip ? 1.0f : 0.0f },
                                   { "entrada", 6.0f }, { "empuje", 6.0f } };
                    render::Figures figures;
                    ASSERT_FALSE (render::renderFile (o, figures, nullptr).has_value());

                    const auto out = readChannels (o.output);
                    ASSERT_EQ (out.size(), 2u);
                    ASSERT_EQ (out[0].size(), x.size());

                    const auto e = edgePeaks (out, 32);
                    std::ostringstream name;
                    name << signalName << " @ " << rate << " Hz, x" << (1 << quality) << (clip ? ", clip" : "");
                    std::cout << std::fixed << std::setprecision (3) << name.str() << ": first " << e.firstDb << ", last "
                              << e.lastDb << ", between " << e.betweenDb << " dBTP" << std::endl;

                    EXPECT_LE (e.firstDb - ceilingDb, tortureToleranceDb) << name.str() << ": at the first sample";
                    EXPECT_LE (e.lastDb - ceilingDb, tortureToleranceDb) << name.str() << ": at the last sample";
                    EXPECT_LE (e.betweenDb - ceilingDb, tortureToleranceDb) << name.str();
                }
            }
        }
    }
}

TEST (CeilingHolds, KeepingOnlyTheFileChangesItOnlyNearTheEdgesThatStartOrEndLoud)
{
    // The same input through the processor twice, once told which output samples are
    // the file (as pelk-render tells it) and once not (as every host runs it). Where the
    // file starts or ends in silence nothing changes; where it ends loud, the limiter may
    // only reach back by its own delay; where it starts loud, the extra gain reduction at
    // the start is released as any other is (60 ms), and one second in the difference is
    // under a 24-bit step.
    constexpr double rate = 48000.0;
    const int n = (int) (2.0 * rate);
    const auto step24 = std::ldexp (1.0, -23);
    constexpr int limiterDelay = 576 + 67;      // 12 ms of lookahead and the detector's delay

    auto fadedIn = rig::denseMix (n, rate);
    auto fadedBoth = fadedIn;
    for (int i = 0; i < 4800; ++i)
    {
        const auto g = 0.5 - 0.5 * std::cos (testsignals::pi * i / 4800.0);
        for (auto* x : { &fadedIn, &fadedBoth })
        {
            x->left[(size_t) i] *= g;
            x->right[(size_t) i] *= g;
        }
        fadedBoth.left[(size_t) (n - 1 - i)] *= g;
        fadedBoth.right[(size_t) (n - 1 - i)] *= g;
    }

    const struct
    {
        const char* name;
        rig::Stereo in;
        bool loudStart, loudEnd;
    } cases[] = {
        { "a mix faded in and out", fadedBoth, false, false },
        { "a mix faded in, cut off at the end", fadedIn, false, true },
        { "a full-scale square", rig::Stereo (testsignals::square (n, rate, 997.0, 1.0), testsignals::square (n, rate, 997.0, -1.0)),
          true, true },
    };

    for (const auto& c : cases)
    {
        for (int quality : { 0, 4 })
        {
            for (bool clip : { false, true })
            {
                std::ostringstream name;
                name << c.name << ", x" << (1 << quality) << (clip ? ", clip" : "");
                rig::Stereo out[2];
                int latency = 0;

                for (bool keep : { false, true })
                {
                    PelkAudioProcessor p;
                    rig::setParam (p, "calidad", (float) quality);
                    rig::setParam (p, "clip0", clip ? 1.0f : 0.0f);
                    rig::setParam (p, "techo", -1.0f);
                    rig::setParam (p, "entrada", 6.0f);
                    rig::setParam (p, "empuje", 6.0f);
                    p.prepareToPlay (rate, 512);
                    latency = p.getLatencySamples();

                    auto in = c.in;
                    in.left.resize ((size_t) (n + latency), 0.0);
                    in.right.resize ((size_t) (n + latency), 0.0);

                    if (keep)
                        p.keepOutput (latency, latency + n);

                    out[keep] = rig::run (p, in, 512);
                }

                const auto difference = [&] (int from, int to)
                {
                    double d = 0.0;
                    for (int i = latency + from; i < latency + to; ++i)
                        d = std::max ({ d, std::abs (out[0].left[(size_t) i] - out[1].left[(size_t) i]),
                                        std::abs (out[0].right[(size_t) i] - out[1].right[(size_t) i]) });
                    return d;
                };

                if (c.loudStart)
                {
                    EXPECT_LT (difference ((int) rate, n - limiterDelay), step24) << name.str();
                }
                else
                {
                    EXPECT_EQ (difference (0, n - limiterDelay), 0.0) << name.str();
                }

                if (! c.loudEnd)
                {
                    EXPECT_EQ (difference (n - limiterDelay, n), 0.0) << name.str();
                }
            }
        }
    }
}
