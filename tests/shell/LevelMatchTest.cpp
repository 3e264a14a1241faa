#include <gtest/gtest.h>

#include "tests/support/Ebur128.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <cmath>
#include <functional>

using rig::Stereo;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    size_t at (double seconds) { return (size_t) std::lround (seconds * rate); }

    /** Steady music at about -20 LUFS: a kick every half second over a chord and
        a little noise. */
    Stereo kickPattern (double seconds, uint64_t seed = 7)
    {
        const int n = (int) at (seconds);
        const auto hiss = testsignals::uniformNoise (n, 0.02, seed);
        Stereo s ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod (t, 0.5);
            const double kick = 0.6 * std::exp (-beat / 0.06) * std::sin (2.0 * testsignals::pi * (50.0 + 60.0 * std::exp (-beat / 0.02)) * beat);
            const double chord = 0.04 * std::sin (2.0 * testsignals::pi * 220.0 * t) + 0.03 * std::sin (2.0 * testsignals::pi * 330.0 * t);
            s.left[(size_t) i] = kick + chord + hiss[(size_t) i];
            s.right[(size_t) i] = kick + 0.8 * chord - hiss[(size_t) i];
        }

        return s;
    }

    Stereo joined (std::initializer_list<Stereo> parts)
    {
        Stereo s;

        for (const auto& p : parts)
        {
            s.left.insert (s.left.end(), p.left.begin(), p.left.end());
            s.right.insert (s.right.end(), p.right.begin(), p.right.end());
        }

        return s;
    }

    Stereo slice (const Stereo& s, double from, double to)
    {
        const auto a = s.left.begin(), b = s.right.begin();
        return { { a + (long) at (from), a + (long) at (to) }, { b + (long) at (from), b + (long) at (to) } };
    }

    double integrated (const Stereo& s)
    {
        reference::Ebur128 meter (rate, EBUR128_MODE_I);
        meter.add (s.left.data(), s.right.data(), s.size());
        return meter.integrated();
    }

    double peak (const Stereo& s)
    {
        double m = 0.0;

        for (size_t i = 0; i < s.size(); ++i)
            m = std::max ({ m, std::abs (s.left[i]), std::abs (s.right[i]) });

        return m;
    }

    /** The gain one output has over another in each block of `length` samples from
        `from` to `to`, in dB (blocks where the reference is nearly silent left out). */
    std::vector<double> gainTrace (const Stereo& out, const Stereo& reference, double from, double to, int length = 4800)
    {
        std::vector<double> trace;

        for (size_t start = at (from); start + (size_t) length <= at (to); start += (size_t) length)
        {
            double num = 0.0, den = 0.0;

            for (size_t i = start; i < start + (size_t) length; ++i)
            {
                num += out.left[i] * out.left[i] + out.right[i] * out.right[i];
                den += reference.left[i] * reference.left[i] + reference.right[i] * reference.right[i];
            }

            if (den > 1e-6 * length)
                trace.push_back (10.0 * std::log10 (num / den));
        }

        return trace;
    }

    struct Listening
    {
        bool match = false;
        bool viewOpen = false;
        bool offline = false;
        std::vector<std::pair<const char*, float>> params { { "empuje", 9.0f } };
    };

    /** Runs `in` through a processor set up so; `between` sees the processor and the
        samples done after each block. */
    Stereo render (const Listening& setup, const Stereo& in, std::function<void (PelkAudioProcessor&, size_t)> between = {})
    {
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", 0.0f);

        for (const auto& [id, value] : setup.params)
            rig::setParam (p, id, value);

        p.setNonRealtime (setup.offline);
        p.prepareToPlay (rate, block);
        p.setLevelMatch (setup.match);
        p.feeds.editorOpen = setup.viewOpen;

        return rig::run (p, in, block, 2, [&] (size_t done) {
            if (between)
                between (p, done);
        });
    }

    bool sameSamples (const Stereo& a, const Stereo& b, size_t from = 0)
    {
        return std::equal (a.left.begin() + (long) from, a.left.end(), b.left.begin() + (long) from)
               && std::equal (a.right.begin() + (long) from, a.right.end(), b.right.begin() + (long) from);
    }
}

