#include <gtest/gtest.h>

#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"

#include <cmath>
#include <functional>
#include <limits>

using rig::Stereo;

// Whatever a host hands in, samples or parameter values, the output stays finite
// and under the ceiling, and the chain comes back to normal afterwards.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double ceilingDb = -1.0;

    double dB (double linear) { return 20.0 * std::log10 (linear); }

    double rms (const std::vector<double>& x, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += x[i] * x[i];

        return std::sqrt (sum / (double) (to - from));
    }

    /** Two seconds of loud band-limited material that keeps the limiter working. */
    Stereo music()
    {
        const int n = (int) (rate * 2.0);
        auto l = testsignals::sine (n, rate, 70.0, 0.4);
        const auto noise = testsignals::lowPassed (testsignals::uniformNoise (n, 0.5, 9), rate, 16000.0);

        for (size_t i = 0; i < l.size(); ++i)
            l[i] += noise[i];

        return { l, noise };
    }

    void loudSettings (PelkAudioProcessor& p)
    {
        rig::setParam (p, "empuje", 12.0f);
        rig::setParam (p, "entrada", 6.0f);
        rig::setParam (p, "techo", (float) ceilingDb);
        p.prepareToPlay (rate, block);
    }

    struct Outcome
    {
        bool finite = true;
        double truePeakDb = -400.0;
        double tailRmsDb = 0.0; // the last half second
    };

    Outcome measure (const Stereo& out)
    {
        Outcome o;

        for (size_t i = 0; i < out.size(); ++i)
            o.finite = o.finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);

        if (o.finite)
        {
            o.truePeakDb = dB (std::max (truepeakreference::truePeak (out.left), truepeakreference::truePeak (out.right)));
            o.tailRmsDb = dB (rms (out.left, out.size() - (size_t) (rate / 2), out.size()));
        }

        return o;
    }

    /** Runs the music with `spoil` applied to the input, plus enough silence to flush
        the chain, and a `during` step after the first block. */
    Outcome render (const std::function<void (Stereo&)>& spoil,
                    const std::function<void (PelkAudioProcessor&, size_t)>& during = {})
    {
        PelkAudioProcessor p;
        loudSettings (p);
        auto in = music();
        spoil (in);
        in.left.resize (in.size() + (size_t) rate / 10, 0.0);
        in.right.resize (in.left.size(), 0.0);

        const auto out = rig::run (p, in, block, 2, [&] (size_t done) {
            if (during)
                during (p, done);
        });

        // The last half second of the music, not of the flush.
        Stereo body ({ out.left.begin(), out.left.end() - (long) rate / 10 + p.getLatencySamples() },
                     { out.right.begin(), out.right.end() - (long) rate / 10 + p.getLatencySamples() });
        auto o = measure (out);
        o.tailRmsDb = dB (rms (body.left, body.size() - (size_t) (rate / 2), body.size()));
        return o;
    }
}

TEST (HostileInput, SamplesOfAnyValueLeaveTheOutputFiniteAndUnderTheCeiling)
{
    const double floatMax = std::numeric_limits<float>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const struct
    {
        const char* name;
        double value;
        int length; // samples spoilt at 0.5 s
    } cases[] = {
        { "NaN", nan, 1 }, { "NaN run", nan, 300 }, { "+Inf", inf, 1 }, { "-Inf run", -inf, 300 },
        { "1e5", 1.0e5, 1 }, { "1e5 run", -1.0e5, 300 }, { "1e30", 1.0e30, 1 }, { "float max", floatMax, 1 },
        { "-float max run", -floatMax, 300 }, { "double max", std::numeric_limits<double>::max(), 1 },
        { "denormals", 1.0e-310, 48000 },
    };

    const auto clean = render ([] (Stereo&) {});
    ASSERT_TRUE (clean.finite);

    for (const auto& c : cases)
    {
        const auto o = render ([&] (Stereo& in) {
            for (int i = 0; i < c.length; ++i)
            {
                in.left[(size_t) (rate / 2) + (size_t) i] = c.value;
                in.right[(size_t) (rate / 2) + (size_t) (i * 7 % c.length)] = -c.value;
            }
        });

        ASSERT_TRUE (o.finite) << c.name;
        EXPECT_LE (o.truePeakDb, ceilingDb + 0.1) << c.name;
        EXPECT_NEAR (o.tailRmsDb, clean.tailRmsDb, 0.1) << c.name << ": back to normal a second later";
    }
}

TEST (HostileInput, NonFiniteParameterValuesReadAsTheirDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto clean = render ([] (Stereo&) {});

    for (const char* id : { "empuje", "techo", "entrada", "efecto", "curva", "clip0", "salida", "calidad", "delta", "bypass" })
    {
        for (double value : { nan, inf, -inf })
        {
            // From the first block to a second in: through the parameter, as a host
            // writing a NaN would, and straight into the raw value.
            const auto o = render ([] (Stereo&) {}, [&] (PelkAudioProcessor& p, size_t done) {
                auto* raw = p.parameters.getRawParameterValue (id);

                if (done == (size_t) block)
                    p.parameters.getParameter (id)->setValue ((float) nan);
                else if (done < (size_t) rate)
                    raw->store ((float) value);
                else if (done < (size_t) rate + block)
                    p.parameters.getParameter (id)->setValue (p.parameters.getParameter (id)->getDefaultValue());
            });

            ASSERT_TRUE (o.finite) << id << " = " << value;

            // A defaulted techo (-0.1 dBTP) is above this test's ceiling.
            const double ceiling = std::string (id) == "techo" ? -0.1 : ceilingDb;
            EXPECT_LE (o.truePeakDb, ceiling + 0.1) << id << " = " << value;
        }
    }

    ASSERT_TRUE (clean.finite);
}
