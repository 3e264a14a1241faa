#include "tools/render/TargetSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The loudness-target search over a stand-in for the render: each case gives
// the loudness a pass would measure from its pushDb, inputDb and outputDb, so the
// search's steps are seen without rendering anything.

namespace
{
    using render::Pass;
    using render::PushRange;

    constexpr double inputLufs = -19.7;

    /** A limiter's gain as heard: every dB of push counts up to 6 dB, then half. */
    double heard (double gain) { return gain < 6.0 ? gain : 6.0 + 0.5 * (gain - 6.0); }

    double limited (const Pass& p) { return inputLufs + heard (p.pushDb + p.inputDb) + p.outputDb; }

    /** Nothing louder than 10 dB of push: the limiter holds it all down. */
    double saturating (const Pass& p) { return inputLufs + std::min (10.0, (double) (p.pushDb + p.inputDb)) + p.outputDb; }

    /** Loudness that wobbles as the push rises: the search's assumption of a rising curve fails. */
    double wobbling (const Pass& p)
    {
        const double g = p.pushDb + p.inputDb;
        return inputLufs + g + 4.0 * std::sin (3.0 * g) + p.outputDb;
    }

    bool onTenths (float v) { return std::abs (v * 10.0 - std::round (v * 10.0)) < 1.0e-3; }

    struct Case
    {
        std::string name;
        std::function<double (const Pass&)> loudness;
        double target;
        float userInputDb = 0.0f, userOutputDb = 0.0f, userPushDb = 0.0f;
        std::optional<bool> reached; // nothing where either may come out
        size_t mostPasses;
        std::function<void (const Pass& last)> checkLast;
    };

    render::TargetOutcome search (const Case& c)
    {
        PushRange range;
        range.baseInputDb = c.userInputDb;
        range.baseOutputDb = c.userOutputDb;

        return render::searchTarget (range, c.userPushDb, c.target, [&c] (Pass& p)
        {
            p.outputLufs = c.loudness (p);
            p.outputTruePeakDb = -1.0;
            return true;
        });
    }
}

TEST (TargetSearch, MeetsReachableTargetsInFewPassesAndKeepsTheClosestOtherwise)
{
    const float pushMaxDb = PushRange().pushMaxDb, inputMaxDb = PushRange().inputMaxDb, outputMinDb = PushRange().outputMinDb;

    const std::vector<Case> cases {
        { "louder, by empuje alone", limited, -10.0, 0.0f, 0.0f, 0.0f, true, 5,
          [] (const Pass& p) { EXPECT_EQ (p.inputDb, 0.0f); EXPECT_EQ (p.outputDb, 0.0f); } },
        { "louder, from the user's own push", limited, -12.0, 0.0f, 0.0f, 6.0f, true, 5,
          [] (const Pass& p) { EXPECT_EQ (p.outputDb, 0.0f); } },
        { "past empuje's range, by entrada above the user's", limited, -4.7, 1.0f, 0.0f, 0.0f, true, 6,
          [=] (const Pass& p) { EXPECT_EQ (p.pushDb, pushMaxDb); EXPECT_GT (p.inputDb, 1.0f); } },
        { "below the input, by salida alone", limited, -25.0, 2.0f, 1.0f, 0.0f, true, 4,
          [] (const Pass& p) { EXPECT_EQ (p.pushDb, 0.0f); EXPECT_EQ (p.inputDb, 2.0f); EXPECT_NEAR (p.outputDb, -7.3f, 1.0e-4); } },
        { "out of reach above: the limiter holds it down", saturating, -5.0, 0.0f, 0.0f, 0.0f, false, 13,
          [] (const Pass& p) { EXPECT_NEAR (p.outputLufs, inputLufs + 10.0, 1.0e-9); } },
        { "out of reach above: the whole range is not enough", limited, 0.0, 0.0f, 0.0f, 0.0f, false, 13,
          [=] (const Pass& p) { EXPECT_EQ (p.pushDb, pushMaxDb); EXPECT_EQ (p.inputDb, inputMaxDb); } },
        { "out of reach below: salida at its end", limited, -40.0, 0.0f, 0.0f, 0.0f, false, 13,
          [=] (const Pass& p) { EXPECT_EQ (p.pushDb, 0.0f); EXPECT_EQ (p.outputDb, outputMinDb); } },
        { "a curve that does not rise steadily", wobbling, -8.0, 0.0f, 0.0f, 0.0f, std::nullopt, 13,
          [] (const Pass&) {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = search (c);

        ASSERT_FALSE (outcome.passes.empty());
        EXPECT_LE (outcome.passes.size(), c.mostPasses);

        const auto& last = outcome.passes.back();
        const auto miss = [&c] (const Pass& p) { return std::abs (p.outputLufs - c.target); };

        if (c.reached.has_value())
        {
            EXPECT_EQ (outcome.reached, *c.reached);
        }

        // The pass kept is the closest of all, and whether the target was reached is what it measured.
        for (const auto& p : outcome.passes)
            EXPECT_LE (miss (last), miss (p));

        EXPECT_EQ (outcome.reached, miss (last) <= render::targetTolerance);

        // Every value chosen can be typed back with --set: on the parameters' 0.1 dB steps.
        for (const auto& p : outcome.passes)
        {
            EXPECT_TRUE (onTenths (p.pushDb) && onTenths (p.inputDb) && onTenths (p.outputDb))
                << p.pushDb << " " << p.inputDb << " " << p.outputDb;
            EXPECT_GE (p.outputDb, outputMinDb);
            EXPECT_LE (p.pushDb, pushMaxDb);
            EXPECT_LE (p.inputDb, inputMaxDb);
        }

        c.checkLast (last);
    }
}

TEST (TargetSearch, AMeasureThatEndsTheSearchLeavesItsPassAsTheResultAndTheTargetMissed)
{
    // Silence: the first pass has no loudness, and no push can give it one.
    int measured = 0;
    const auto outcome = render::searchTarget (PushRange(), 3.0, -14.0, [&measured] (Pass& p)
    {
        ++measured;
        p.outputLufs = -HUGE_VAL;
        return false;
    });

    EXPECT_EQ (measured, 1);
    ASSERT_EQ (outcome.passes.size(), 1u);
    EXPECT_EQ (outcome.passes[0].pushDb, 3.0f);
    EXPECT_FALSE (outcome.reached);
}