//==============================================================================
// Twenty seconds of music, five of silence and ten of music again, with the window
// closed: heard without and with the match, the gain the match applied at the end
// of every block alongside.
class LevelMatchOnMusic : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        input = new Stereo (joined ({ kickPattern (20.0), Stereo (at (5.0)), kickPattern (10.0, 9) }));
        plain = new Stereo (render ({}, *input));
        gainsDb = new std::vector<std::pair<size_t, float>>();
        matched = new Stereo (render ({ true }, *input, [] (PelkAudioProcessor& p, size_t done) {
            gainsDb->push_back ({ done, p.getLevelMatchDb() });
        }));
    }

    static void TearDownTestSuite()
    {
        delete input;
        delete plain;
        delete matched;
        delete gainsDb;
    }

    static float gainAt (double seconds)
    {
        for (const auto& [done, db] : *gainsDb)
            if (done >= at (seconds))
                return db;

        return gainsDb->back().second;
    }

    static inline Stereo *input = nullptr, *plain = nullptr, *matched = nullptr;
    static inline std::vector<std::pair<size_t, float>>* gainsDb = nullptr;
};

TEST_F (LevelMatchOnMusic, OnceSettledTheOutputIsAsLoudAsTheInput)
{
    const auto in = slice (*input, 12.0, 20.0), off = slice (*plain, 12.0, 20.0), on = slice (*matched, 12.0, 20.0);
    const double added = integrated (off) - integrated (in);
    ASSERT_GT (added, 3.0) << "the chain should add loudness here";

    EXPECT_NEAR (integrated (on), integrated (in), 0.5);
    EXPECT_NEAR (integrated (off) - integrated (on), added, 0.5);
    EXPECT_NEAR (gainAt (20.0), -added, 0.5);

    // Only ever lower: the ceiling the unmatched output keeps holds all the more.
    EXPECT_LE (peak (*matched), peak (*plain));
}

TEST_F (LevelMatchOnMusic, TheGainDoesNotFollowTheBeat)
{
    const auto trace = gainTrace (*matched, *plain, 14.0, 20.0);
    ASSERT_GT (trace.size(), 50u);
    const auto [low, high] = std::minmax_element (trace.begin(), trace.end());
    EXPECT_LT (*high - *low, 0.1);
}

TEST_F (LevelMatchOnMusic, TheGainHoldsThroughSilenceAndWhenTheMusicComesBack)
{
    const double before = gainTrace (*matched, *plain, 19.0, 20.0).back();
    ASSERT_LT (before, -3.0);

    for (double t = 20.5; t < 25.0; t += 0.5)
        EXPECT_NEAR (gainAt (t), before, 0.25) << "in the silence, at " << t << " s";

    for (double db : gainTrace (*matched, *plain, 25.0, 30.0))
        EXPECT_NEAR (db, before, 0.25) << "after the silence";
}

TEST_F (LevelMatchOnMusic, AnOpenWindowChangesNothingInWhatIsHeard)
{
    // With a view open the meters feed the match from the views' taps; closed, from
    // the match's own measurement. Both take the same samples.
    EXPECT_TRUE (sameSamples (render ({ true, true }, *input), *matched));
}

TEST_F (LevelMatchOnMusic, TheMetersReadTheMasterBeforeTheMatch)
{
    // What the views are fed, block by block: the same with the match heard or not.
    const auto feedsWhile = [] (bool match) {
        std::vector<float> seen;
        render ({ match, true }, *input, [&] (PelkAudioProcessor& p, size_t) {
            const auto& l = p.feeds.loudness;
            seen.insert (seen.end(), { p.feeds.outputPeakDb.exchange (-100.0f), p.feeds.loudnessGainLu.load(), l.momentary.load(),
                                       l.shortTerm.load(), l.integrated.load(), l.range.load(), l.truePeakMax.load() });
            WaveRecord records[AnalysisFeeds::waveReadLimit];

            for (int n; (n = p.feeds.readWaveRecords (records, AnalysisFeeds::waveReadLimit)) > 0;)
                for (int i = 0; i < n; ++i)
                    seen.insert (seen.end(), { records[i].outMax, records[i].outMin });
        });
        return seen;
    };

    const auto withMatch = feedsWhile (true);
    ASSERT_GT (withMatch.size(), 10000u);
    EXPECT_TRUE (withMatch == feedsWhile (false));
}

