/*
 * Runs CurveShaper, curveTransfer(), curveDisplayLevel() and the shaping kernels on noise and
 * hand-picked values, and compares the results with closed formulas or with a second run by
 * another route. The shaper tests start from seededShaper(), which leaves a shaper settled at
 * given settings; a further apply() then starts ramps that advance only as process() consumes
 * samples. process() works in place, so tests keep the input apart from the buffers they hand
 * over. Tolerances are part of the contract: exact comparisons mark results that must not change
 * by even a rounding step.
 */
#include "engine/dsp/CurveShaper.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr double sectionRate = 192000.0;   // 48 kHz at x4

    // Takes the effect in percent and stores it as a fraction, so 30.0 becomes 0.3. Nothing is
    // clamped here, which lets out-of-range values such as 150 percent reach apply().
    ShaperSettings settings (double pushDb, double effectPercent, double curve, bool clip = false)
    {
        ShaperSettings s;
        s.pushDb = pushDb;
        s.effect = effectPercent / 100.0;
        s.curve = curve;
        s.clip = clip;
        return s;
    }

    /** A shaper prepared at the section rate and seeded with the given settings. */
    CurveShaper seededShaper (const ShaperSettings& s)
    {
        // The first apply() after prepare() takes its values at once instead of ramping to them. A
        // test that wants a ramp therefore calls apply() a second time.
        CurveShaper shaper;
        shaper.prepare (sectionRate);
        shaper.apply (s);
        return shaper;
    }

    /** Wide-range test material: noise up to +-4 plus a few exact values. */
    std::vector<double> material (uint64_t seed)
    {
        auto x = testsignals::uniformNoise (2000, 4.0, seed);
        x.insert (x.end(), { 0.0, -0.0, 1.0, -1.0, 1e-300, -1e300 });
        return x;
    }

    // Amplitude ratio, not power ratio: 6 dB gives about 1.9953, so expected values must use this
    // function and not a rounded 2.
    double decibels (double dB)     { return std::pow (10.0, dB / 20.0); }
}

TEST (CurveShaper, PushZeroIsBitExactUnityWhateverTheOtherControls)
{
    // The curve fades in with the push, so at 0 dB its amount is 0 even with the effect at 100
    // percent. The curve control then has nothing to act on, in either direction.
    const struct { double effect, curve; } cases[] = { { 0.0, 0.0 }, { 30.0, 0.0 }, { 100.0, -50.0 }, { 100.0, 50.0 } };

    for (const auto& c : cases)
    {
        auto shaper = seededShaper (settings (0.0, c.effect, c.curve));
        const auto input = material (11);
        auto left = input, right = input;
        shaper.process (left.data(), right.data(), (int) left.size());

        for (size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_EQ (left[i], input[i]) << "effect " << c.effect << " curve " << c.curve << " at " << i;
            ASSERT_EQ (right[i], input[i]);
        }

        EXPECT_EQ (shaper.getPushCap(), 0.0);
    }
}

// With no effect the amount is 0, and a curve of 35 must leave no trace: 9 dB of push is a plain
// factor of about 2.818. ASSERT_DOUBLE_EQ leaves room for a few units in the last place.
TEST (CurveShaper, EffectZeroIsAPureGain)
{
    auto shaper = seededShaper (settings (9.0, 0.0, 35.0));
    const auto input = material (12);
    auto left = input;
    shaper.process (left.data(), nullptr, (int) left.size());

    for (size_t i = 0; i + 1 < input.size(); ++i)
        ASSERT_DOUBLE_EQ (left[i], input[i] * decibels (9.0)) << i;
}

TEST (CurveShaper, FullEffectAtSixDecibelsIsTanhOfTheDrivenSignal)
{
    // 6 dB is the push at which the curve is fully faded in. With effect 100 and curve 0 the
    // amount and hardness are both 1, so no linear part remains beside the tanh.
    auto shaper = seededShaper (settings (6.0, 100.0, 0.0));
    const auto input = testsignals::uniformNoise (4000, 3.0, 13);
    auto left = input, right = input;
    shaper.process (left.data(), right.data(), (int) left.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto expected = std::tanh (decibels (6.0) * input[i]);
        ASSERT_NEAR (left[i], expected, 1e-15) << i;
        ASSERT_EQ (right[i], left[i]);
    }
}

