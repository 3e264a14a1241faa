#include <gtest/gtest.h>

#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <iomanip>
#include <iostream>

using rig::Stereo;

// With no push the chain is transparent up to the oversampling filters, so the
// delta output (processed minus the latency-aligned dry input) shows how well the
// processed path lines up with the dry one, treble included.

namespace
{
    constexpr int block = 512;

    double dBFS (double linear) { return linear > 0.0 ? 20.0 * std::log10 (linear) : -400.0; }

    /** A mix at about -10 dBFS, band-limited to 18 kHz at 44.1 kHz and above. */
    Stereo mix (int n, double rate)
    {
        auto l = testsignals::sine (n, rate, 110.0, 0.1);
        auto r = testsignals::sine (n, rate, 165.0, 0.1);
        const auto noiseL = testsignals::lowPassed (testsignals::uniformNoise (n, 0.25, 21), rate, 18000.0);
        const auto noiseR = testsignals::lowPassed (testsignals::uniformNoise (n, 0.25, 22), rate, 18000.0);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            l[i] += noiseL[i];
            r[i] += noiseR[i];
        }

        return { testsignals::faded (l, (int) (rate * 0.01)), testsignals::faded (r, (int) (rate * 0.01)) };
    }

    Stereo tone19k (int n, double rate)
    {
        const auto x = testsignals::faded (testsignals::sine (n, rate, 19000.0, 0.316), (int) (rate * 0.01));
        return { x, x };
    }

    PelkAudioProcessor& prepared (PelkAudioProcessor& p, int quality, double rate)
    {
        rig::setParam (p, "calidad", (float) quality);
        rig::setParam (p, "empuje", 0.0f);
        p.prepareToPlay (rate, block);
        return p;
    }

    /** Largest delta output after the filters have settled, in dBFS. */
    double deltaPeakDb (const Stereo& in, int quality, double rate)
    {
        PelkAudioProcessor p;
        prepared (p, quality, rate);
        rig::setParam (p, "delta", 1.0f);
        p.reset(); // delta from the first sample, without the toggle's fade

        const auto out = rig::run (p, in, block);
        double peak = 0.0;

        for (size_t i = (size_t) (rate * 0.1); i < out.size() - (size_t) (rate * 0.02); ++i)
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });

        return dBFS (peak);
    }
}

TEST (Alignment, DeltaNullsAtEveryQualityAndRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int n = (int) (rate * 0.3);
        const auto signals = { std::make_pair ("mix", mix (n, rate)), std::make_pair ("19 kHz", tone19k (n, rate)) };

        for (const auto& [name, in] : signals)
        {
            for (int quality = 0; quality <= 4; ++quality)
            {
                const double db = deltaPeakDb (in, quality, rate);
                std::cout << std::fixed << std::setprecision (1) << name << " x" << (1 << quality) << " @ "
                          << rate << " Hz: delta peak " << db << " dBFS" << std::endl;
                EXPECT_LT (db, -100.0) << name << " x" << (1 << quality) << " @ " << rate;
            }
        }
    }
}

TEST (Alignment, ReportedLatencyIsMeasuredLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int quality = 0; quality <= 4; ++quality)
        {
            PelkAudioProcessor p;
            prepared (p, quality, rate);
            const int latency = p.getLatencySamples();

            // A band-limited click well under the ceiling: the output's largest
            // sample is where the click comes out.
            const int n = latency + 4096;
            std::vector<double> click ((size_t) n, 0.0);
            click[1000] = 0.5;
            const auto x = testsignals::lowPassed (click, rate, 0.4 * rate);
            const auto out = rig::run (p, Stereo (x, x), block);

            size_t at = 0;

            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs (out.left[i]) > std::abs (out.left[at]))
                    at = i;

            EXPECT_EQ ((int) at - 1000, latency) << "x" << (1 << quality) << " @ " << rate;
            std::cout << "x" << (1 << quality) << " @ " << rate << " Hz: latency " << latency << " samples" << std::endl;
        }
    }
}