//==============================================================================
TEST (LevelMatch, ChangesNothingWhereItDoesNotApply)
{
    const auto in = kickPattern (10.0);
    const auto offline = [] (PelkAudioProcessor& p, size_t done) {
        if (done == at (6.0) - at (6.0) % block)
            p.setNonRealtime (true);
    };

    struct Case
    {
        const char* what;
        Listening matchOff;
        std::function<void (PelkAudioProcessor&, size_t)> between;
        size_t sameFrom;
    };
    const std::vector<std::pair<const char*, float>> quieter { { "salida", -6.0f } };
    const Case cases[] = {
        { "an offline render", { false, false, true }, {}, 0 },
        { "offline after playing in real time", {}, offline, at (6.0) },
        { "bypassed", { false, false, false, { { "empuje", 9.0f }, { "bypass", 1.0f } } }, {}, 0 },
        { "a chain that makes it quieter", { false, false, false, quieter }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Listening matchOn = c.matchOff;
        matchOn.match = true;
        const auto off = render (c.matchOff, in, c.between);
        const auto on = render (matchOn, in, c.between);
        EXPECT_TRUE (sameSamples (on, off, c.sameFrom));
        EXPECT_FALSE (sameSamples (on, off, 0) && c.sameFrom > 0) << "the match should be heard before";
    }

    EXPECT_LT (integrated (render ({ false, false, false, quieter }, in)), integrated (in) - 3.0) << "the chain should lower it";
}

TEST (LevelMatch, ComparesBypassAndProcessedAtTheSameLoudness)
{
    // Bypassed from 12 to 16 s: the dry input exactly, then at once the matched
    // output again, the gain having followed the processing all along.
    const auto in = kickPattern (20.0);
    const int latency = [] { PelkAudioProcessor p; rig::setParam (p, "calidad", 0.0f); p.prepareToPlay (rate, block); return p.getLatencySamples(); }();
    const size_t bypassOn = at (12.0) - at (12.0) % block, bypassOff = at (16.0) - at (16.0) % block;

    const auto compared = render ({ true }, in, [&] (PelkAudioProcessor& p, size_t done) {
        if (done == bypassOn || done == bypassOff)
            rig::setParam (p, "bypass", done == bypassOn ? 1.0f : 0.0f);
    });
    const auto matched = render ({ true }, in);

    for (size_t i = bypassOn + 600; i < bypassOff; ++i)
        ASSERT_EQ (compared.left[i], in.left[i - (size_t) latency]) << i;

    EXPECT_TRUE (sameSamples (compared, matched, bypassOff + 600));
    EXPECT_NEAR (integrated (slice (compared, 12.5, 16.0)), integrated (slice (compared, 16.5, 20.0)), 0.5);
}

TEST (LevelMatch, WithTheWindowOpenABypassIsMatchedTheMomentItEnds)
{
    // With a view open the meters read the dry input under bypass (what goes out),
    // and +LU falls to 0: the match holds its cut through the bypass and until
    // those meters hold processed audio again, so that the first seconds after
    // it are as loud as if it had never been bypassed.
    const auto in = kickPattern (20.0);
    const size_t bypassOn = at (8.0) - at (8.0) % block, bypassOff = at (14.0) - at (14.0) % block;
    const Listening open { true, true };

    const auto compared = render (open, in, [&] (PelkAudioProcessor& p, size_t done) {
        if (done == bypassOn || done == bypassOff)
            rig::setParam (p, "bypass", done == bypassOn ? 1.0f : 0.0f);
    });
    const auto matched = render (open, in);

    for (const auto& [from, to] : { std::pair { 14.1, 15.0 }, std::pair { 15.0, 17.0 }, std::pair { 17.0, 20.0 } })
    {
        SCOPED_TRACE (from);
        EXPECT_NEAR (integrated (slice (compared, from, to)), integrated (slice (matched, from, to)), 0.2);
    }
}

TEST (LevelMatch, DeltaIsWhatIsLeftOnceTheLoudnessIsMatched)
{
    // The chain as a plain 6 dB gain (no push, no curve, well below the ceiling):
    // its delta is the input itself, and nothing once the loudness is matched.
    auto in = kickPattern (12.0);
    for (auto* ch : { &in.left, &in.right })
    {
        *ch = testsignals::lowPassed (*ch, rate, 2000.0);
        for (auto& v : *ch)
            v *= 0.25;
    }

    Listening gainOnly { false, false, false, { { "salida", 6.0f }, { "efecto", 0.0f }, { "delta", 1.0f } } };
    const auto delta = slice (render (gainOnly, in), 8.0, 12.0);
    gainOnly.match = true;
    const auto matchedDelta = slice (render (gainOnly, in), 8.0, 12.0);

    EXPECT_NEAR (integrated (delta), integrated (slice (in, 8.0, 12.0)), 0.5);
    EXPECT_LT (integrated (matchedDelta), integrated (delta) - 20.0);
}

TEST (LevelMatch, SwitchingFadesInAndOutOverFiftyMilliseconds)
{
    // A view open: the gain follows the processing before the match is heard, so it
    // comes in at the settled gain, in a fade that steps nowhere.
    const auto in = kickPattern (16.0);
    const size_t on = at (10.0) - at (10.0) % block, off = at (14.0) - at (14.0) % block;
    const auto switched = render ({ false, true }, in, [&] (PelkAudioProcessor& p, size_t done) {
        if (done == on || done == off)
            p.setLevelMatch (done == on);
    });
    const auto plain = render ({ false, true }, in);
    const auto settled = gainTrace (switched, plain, 13.0, 14.0).back();
    ASSERT_LT (settled, -3.0);

    EXPECT_TRUE (std::equal (switched.left.begin(), switched.left.begin() + (long) on, plain.left.begin()));

    const auto fadeIn = gainTrace (switched, plain, (double) on / rate, (double) on / rate + 0.1, 240);
    ASSERT_EQ (fadeIn.size(), 20u);
    EXPECT_GT (fadeIn.front(), settled / 8.0);
    for (size_t k = 1; k < fadeIn.size(); ++k)
        EXPECT_LT (std::abs (fadeIn[k] - fadeIn[k - 1]), std::abs (settled) / 4.0) << k;
    EXPECT_NEAR (fadeIn.back(), settled, 0.2);

    EXPECT_TRUE (sameSamples (switched, plain, off + at (0.05) + 1));
}

TEST (LevelMatch, TheCutStopsAtItsLimit)
{
    // A quiet recording raised as far as the knobs go: more than the match takes off.
    auto in = kickPattern (16.0);
    for (auto* ch : { &in.left, &in.right })
        for (auto& v : *ch)
            v *= 0.01;

    const Listening loudest { false, false, false, { { "entrada", 12.0f }, { "empuje", 18.0f }, { "salida", 12.0f } } };
    Listening matchedLoudest = loudest;
    matchedLoudest.match = true;
    const auto off = render (loudest, in), on = render (matchedLoudest, in);
    ASSERT_GT (integrated (slice (off, 12.0, 16.0)) - integrated (slice (in, 12.0, 16.0)), LevelMatch::maxCutDb + 3.0);

    for (double db : gainTrace (on, off, 12.0, 16.0))
        EXPECT_NEAR (db, -LevelMatch::maxCutDb, 0.1);
}

TEST (LevelMatch, MatchesAMonoTrackToo)
{
    const auto music = kickPattern (16.0);
    const Stereo in (music.left, music.left);

    PelkAudioProcessor p;
    rig::setLayout (p, 1);
    rig::setParam (p, "calidad", 0.0f);
    rig::setParam (p, "empuje", 9.0f);
    p.prepareToPlay (rate, block);
    p.setLevelMatch (true);
    auto out = rig::run (p, in, block, 1);
    out.right = out.left;

    ASSERT_LT (p.getLevelMatchDb(), -3.0f);
    EXPECT_NEAR (integrated (slice (out, 10.0, 16.0)), integrated (slice (in, 10.0, 16.0)), 0.5);
}