// The expected amount is the clamped effect times push / 6, held at 1: 30 percent at 3 dB gives
// 0.3 * 0.5 = 0.15. The cap is half the push up to 6 dB, so 3 gives 1.5 while 12 and 20 both give
// 6. Curve -50, 0 and 50 map to hardness 0.5, 1 and 2, and values beyond 50 either way stop at
// those ends.
TEST (CurveShaper, ApplyMapsAndClampsTheControls)
{
    const struct
    {
        double push, effect, curve;
        double drive, amount, hardness, pushCap;
    }
    cases[] = {
        { 3.0, 30.0, 0.0,      decibels (3.0), 0.15, 1.0, 1.5 },     // default effect, half faded in
        { 12.0, 100.0, -50.0,  decibels (12.0), 1.0, 0.5, 6.0 },     // soft knee, cap at 6 dB
        { 12.0, 100.0, 50.0,   decibels (12.0), 1.0, 2.0, 6.0 },
        { 20.0, 150.0, 80.0,   decibels (20.0), 1.0, 2.0, 6.0 },     // effect and curve clamped
        { -6.0, 100.0, -90.0,  1.0, 0.0, 0.5, 0.0 },                 // negative push is no push
    };

    for (const auto& c : cases)
    {
        const auto shaper = seededShaper (settings (c.push, c.effect, c.curve));
        EXPECT_DOUBLE_EQ (shaper.getDrive(), c.drive) << c.push;
        EXPECT_DOUBLE_EQ (shaper.getAmount(), c.amount) << c.push;
        EXPECT_DOUBLE_EQ (shaper.getHardness(), c.hardness) << c.push;
        EXPECT_DOUBLE_EQ (shaper.getPushCap(), c.pushCap) << c.push;
    }
}

