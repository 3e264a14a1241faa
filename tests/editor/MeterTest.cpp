// The meter bars' ballistics and the readouts under them, counted in editor
// ticks, as tables of reading sequences.

#include "EditorFixture.h"
#include "editor/MeterBar.h"
#include "editor/MeterReadouts.h"

#include <cmath>
#include <vector>

namespace
{
    // Appends `times` copies of `value` to `before`, so repeat (-100, 4, { -10 }) is one reading
    // of -10 followed by four of -100. `before` is taken by value, so the caller's list stays as
    // it was.
    std::vector<float> repeat (float value, int times, std::vector<float> before = {})
    {
        before.insert (before.end(), (size_t) times, value);
        return before;
    }

    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }
}

TEST_F (EditorTest, MeterBarBallistics)
{
    // One reading is one tick, and the expected figures are those after the last reading. In
    // "linear fall" the level drops 4 x 1.5 from -10 to -16 and the hold counts from 30 to 26. In
    // "then falling" 30 of the 32 ticks use up the hold and the last two take the peak to -12.
    // Silence leaves the level at -100, not at the bar's minimum of -60, and does not count the
    // hold down.
    struct Case
    {
        const char* what;
        float minDb, maxDb;
        std::vector<float> readings;
        float level, peak;
        int peakTicks;
        bool over;
    };

    // True-peak bars (-60 ... 6): 1.5 dB per tick down, the peak 1 dB per tick
    // after 30 held ticks. The loudness bar (0 ... 12): 12/44 and 12/66 LU.
    const Case cases[] = {
        { "instant rise", -60, 6, { -10 }, -10, -10, 30, false },
        { "linear fall", -60, 6, repeat (-100, 4, { -10 }), -16, -10, 26, false },
        { "held 30 ticks", -60, 6, repeat (-100, 30, { -10 }), -55, -10, 0, false },
        { "then falling", -60, 6, repeat (-100, 32, { -10 }), -58, -12, 0, false },
        { "a lower reading leaves the peak", -60, 6, { -3, -20 }, -4.5f, -3, 29, false },
        { "a new high restarts the hold", -60, 6, { -10, -100, -100, -5 }, -5, -5, 30, false },
        { "silence rests at the floor", -60, 6, repeat (-100, 40), -100, -100, 30, false },
        { "over 0 dBTP", -60, 6, { 0.5f }, 0.5f, 0.5f, 30, true },
        { "exactly 0 is not over", -60, 6, { 0.0f }, 0.0f, 0.0f, 30, false },
        { "the over state ends with the fall", -60, 6, { 0.5f, -100 }, -1.0f, 0.5f, 29, false },
        { "loudness bar", 0, 12, repeat (0, 3, { 6 }), 6 - 3 * 12 / 44.0f, 6, 27, false },
        { "loudness bar never turns red", 0, 12, { 11 }, 11, 11, 30, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs a new bar, because level, peak and hold carry over from one reading to
        // the next.
        MeterBar bar ("X", ColourRoles::acento, c.minDb, c.maxDb);

        for (float x : c.readings)
            bar.setLevel (x);

        EXPECT_NEAR (bar.getLevel(), c.level, 1e-4);
        EXPECT_NEAR (bar.getPeak(), c.peak, 1e-4);
        EXPECT_EQ (bar.getPeakTicks(), c.peakTicks);
        // The over state follows the level, not the held peak: after 0.5 and one tick of fall it
        // is off while the peak still stands at 0.5.
        EXPECT_EQ (bar.isOverZero(), c.over);
    }
}

TEST_F (EditorTest, MeterBarTurnsToTheAlertColourAboveZero)
{
    // 28 x 228 like the OUT meter: the track is x 8..20, y 18..226.
    MeterBar bar ("OUT", ColourRoles::destacado, -60.0f, 6.0f);
    bar.setSize (28, 228);

    // The 66 dB of range share 208 pixels, so -3 dB fills from about y 46 down and the pixel
    // sampled at y 100 lies well inside the fill.
    bar.setLevel (-3.0f);
    EXPECT_EQ (render (bar).getPixelAt (14, 100), juce::Colour (currentColour (ColourRoles::destacado)));

    bar.setLevel (0.5f);
    const auto image = render (bar);
    // This pixel had the normal colour at -3 dB, so the alert has to recolour the part of the fill
    // below zero too.
    EXPECT_EQ (image.getPixelAt (14, 100), juce::Colour (currentAlertColour()));
    EXPECT_EQ (image.getPixelAt (14, 40), juce::Colour (currentAlertColour())); // above the zero mark (y 36.9)
}

TEST (MeterReadouts, HeldPeakHoldsTwoSecondsThenFallsToMinusInfinity)
{
    MeterReadouts r;
    EXPECT_EQ (r.peakText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e dBTP")));

    r.holdPeak (-3.0f);
    for (int i = 0; i < 60; ++i)
        r.holdPeak (-100.0f);

    // The literal is split after the minus sign because a hex escape takes in every hex digit that
    // follows, and the 3 would become part of it.
    EXPECT_EQ (r.peakText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92" "3.0 dBTP")));

    // The loop used up the 60 ticks of hold, so this call is the first to fall, by 0.5 dB.
    r.holdPeak (-100.0f);
    EXPECT_FLOAT_EQ (r.peakHoldDb, -3.5f);

    // -3 - 0.5 k <= -99 at k = 192: "−∞" from then on, and never below -100.
    for (int k = 2; k < 192; ++k)
        r.holdPeak (-100.0f);
    EXPECT_FLOAT_EQ (r.peakHoldDb, -98.5f);
    r.holdPeak (-100.0f);
    EXPECT_EQ (r.peakText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e dBTP")));

    for (int k = 0; k < 10; ++k)
        r.holdPeak (-100.0f);
    EXPECT_FLOAT_EQ (r.peakHoldDb, -100.0f);

    r.holdPeak (-1.25f); // a new high takes over at once
    EXPECT_FLOAT_EQ (r.peakHoldDb, -1.25f);
    EXPECT_EQ (r.peakHoldTicks, 60);
}

TEST (MeterReadouts, OverCeilingWarning)
{
    // The case of -0.95 against -1 depends on how the margin is computed: in floats -0.95f - -1.0f
    // comes out slightly above 0.05, so testing the difference rather than comparing the peak with
    // ceiling + 0.05f would report it as over.
    struct Case
    {
        float peak, ceiling;
        bool over;
    };

    // More than 0.05 dB over the ceiling.
    const Case cases[] = {
        { -0.8f, -1.0f, true }, { -0.96f, -1.0f, false }, { -0.95f, -1.0f, false },
        { 0.5f, 0.0f, true }, { -100.0f, -12.0f, false }, { -11.9f, -12.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.peak) + " at " + juce::String (c.ceiling));
        MeterReadouts r;
        r.checkCeiling (c.peak, c.ceiling);
        EXPECT_EQ (r.isOver(), c.over);
    }

    // The warning lasts 60 ticks after the last peak over.
    MeterReadouts r;
    r.checkCeiling (-0.8f, -1.0f);
    for (int i = 0; i < 59; ++i)
        r.checkCeiling (-100.0f, -1.0f);
    EXPECT_TRUE (r.isOver());
    r.checkCeiling (-100.0f, -1.0f);
    EXPECT_FALSE (r.isOver());
}

TEST (MeterReadouts, LoudnessSmoothingAndTexts)
{
    MeterReadouts r;
    EXPECT_EQ (r.loudnessText(), "0.0 LU");

    for (int n = 1; n <= 25; ++n)
    {
        r.smoothLoudness (6.0f);
        // Each call covers 15% of the remaining distance. Starting from 0, the 25th call leaves
        // 1.7% of the 6 LU, which gives the 5.9 expected below.
        EXPECT_NEAR (r.luDisplay, 6.0 * (1.0 - std::pow (0.85, n)), 1e-4) << n;
    }

    EXPECT_EQ (r.loudnessText(), "+5.9 LU");

    for (int n = 0; n < 200; ++n)
        r.smoothLoudness (-2.0f);
    EXPECT_EQ (r.loudnessText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92" "2.0 LU")));

    struct Latency
    {
        int samples;
        double rate;
        const char* text;
    };

    // 643 samples at 48000 Hz are 13.396 ms, shown as 13.4. A rate of zero or less is treated as
    // 48000, so it gives the same text instead of a division by zero.
    const Latency latencies[] = {
        { 643, 48000.0, "13.4 ms" }, { 597, 44100.0, "13.5 ms" }, { 2371, 192000.0, "12.3 ms" },
        { 643, 0.0, "13.4 ms" },      { 643, -1.0, "13.4 ms" },    { 0, 48000.0, "0.0 ms" },
    };

    for (const auto& l : latencies)
        EXPECT_EQ (MeterReadouts::latencyText (l.samples, l.rate), l.text) << l.samples << " at " << l.rate;
}
