// The loudness panel's figures, read from a real processor with its window
// open, against the EBU's loudness test signals (Tech 3341 and 3342, made here
// to their descriptions) and against libebur128 on the processor's own output.

#include <gtest/gtest.h>

#include "tests/support/Ebur128.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <vector>

using rig::Stereo;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int hostBlock = 997; // odd, and cut into 512-sample chunks

    struct Segment
    {
        double dbfs, seconds;
    };

    /** A 1 kHz sine at each level in turn, the same on both channels. */
    Stereo steppedSine (const std::vector<Segment>& segments)
    {
        Stereo s;

        for (const auto& seg : segments)
        {
            const auto part = testsignals::sine ((int) std::lround (seg.seconds * rate), rate, 1000.0, std::pow (10.0, seg.dbfs / 20.0));
            s.left.insert (s.left.end(), part.begin(), part.end());
        }

        s.right = s.left;
        return s;
    }

    /** A processor that leaves these levels alone, its window open. */
    void prepareOpen (PelkAudioProcessor& p)
    {
        rig::setParam (p, "calidad", 0.0f);
        rig::setParam (p, "techo", 0.0f);
        p.prepareToPlay (rate, 512);
        p.feeds.editorOpen = true;
    }

    struct Figures
    {
        float momentary, shortTerm, integrated, range;
    };

    Figures measure (const Stereo& in)
    {
        PelkAudioProcessor p;
        prepareOpen (p);
        rig::run (p, in, hostBlock);
        const auto& f = p.feeds.loudness;
        return { f.momentary.load(), f.shortTerm.load(), f.integrated.load(), f.range.load() };
    }
}

TEST (LoudnessStatistics, Tech3341SignalsReadTheirStatedLevels)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double integrated;
        bool steady; // momentary and short-term read the level too
    };

    const Case cases[] = {
        { "test 1", { { -23, 20 } }, -23, true },
        { "test 2", { { -33, 20 } }, -33, true },
        { "test 3", { { -36, 10 }, { -23, 60 }, { -36, 10 } }, -23, false },
        { "test 4", { { -72, 10 }, { -36, 10 }, { -23, 60 }, { -36, 10 }, { -72, 10 } }, -23, false },
        { "test 5", { { -26, 20 }, { -20, 20.1 }, { -26, 20 } }, -23, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = measure (steppedSine (c.segments));
        EXPECT_NEAR (f.integrated, c.integrated, 0.1);

        if (c.steady)
        {
            EXPECT_NEAR (f.momentary, c.integrated, 0.1);
            EXPECT_NEAR (f.shortTerm, c.integrated, 0.1);
        }
    }
}

TEST (LoudnessStatistics, Tech3342SignalsReadTheirStatedRange)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double range;
    };

    const Case cases[] = {
        { "test 1", { { -20, 20 }, { -30, 20 } }, 10 },
        { "test 2", { { -20, 20 }, { -15, 20 } }, 5 },
        { "test 3", { { -40, 20 }, { -20, 20 } }, 20 },
        { "test 4", { { -50, 20 }, { -35, 20 }, { -20, 20 }, { -35, 20 }, { -50, 20 } }, 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measure (steppedSine (c.segments)).range, c.range, 1.0);
    }
}

TEST (LoudnessStatistics, AMasteredMixReadsAsLibebur128ReadsTheOutput)
{
    // A loud mix through the chain at work, its level moving every few seconds.
    const int n = (int) (40 * rate);
    auto in = rig::denseMix (n, rate, 16000.0);

    for (int i = 0; i < n; ++i)
    {
        const double g = 0.25 + 0.75 * (0.5 + 0.5 * std::sin (2.0 * M_PI * i / (9.0 * rate)));
        in.left[(size_t) i] *= g;
        in.right[(size_t) i] *= g;
    }

    PelkAudioProcessor p;
    rig::setParam (p, "empuje", 9.0f);
    rig::setParam (p, "techo", -1.0f);
    p.prepareToPlay (rate, 512);
    p.feeds.editorOpen = true;
    const auto out = rig::run (p, in, hostBlock);

    // The reference takes the output in 100 ms steps, as the meter's blocks fall.
    reference::Ebur128 ref (rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
    const size_t step = (size_t) rate / 10;
    double momentaryMax = -HUGE_VAL, shortTermMax = -HUGE_VAL;

    for (size_t at = 0, block = 1; at + step <= out.size(); at += step, ++block)
    {
        ref.add (out.left.data() + at, out.right.data() + at, step);

        if (block >= 4)
            momentaryMax = std::max (momentaryMax, ref.momentary());
        if (block >= 30)
            shortTermMax = std::max (shortTermMax, ref.shortTerm());
    }

    const auto& f = p.feeds.loudness;
    EXPECT_NEAR (f.momentary.load(), ref.momentary(), 0.1);
    EXPECT_NEAR (f.shortTerm.load(), ref.shortTerm(), 0.1);
    EXPECT_NEAR (f.momentaryMax.load(), momentaryMax, 0.1);
    EXPECT_NEAR (f.shortTermMax.load(), shortTermMax, 0.1);
    EXPECT_NEAR (f.integrated.load(), ref.integrated(), 0.1);
    EXPECT_NEAR (f.range.load(), ref.range(), 1.0);
    EXPECT_NEAR (f.truePeakMax.load(), 20.0 * std::log10 (reference::truePeak (out.left, out.right, rate)), 0.1);
    EXPECT_EQ (f.blocks.load(), (int) (out.size() / step));
}

TEST (LoudnessStatistics, AResetStartsTheProgrammeFiguresAfresh)
{
    // Loud, then a reset, then quiet: the figures describe the quiet part only.
    const auto in = steppedSine ({ { -6, 10 }, { -30, 20 } });
    const size_t resetAt = (size_t) (10 * rate) + 3 * hostBlock;

    PelkAudioProcessor p;
    prepareOpen (p);
    rig::run (p, in, hostBlock, 2, [&] (size_t done)
    {
        if (done <= resetAt && done + hostBlock > resetAt)
            p.feeds.loudness.resetRequested = true;
    });

    // A 1 kHz sine on both channels reads its level in LUFS, and as its true peak.
    const auto& f = p.feeds.loudness;
    EXPECT_NEAR (f.integrated.load(), -30.0, 0.1);
    EXPECT_NEAR (f.momentaryMax.load(), -30.0, 0.1);
    EXPECT_NEAR (f.shortTermMax.load(), -30.0, 0.1);
    EXPECT_NEAR (f.range.load(), 0.0, 0.1);
    EXPECT_NEAR (f.truePeakMax.load(), -30.0, 0.1);
    EXPECT_FALSE (f.resetRequested.load());
}