TEST (CurveShaper, TransferHasUnitSlopeAndTheStatedAsymptotes)
{
    const struct { double amount, hardness; } cases[] = { { 1.0, 0.5 }, { 1.0, 2.0 }, { 0.15, 1.0 }, { 0.7, 1.3 } };

    for (const auto& c : cases)
    {
        const auto h = 1e-6;
        // Central difference around zero. The curve is odd, so the leading error is the cubic
        // term, about 1.3e-12 at amount 1 and hardness 2, far inside the tolerance.
        const auto slope = (curveTransfer (h, c.amount, c.hardness) - curveTransfer (-h, c.amount, c.hardness)) / (2 * h);
        EXPECT_NEAR (slope, 1.0, 1e-9);

        // For large x only the linear part keeps growing.
        const auto x = 50.0;
        // At x = 50 the tanh has reached 1 to double precision, even at hardness 0.5. What is left
        // after removing the linear part is amount / hardness: for 0.15 and 1.0 the output is 42.5
        // + 0.15 = 42.65.
        EXPECT_NEAR (curveTransfer (x, c.amount, c.hardness) - (1.0 - c.amount) * x, c.amount / c.hardness, 1e-12);
        EXPECT_NEAR (curveTransfer (-x, c.amount, c.hardness) + (1.0 - c.amount) * x, -c.amount / c.hardness, 1e-12);
    }

    // The bare transfer function passes a NaN on. Turning non-finite results into 0 is checked on
    // process() in the next test.
    EXPECT_TRUE (std::isnan (curveTransfer (0.5, std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

TEST (CurveShaper, NonFiniteResultsBecomeZero)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The three settings cover plain unity, the full curve and a half curve with clipping. With
    // the clip on, an infinity must still come out as 0 and not as full scale.
    for (const auto& s : { settings (0.0, 0.0, 0.0), settings (6.0, 100.0, 0.0), settings (6.0, 50.0, 0.0, true) })
    {
        auto shaper = seededShaper (s);
        std::vector<double> left { inf, -inf, nan, 0.25 };
        // Bad values sit at different positions in the two channels. The last pair puts 0.25
        // beside -inf, so a bad sample on the right must not wipe out the good one on the left.
        std::vector<double> right { nan, 0.25, inf, -inf };
        shaper.process (left.data(), right.data(), 4);

        EXPECT_EQ (left[0], 0.0);
        EXPECT_EQ (left[1], 0.0);
        EXPECT_EQ (left[2], 0.0);
        EXPECT_EQ (right[0], 0.0);
        EXPECT_EQ (right[2], 0.0);
        EXPECT_EQ (right[3], 0.0);
        EXPECT_TRUE (std::isfinite (left[3]) && left[3] > 0.0);
    }
}

TEST (CurveShaper, RampsLastTwentyMillisecondsAndRestartFromTheCurrentValues)
{
    // Starts settled at drive 1, amount 0 and hardness 1, the values the first ramp leaves from.
    // 20 ms at 192000 samples per second is 3840 steps, and the clip's 10 ms is 1920.
    auto shaper = seededShaper (settings (0.0, 100.0, 0.0));
    ASSERT_EQ (shaper.getRampLength(), 3840);
    ASSERT_EQ (shaper.getClipRampLength(), 1920);

    const auto length = shaper.getRampLength();
    std::vector<double> buffer ((size_t) length * 2, 0.1);

    // The very first sample already takes one step, so after it the values stand 1/3840 of the way
    // to their targets and not at the start.
    shaper.apply (settings (6.0, 100.0, -50.0));
    shaper.process (buffer.data(), nullptr, 1);
    EXPECT_DOUBLE_EQ (shaper.getDrive(), 1.0 + (decibels (6.0) - 1.0) / length);
    EXPECT_DOUBLE_EQ (shaper.getAmount(), 1.0 / length);
    EXPECT_DOUBLE_EQ (shaper.getHardness(), 1.0 - 0.5 / length);

    // Part-way through, a new target restarts all three ramps from where they are.
    const auto partWay = 1000;
    // One sample has been consumed already, so partWay - 1 more makes 1000 steps. The drive is
    // then about 1 + 0.9953 * 1000 / 3840 = 1.259.
    shaper.process (buffer.data(), nullptr, partWay - 1);
    const auto drive0 = shaper.getDrive(), amount0 = shaper.getAmount(), hardness0 = shaper.getHardness();
    EXPECT_NEAR (drive0, 1.0 + (decibels (6.0) - 1.0) * partWay / length, 1e-12);

    // The new ramp takes the full 3840 steps again, however much of the old one was left. The
    // amount now heads for 0.5, because 3 dB fades the curve in by half.
    shaper.apply (settings (3.0, 100.0, 0.0));
    shaper.process (buffer.data(), nullptr, 1);
    EXPECT_NEAR (shaper.getDrive(), drive0 + (decibels (3.0) - drive0) / length, 1e-15);
    EXPECT_NEAR (shaper.getAmount(), amount0 + (0.5 - amount0) / length, 1e-15);
    EXPECT_NEAR (shaper.getHardness(), hardness0 + (1.0 - hardness0) / length, 1e-15);

    // With the single sample above this makes length - 1 steps. The one still missing is worth
    // about 4e-5 in drive, so the 1e-6 margin tells a finished ramp from an unfinished one.
    shaper.process (buffer.data(), nullptr, length - 2);
    EXPECT_LT (shaper.getDrive(), decibels (3.0) - 1e-6);    // one sample to go

    shaper.process (buffer.data(), nullptr, 1);
    // Exact equality: the last step has to land on the target itself, not on a running sum with
    // its rounding error.
    EXPECT_EQ (shaper.getDrive(), decibels (3.0));
    EXPECT_EQ (shaper.getAmount(), 0.5);
    EXPECT_EQ (shaper.getHardness(), 1.0);

    // Identical settings start nothing; a re-seed takes new values at once.
    shaper.apply (settings (3.0, 100.0, 0.0));
    shaper.process (buffer.data(), nullptr, 1);
    EXPECT_EQ (shaper.getDrive(), decibels (3.0));

    // After reseed() the next apply() jumps as the first one did. Without it, the drive and the
    // clip amount would still be at their old values here, as no sample is processed in between.
    shaper.reseed();
    shaper.apply (settings (12.0, 20.0, 10.0, true));
    EXPECT_EQ (shaper.getDrive(), decibels (12.0));
    EXPECT_EQ (shaper.getClipAmount(), 1.0);
}

TEST (CurveShaper, ClipCrossfadesOverTenMillisecondsEachWay)
{
    auto shaper = seededShaper (settings (0.0, 0.0, 0.0));
    const auto length = shaper.getClipRampLength();     // 10 ms at the section rate

    // At unity drive, a constant 2.0 shows the crossfade directly: 2 - clipAmount.
    std::vector<double> left ((size_t) length + 10, 2.0), right ((size_t) length + 10, -2.0);

    // Ten samples more than the fade, so the buffer also shows the settled state. Sample i has
    // taken i + 1 steps: the first is 2 - 1/1920, and the one at index 1919 is exactly 1.
    shaper.apply (settings (0.0, 0.0, 0.0, true));
    shaper.process (left.data(), right.data(), (int) left.size());

    for (int i = 0; i < length - 1; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], 2.0 - (i + 1.0) / length, 1e-12) << i;
        ASSERT_NEAR (right[(size_t) i], -left[(size_t) i], 1e-15);
    }

    for (size_t i = (size_t) length - 1; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], 1.0);
        ASSERT_EQ (right[i], -1.0);
    }

    // process() overwrote the buffer with its output, so the constant has to be restored before
    // fading back.
    std::fill (left.begin(), left.end(), 2.0);
    shaper.apply (settings (0.0, 0.0, 0.0, false));
    shaper.process (left.data(), nullptr, (int) left.size());

    EXPECT_NEAR (left[0], 1.0 + 1.0 / length, 1e-12);
    // Index 959 is the 960th of 1920 steps, so the output is halfway between the clipped 1 and the
    // plain 2.
    EXPECT_NEAR (left[(size_t) length / 2 - 1], 1.5, 1e-12);
    EXPECT_EQ (left[(size_t) length - 1], 2.0);
    EXPECT_EQ (left.back(), 2.0);
}

TEST (CurveShaper, FullClipHoldsEverySampleWithinFullScale)
{
    // 24 dB is a factor of about 15.8, and at 30 percent effect 0.7 of the signal stays linear, so
    // peaks would pass 20 without the clip. Seeding with the clip on makes it act fully from the
    // first sample.
    auto shaper = seededShaper (settings (24.0, 30.0, -50.0, true));
    auto left = testsignals::uniformNoise (5000, 2.0, 14);
    shaper.process (left.data(), nullptr, (int) left.size());

    for (auto v : left)
        ASSERT_LE (std::abs (v), 1.0);
}

TEST (CurveShaper, OutputDoesNotDependOnHowTheStreamIsCut)
{
    // A drive ramp and a clip fade in progress, with the same settings re-applied per chunk.
    const auto input = testsignals::uniformNoise (20000, 1.5, 15);
    const auto target = settings (9.0, 60.0, 20.0, true);

    auto whole = seededShaper (settings (2.0, 30.0, 0.0));
    // The second apply() sets off the ramps, so the comparison covers 3840 moving samples and then
    // the settled stretch after them.
    whole.apply (target);
    auto expectedLeft = input, expectedRight = input;
    whole.process (expectedLeft.data(), expectedRight.data(), (int) input.size());

    auto chunked = seededShaper (settings (2.0, 30.0, 0.0));
    auto left = input, right = input;
    testsignals::Random random (16);

    for (int start = 0; start < (int) input.size();)
    {
        const auto n = std::min (random.between (1, 700), (int) input.size() - start);
        // The drive ramp spans several chunks, so the same target arrives again while it is
        // running. That must not restart the ramp, or the chunked output would lag behind the
        // whole one.
        chunked.apply (target);
        chunked.process (left.data() + start, right.data() + start, n);
        start += n;
    }

    EXPECT_EQ (left, expectedLeft);
    EXPECT_EQ (right, expectedRight);
}

TEST (CurveShaper, MonoMatchesTheLeftChannelOfStereo)
{
    const auto input = testsignals::uniformNoise (3000, 2.0, 17);
    auto stereo = seededShaper (settings (0.0, 0.0, 0.0));
    auto mono = seededShaper (settings (0.0, 0.0, 0.0));
    stereo.apply (settings (8.0, 70.0, -20.0, true));
    mono.apply (settings (8.0, 70.0, -20.0, true));

    // The right channel gets different noise, so any influence of it on the left would show
    // against the mono run. All 3000 samples lie within the 3840-step drive ramp, while the clip
    // fade ends at 1920.
    auto left = input, right = testsignals::uniformNoise (3000, 2.0, 18), single = input;
    stereo.process (left.data(), right.data(), (int) input.size());
    mono.process (single.data(), nullptr, (int) input.size());

    EXPECT_EQ (single, left);
}

// In the third row the curve of 50 means hardness 2: the driven 0.3 is doubled inside the tanh and
// halved outside, about 0.416, and -3 dB makes it 0.295. In the fourth, 0.5 raised by 9 dB would
// be 1.41 and is held at 1. A gain of -100 dB has to give a true 0, since a factor of 1e-5 would
// miss the 1e-12 tolerance.
TEST (CurveShaper, DisplayLevelFollowsTheStaticChain)
{
    const struct
    {
        double x;
        CurveDisplayParams p;
        double expected;
    }
    cases[] = {
        { 0.5,  { 0.0, 30.0, 0.0, false, 0.0, 0.0, 0.0 },      0.5 },
        { 0.3,  { 6.0, 100.0, 0.0, false, 0.0, 0.0, 0.0 },     std::tanh (0.3 * decibels (6.0)) },
        { 0.3,  { 6.0, 100.0, 50.0, false, 0.0, -3.0, 0.0 },   std::tanh (0.6 * decibels (6.0)) / 2.0 * decibels (-3.0) },
        { 0.5,  { 3.0, 0.0, 0.0, false, 6.0, 0.0, 0.0 },       1.0 },                       // ideal ceiling at 0 dB
        { 0.5,  { 3.0, 0.0, 0.0, true, 6.0, 0.0, 12.0 },       1.0 },                       // clipped before the output gain
        { 0.5,  { 3.0, 0.0, 0.0, true, 6.0, -6.0, 12.0 },      decibels (-6.0) },
        { 0.5,  { 3.0, 0.0, 0.0, false, -100.0, 0.0, 0.0 },    0.0 },                       // -100 dB is silence
        { 0.5,  { 0.0, 0.0, 0.0, false, 0.0, 0.0, -100.0 },    0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (curveDisplayLevel (c.x, c.p), c.expected, 1e-12) << c.x << " " << c.p.pushDb;
}

TEST (CurveShaper, SteadySettingsGiveTheSameSamplesAsPerSampleSettings)
{
    // Between ramps the curve runs with one setting for the whole block; whether a
    // sample goes that way or through the per-sample settings depends on where the
    // host cut the block, so the two must agree to the bit, on every kernel set.
    std::vector<double> x { 0.0, -0.0, 1.0e-310, 0.3, -0.7, 1.2, -3.0, 40.0, 1.0e300, -1.0e300,
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    // 37 noise values bring the total to 49, an odd count, so vectors of two, four or eight lanes
    // all leave a partial one at the end.
    const auto noise = testsignals::uniformNoise (37, 2.5, 5);
    x.insert (x.end(), noise.begin(), noise.end());
    const int n = (int) x.size();

    std::vector<const VectorKernels*> sets { &referenceKernels(), &baselineKernels() };
    // The getter returns null where the set cannot be used, so the test covers whatever the
    // machine offers.
    if (auto* avx2 = avx2Kernels())
        sets.push_back (avx2);
    if (auto* avx512 = avx512Kernels())
        sets.push_back (avx512);

    struct Setting { double drive, amount, hardness, clip; };
    // Inside this test the name hides the settings() helper. The rows mix full, partial and zero
    // curve amounts with the clip off, partly on and fully on.
    const Setting settings[] = { { 2.0, 1.0, 1.0, 0.0 }, { 3.5, 0.4, 1.7, 0.0 }, { 1.5, 0.0, 1.0, 0.0 },
                                 { 2.0, 0.8, 0.6, 1.0 }, { 2.0, 0.0, 1.0, 0.35 }, { 1.0, 0.5, 2.0, 0.6 } };

    for (const auto* k : sets)
        for (const auto& s : settings)
        {
            // Worked out once and given to both kernels, for example 0.4 / 1.7. A separate
            // division on either side could round differently and spoil the bit comparison.
            const auto scale = s.amount / s.hardness;
            std::vector<double> drive ((size_t) n, s.drive), amount ((size_t) n, s.amount), hardness ((size_t) n, s.hardness),
                                tanhScale ((size_t) n, scale), clip ((size_t) n, s.clip);
            auto perSample = x, steady = x;
            k->shapeBlock (perSample.data(), drive.data(), amount.data(), hardness.data(), tanhScale.data(), clip.data(), n);
            k->shapeSteadyBlock (steady.data(), s.drive, s.amount, s.hardness, scale, s.clip, n);

            // Compares bytes because == would accept 0.0 for -0.0 and would reject two identical
            // NaNs.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (std::memcmp (&perSample[(size_t) i], &steady[(size_t) i], sizeof (double)), 0)
                    << k->name << " drive " << s.drive << " amount " << s.amount << " clip " << s.clip << " x " << x[(size_t) i];
        }
}
