// The mixer panel that REAPER embeds, driven through its message entry with a
// fake bitmap and a fake host application, on a real processor.
// To redraw the reference pictures after a deliberate change:
//   PELK_UPDATE_PICTURES=1 build/tests/pelk_host_tests --gtest_filter='EmbedPictures.*'
// and look at every changed picture before committing it.

#include "ReaperFakes.h"

#include "ui/PelkLookAndFeel.h"
#include "shell/PelkAudioProcessor.h"
#include "host/ReaperEmbed.h"
#include "persistence/Settings.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"

#include <gtest/gtest.h>

#include "tests/support/Pictures.h"

#include <cstdlib>
#include <functional>

namespace
{
    using R = juce::Rectangle<float>;
    // The answer to a mouse message that the panel has acted on; a message it leaves alone gets 0.
    constexpr intptr_t handled = ReaperEmbed::handledAndRedraw;
    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

    // Milliseconds. The panel's clock is set to a plain function, so the time it returns has to
    // live outside the fixture, and SetUp puts it back for each test.
    double fakeNow = 1000.0;
    double fakeClock() { return fakeNow; }

    intptr_t toParm (const void* p) { return reinterpret_cast<intptr_t> (p); }

    // Gives each test a fresh processor with its mixer panel and sends messages through
    // embed_message, the entry that a host calls. Settings, theme and modifier keys are shared by
    // the whole process and are therefore reset around the tests.
    class EmbedTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            useKnownFonts();
            // Theme and language outlive the fixture: without these two lines, a test would start
            // with whatever the one before it had chosen.
            selectBuiltInTheme (0);
            interfaceSettings().setEnglish (true);
            juce::ModifierKeys::currentModifiers = {};
            fakeNow = 1000.0;
            // From here on time moves only when a test changes fakeNow, so holds and falls can be
            // checked to the millisecond without waiting.
            embed.clock = &fakeClock;
        }

        void TearDown() override { juce::ModifierKeys::currentModifiers = {}; }

        intptr_t send (int msg, intptr_t parm2 = 0, intptr_t parm3 = 0)
        {
            return embed.embeddedUI.embed_message (msg, parm2, parm3);
        }

        // A paint carries the bitmap in the second parameter and the DrawInfo in the third. The
        // size in the info is taken from the bitmap, so the two agree in every test that uses this
        // helper.
        intptr_t paint (fakes::Bitmap& bitmap, int flags = 0)
        {
            reaper::DrawInfo info;
            info.width = bitmap.width;
            info.height = bitmap.height;
            info.flags = flags;
            return send (reaper::wmPaint, toParm (&bitmap), toParm (&info));
        }

        // Mouse messages carry no bitmap, only the DrawInfo. Its size stays 240 by 64 whatever was
        // painted last, and the position is rounded to whole pixels.
        intptr_t mouse (int msg, float x, float y, int wheel = 0)
        {
            reaper::DrawInfo info;
            info.width = 240;
            info.height = 64;
            info.mouse_x = juce::roundToInt (x);
            info.mouse_y = juce::roundToInt (y);
            info.mousewheel_amt = wheel;
            return send (msg, 0, toParm (&info));
        }

        void setPushDb (float db) { push.setValueNotifyingHost (push.convertTo0to1 (db)); }
        float pushDb() const { return push.convertFrom0to1 (push.getValue()); }

        // Must stay above the two references below: members are initialised in the order of
        // declaration, and both are taken from this processor.
        PelkAudioProcessor processor;
        // The cast is unchecked, so it relies on the processor's mixer panel really being a
        // ReaperEmbed.
        ReaperEmbed& embed = static_cast<ReaperEmbed&> (processor.getMixerPanel());
        juce::RangedAudioParameter& push = *processor.parameters.getParameter ("empuje");
    };

    // Compares with a tolerance, because sizes such as 56.8 have no exact float value. An expected
    // {} stands for a rectangle of zeros, which is how the table below describes an element that
    // is not shown.
    void expectNear (R actual, R expected, const char* what)
    {
        const bool near = std::abs (actual.getX() - expected.getX()) < 1e-3f && std::abs (actual.getY() - expected.getY()) < 1e-3f
                       && std::abs (actual.getWidth() - expected.getWidth()) < 1e-3f
                       && std::abs (actual.getHeight() - expected.getHeight()) < 1e-3f;
        EXPECT_TRUE (near) << what << ": " << actual.toString() << " instead of " << expected.toString();
    }

    // The wide design size: knob (4, 3, 58, 58), centre (33, 32).
    constexpr float knobX = 33.0f, knobY = 32.0f;
}

//==============================================================================
TEST (EmbedLayout, AreasFollowTheSizeGiven)
{
    // In the cases below, mode 0 is the strip, 1 the wide and 2 the tall arrangement.
    struct Case
    {
        R area;
        int mode;
        float magnification;
        R knob, pushValue, reductionBar, reductionValue, gainValue;
    };

    // The wide rows can be recomputed by hand. At 240 by 64 the knob is 64 - 6 = 58 across, the
    // push value starts at 4 + 58 + 6 = 68, the reduction at 68 + 62 + 8 = 138, and it is 240 - 4
    // - 138 = 98 wide. At 240 by 76 the same sums give 70, 80, 150 and 86.
    const Case cases[] = {
        // Strip: 39 high; with room for the reduction column.
        { { 0, 0, 300, 39 }, 0, 1, { 3, 2, 35, 35 }, { 43, 19.5f, 44, 18.5f }, { 95, 8.75f, 156, 4 }, { 253, 0, 44, 19.5f }, { 93, 19.5f, 204, 18.5f } },
        // 40 high is no longer a strip.
        { { 0, 0, 300, 40 }, 1, 1, { 4, 3, 34, 34 }, { 44, 18, 62, 17 }, { 114, 17, 182, 5 }, { 114, 24, 182, 13 }, { 114, 24, 182, 13 } },
        // The wide design size, unmagnified: the gain shares the reduction's line.
        { { 0, 0, 240, 64 }, 1, 1, { 4, 3, 58, 58 }, { 68, 30, 62, 17 }, { 138, 28, 98, 5 }, { 138, 35, 98, 15 }, { 138, 35, 98, 15 } },
        // Tall enough for the gain's own caption and a full line under it.
        { { 0, 0, 240, 76 }, 1, 1, { 4, 3, 70, 70 }, { 80, 36, 62, 17 }, { 150, 17, 86, 5 }, { 150, 24, 86, 15 }, { 150, 55, 86, 18 } },
        // Tall, large knob, every element.
        { { 0, 0, 110, 200 }, 2, 1, { 11, 18, 88, 88 }, { 4, 106, 102, 16 }, { 7, 144, 96, 5 }, { 4, 151, 102, 14 }, { 4, 180, 102, 16 } },
        // Small tall: no reduction, gain under the push value.
        { { 0, 0, 60, 80 }, 2, 1, { 12, 15, 36, 36 }, { 4, 51, 52, 13 }, {}, {}, { 4, 64, 52, 12 } },
        // Wide with 40..120 pixels right of the knob: reduction and gain share one rectangle.
        { { 0, 0, 150, 64 }, 1, 1, { 4, 3.6f, 56.8f, 56.8f }, { 66.8f, 19, 79.2f, 17 }, { 66.8f, 40, 79.2f, 5 }, { 66.8f, 47, 79.2f, 11 }, { 66.8f, 47, 79.2f, 11 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        const auto l = EmbedLayout::compute (c.area);
        EXPECT_EQ (l.mode, c.mode);
        EXPECT_FLOAT_EQ (l.magnification, c.magnification);
        expectNear (l.knob, c.knob, "knob");
        expectNear (l.pushValue, c.pushValue, "pushValue");
        expectNear (l.reductionBar, c.reductionBar, "reductionBar");
        expectNear (l.reductionValue, c.reductionValue, "reductionValue");
        expectNear (l.gainValue, c.gainValue, "gainValue");
    }

    // Shared means that reductionValue and gainValue are the same rectangle, as in the rows for
    // these two sizes above; at 76 high they are separate.
    EXPECT_TRUE (EmbedLayout::compute ({ 0, 0, 150, 64 }).sharedReadout());
    EXPECT_TRUE (EmbedLayout::compute ({ 0, 0, 240, 64 }).sharedReadout());
    EXPECT_FALSE (EmbedLayout::compute ({ 0, 0, 240, 76 }).sharedReadout());
    EXPECT_TRUE (EmbedLayout::compute ({ 0, 0, 110, 200 }).largeKnob);
    EXPECT_TRUE (EmbedLayout::compute ({ 0, 0, 60, 80 }).compactTall);
}

TEST (EmbedLayout, LargerPanelsAreMagnifiedCopiesOfTheDesign)
{
    const auto design = EmbedLayout::compute ({ 0, 0, 240, 64 });

    for (const R origin : { R { 0, 0, 480, 128 }, R { 10, 20, 480, 128 } })
    {
        const auto big = EmbedLayout::compute (origin);
        EXPECT_FLOAT_EQ (big.magnification, 2.0f);
        EXPECT_EQ (big.mode, 1);

        // The scaling comes first and the panel's position is added unscaled: the knob (4, 3, 58,
        // 58) in a panel at (10, 20) becomes (18, 26, 116, 116).
        const auto expected = [&] (R r) { return (r * 2.0f) + origin.getPosition(); };
        EXPECT_EQ (big.knob, expected (design.knob));
        EXPECT_EQ (big.pushCaption, expected (design.pushCaption));
        EXPECT_EQ (big.reductionBar, expected (design.reductionBar));
        EXPECT_EQ (big.gainValue, expected (design.gainValue));
        EXPECT_EQ (big.largeKnob, design.largeKnob);
    }

    // A tall panel is designed 110 wide.
    const auto tall = EmbedLayout::compute ({ 0, 0, 220, 400 });
    EXPECT_FLOAT_EQ (tall.magnification, 2.0f);
    EXPECT_EQ (tall.knob, EmbedLayout::compute ({ 0, 0, 110, 200 }).knob * 2.0f);
}

//==============================================================================
TEST_F (EmbedTest, AnswersOnlyItsOwnInterface)
{
    void* obj = reinterpret_cast<void*> (1);
    EXPECT_EQ (processor.queryIEditController (reaper::embedInterfaceId, &obj), Steinberg::kResultOk);
    ASSERT_EQ (obj, static_cast<reaper::IReaperUIEmbedInterface*> (&embed.embeddedUI));
    // One reference is the panel's own and one was handed out by the query. The second query below
    // makes it three, so the two releases return 2 and 1.
    EXPECT_EQ (embed.embeddedUI.refCount.load(), 2u);

    auto* ui = static_cast<reaper::IReaperUIEmbedInterface*> (obj);
    void* again = nullptr;
    EXPECT_EQ (ui->queryInterface (reaper::embedInterfaceId, &again), Steinberg::kResultOk);
    EXPECT_EQ (again, obj);
    EXPECT_EQ (ui->release(), 2u);
    EXPECT_EQ (ui->release(), 1u);

    // Even FUnknown is refused. The pointer is set to 1 before each query to show that a refusal
    // clears it rather than leaving it as it was.
    for (auto* id : { reaper::hostApplicationId, reinterpret_cast<const char*> (Steinberg::FUnknown_iid) })
    {
        obj = reinterpret_cast<void*> (1);
        EXPECT_EQ (processor.queryIEditController (id, &obj), Steinberg::kNoInterface);
        EXPECT_EQ (obj, nullptr);
        obj = reinterpret_cast<void*> (1);
        EXPECT_EQ (ui->queryInterface (id, &obj), Steinberg::kNoInterface);
        EXPECT_EQ (obj, nullptr);
    }
}

TEST_F (EmbedTest, SimpleMessages)
{
    EXPECT_EQ (send (reaper::wmIsSupported), 1);
    EXPECT_EQ (send (123), 0);
    EXPECT_EQ (send (516 /* right button */), 0);

    reaper::SizeHints hints;
    // The reserved fields get a known value so that the sum below can show that the panel leaves
    // them as they were.
    hints._res1 = hints._res2 = hints._res3 = hints._res4 = 77;
    EXPECT_EQ (send (reaper::wmGetMinMaxInfo, 0, toParm (&hints)), 1);
    // Aspects are 16.16 fixed point: 0x30000 is 3.0 and 0x8000 is 0.5.
    EXPECT_EQ (hints.preferred_aspect, 0x30000);
    EXPECT_EQ (hints.minimum_aspect, 0x8000);
    EXPECT_EQ (hints.min_width, 40);
    EXPECT_EQ (hints.min_height, 20);
    EXPECT_EQ (hints.max_width, 400);
    EXPECT_EQ (hints.max_height, 200);
    EXPECT_EQ (hints._res1 + hints._res2 + hints._res3 + hints._res4, 4 * 77);
    EXPECT_EQ (send (reaper::wmGetMinMaxInfo, 0, 0), 0);

    // The mouse messages by their Windows numbers (move, button down, button up, double-click,
    // wheel), each without a DrawInfo: the panel has to answer 0 instead of reading through the
    // null pointer.
    for (int msg : { 512, 513, 514, 515, 522 })
        EXPECT_EQ (send (msg, 0, 0), 0) << msg;
}

TEST_F (EmbedTest, ViewsAreCountedOnTheProcessor)
{
    {
        // A processor of its own, so that the counts start at zero whatever the fixture's panel
        // does.
        PelkAudioProcessor p;
        auto& e = static_cast<ReaperEmbed&> (p.getMixerPanel());
        e.handleMessage (reaper::wmCreate, 0, 0);
        e.handleMessage (reaper::wmCreate, 0, 0);
        EXPECT_EQ (p.feeds.embedViewCount.load(), 2);
        e.handleMessage (reaper::wmDestroy, 0, 0);
        e.handleMessage (reaper::wmDestroy, 0, 0);
        e.handleMessage (reaper::wmDestroy, 0, 0); // one too many changes nothing
        EXPECT_EQ (p.feeds.embedViewCount.load(), 0);
        EXPECT_EQ (e.getOpenViewCount(), 0);
    }

    // Views still open when a panel goes are taken off the processor's count,
    // and only those.
    send (reaper::wmCreate);
    // A second panel on the same feeds adds to the same count: one view of the fixture's panel and
    // two of this one make 3. Its destructor must take off its own two and leave the 1.
    auto second = std::make_unique<ReaperEmbed> (processor.feeds, *processor.parameters.getParameter (ParamIDs::empuje), interfaceSettings());
    second->handleMessage (reaper::wmCreate, 0, 0);
    second->handleMessage (reaper::wmCreate, 0, 0);
    EXPECT_EQ (processor.feeds.embedViewCount.load(), 3);
    second.reset();
    EXPECT_EQ (processor.feeds.embedViewCount.load(), 1);
}

//==============================================================================
TEST_F (EmbedTest, PaintCopiesThePictureInTheBitmapsRowOrder)
{
    // Rows are 250 pixels apart for a width of 240, which leaves 10 pixels of padding per row to
    // check.
    fakes::Bitmap topDown (240, 64, false, 0, 250), bottomUp (240, 64, true, 0, 250);
    EXPECT_EQ (paint (topDown), 1);
    EXPECT_EQ (paint (bottomUp), 1);

    // Counts the changes of colour from one pixel to the next. Two blank pictures would also match
    // each other, but a single flat colour counts at most once.
    int differentColours = 0;
    uint32_t previous = 0;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 240; ++x)
        {
            ASSERT_EQ (topDown.at (x, y), bottomUp.at (x, y)) << x << ", " << y;
            differentColours += topDown.at (x, y) != previous ? 1 : 0;
            previous = topDown.at (x, y);
        }

    EXPECT_GT (differentColours, 200);

    // Background in the framework's ARGB pixel layout, copied unchanged.
    EXPECT_EQ (topDown.at (66, 60), (uint32_t) currentColour (ColourRoles::fondo));
    EXPECT_NE (topDown.at (120, 0), (uint32_t) currentColour (ColourRoles::fondo));
    // Row padding is left alone, and the top row of the picture is the bitmap's last row when bottom-up.
    EXPECT_EQ (topDown.pixels[245], fakes::Bitmap::sentinel);
    // Row 63 starts at 63 * 250 = 15750, so this compares stored pixel 15816 with pixel 66 of the
    // first row.
    EXPECT_EQ (bottomUp.pixels[(size_t) (63 * 250 + 66)], topDown.pixels[66]);
}

TEST_F (EmbedTest, PaintRefusesWhatItCannotDrawInto)
{
    // The last one still claims 100 by 30 but has no pixels behind it, so checking the size alone
    // would not be enough to refuse it.
    fakes::Bitmap good (100, 30), noWidth (0, 30), noHeight (100, 0), noPixels (100, 30);
    noPixels.pixels.clear();
    reaper::DrawInfo info;

    EXPECT_EQ (send (reaper::wmPaint, 0, toParm (&info)), 0);
    EXPECT_EQ (send (reaper::wmPaint, toParm (&good), 0), 0);
    EXPECT_EQ (paint (noWidth), 0);
    EXPECT_EQ (paint (noHeight), 0);
    EXPECT_EQ (paint (noPixels), 0);
    // The paint that came without a DrawInfo must not have touched the bitmap either.
    EXPECT_EQ (good.pixels[0], fakes::Bitmap::sentinel);
}

TEST_F (EmbedTest, AdvisoryScaleShrinksTheLogicalArea)
{
    // An advisory scale of 256 means 1, so 512 halves 200 by 60 to 100 by 30, while 0 gives no
    // scale. 255 is just below 1 and is treated as 1.
    fakes::Bitmap scaled (200, 60, false, 512), plain (200, 60, false, 0), belowOne (200, 60, false, 255);

    ASSERT_EQ (paint (scaled), 1);
    EXPECT_EQ (embed.getLogicalBounds(), (R { 0, 0, 100, 30 }));
    // 30 logical pixels make a strip, where the 60 physical ones would have made a wide panel: the
    // layout follows the logical size.
    EXPECT_EQ (EmbedLayout::compute (embed.getLogicalBounds()).mode, 0);

    // A pointer in physical pixels lands on the strip's knob (3..29 logical).
    EXPECT_EQ (mouse (reaper::wmLButtonDown, 2 * 28.0f, 2 * 15.0f), handled);
    EXPECT_TRUE (embed.isDragging());
    mouse (reaper::wmLButtonUp, 56, 30);

    ASSERT_EQ (paint (plain), 1);
    EXPECT_EQ (embed.getLogicalBounds(), (R { 0, 0, 200, 60 }));
    ASSERT_EQ (paint (belowOne), 1); // never drawn larger than the bitmap
    EXPECT_EQ (embed.getLogicalBounds(), (R { 0, 0, 200, 60 }));
}

TEST_F (EmbedTest, OptionalRepaintsDrawOnlyWhatChanged)
{
    fakes::Bitmap bitmap (240, 64);
    ASSERT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 1); // first frame
    // Wiped so that a paint which is declined can be told from one that draws the same picture
    // again.
    std::fill (bitmap.pixels.begin(), bitmap.pixels.end(), fakes::Bitmap::sentinel);

    // Well past the 15 ms between two readings of the feeds, so the panel declines because nothing
    // has changed and not because it has not looked yet.
    fakeNow += 100;
    EXPECT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 0);
    EXPECT_EQ (bitmap.pixels[0], fakes::Bitmap::sentinel);

    EXPECT_EQ (paint (bitmap), 1); // the host insists
    EXPECT_NE (bitmap.pixels[0], fakes::Bitmap::sentinel);

    // The changes build on each other, and the 2 dB of reduction is chosen to fit the timing. It
    // is held for 300 ms, through the paints of the loudness change, and has fallen by 2 dB to
    // zero 400 ms after it was read, at the first paint of the theme change. A larger value would
    // still be falling at the next paint, which has to be declined.
    const std::function<void()> changes[] = {
        [&] { setPushDb (3.0f); },
        [&] { processor.feeds.gainReductionDb = 2.0f; },
        [&] { processor.feeds.loudnessGainLu = 1.5f; },
        [&] { interfaceSettings().themeChanged(); },
        [&] { interfaceSettings().setEnglish (false); },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        changes[i]();
        fakeNow += 100;
        EXPECT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 1) << "change " << i;
        fakeNow += 100;
        EXPECT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 0) << "change " << i;
    }

    // One pixel wider: a new size is drawn even when the host leaves the choice to the panel and
    // no value has moved.
    fakes::Bitmap other (241, 64);
    EXPECT_EQ (paint (other, reaper::drawInfoFlagPaintOptional), 1);
}

TEST_F (EmbedTest, AThemeOrLanguageChosenElsewhereIsDrawnAtTheNextOptionalPaint)
{
    // Nothing else moves here: only what the settings tell the panel redraws it.
    fakes::Bitmap bitmap (240, 64);
    ASSERT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 1);

    struct Case { const char* what; std::function<void()> change; juce::uint32 background; };
    const Case cases[] = {
        { "a palette", [] { selectBuiltInTheme (5); }, builtInPalettes[5].colours[ColourRoles::fondo] },
        { "Spanish", [] { interfaceSettings().setEnglish (false); }, builtInPalettes[5].colours[ColourRoles::fondo] },
        { "another palette", [] { selectBuiltInTheme (2); }, builtInPalettes[2].colours[ColourRoles::fondo] },
    };

    for (const auto& c : cases)
    {
        fakeNow += 100;
        // Declined before each change, so the paint that follows can only be due to that change.
        EXPECT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 0) << c.what;

        c.change();
        fakeNow += 100;
        EXPECT_EQ (paint (bitmap, reaper::drawInfoFlagPaintOptional), 1) << c.what;
        // Row 32, column 2 lies left of the knob, which starts at 4, so it shows plain background.
        // The alpha byte is filled in so that only the colour is compared.
        EXPECT_EQ (bitmap.pixels[(size_t) (bitmap.width * 32 + 2)] | 0xff000000u, c.background) << c.what;
    }
}

//==============================================================================
TEST_F (EmbedTest, ReductionHoldsThenFalls)
{
    struct Step
    {
        double atMs;
        float feed; // written before the read, < 0: nothing written
        float shown;
    };

    // The 9 dB read at 1015 is held for 300 ms and then falls by 0.02 dB per millisecond: 9 - 2 =
    // 7 at 1415 and 5 at 1515. At 1715 the fall alone would give 1, so the feed's 2 wins, and 15
    // ms later 2 - 0.3 = 1.7.
    const Step steps[] = {
        { 1000, 6.0f, 6.0f },
        { 1010, 9.0f, 6.0f }, // within 15 ms: not read yet
        { 1015, -1, 9.0f },   // now it is, and the hold restarts
        { 1100, 0.0f, 9.0f },
        { 1315, 0.0f, 9.0f }, // the hold ends after 1315
        { 1415, 0.0f, 7.0f }, // 100 ms at 20 dB/s
        { 1515, 1.0f, 5.0f },
        { 1715, 2.0f, 2.0f }, // never under the feed
        { 1730, 0.0f, 1.7f }, // a level reached while falling is not held
    };

    for (const auto& s : steps)
    {
        fakeNow = s.atMs;
        if (s.feed >= 0.0f)
            processor.feeds.gainReductionDb = s.feed;
        EXPECT_NEAR (embed.sampleFeeds().reductionDb, s.shown, 1e-4) << "at " << s.atMs;
    }

    EXPECT_EQ (processor.feeds.gainReductionDb.load(), 0.0f); // each peak is taken once
    // Unlike the reduction, the loudness gain is only read and not taken: the value is still in
    // the feed afterwards.
    processor.feeds.loudnessGainLu = -2.5f;
    fakeNow = 2000;
    EXPECT_EQ (embed.sampleFeeds().gainLu, -2.5f);
    EXPECT_EQ (processor.feeds.loudnessGainLu.load(), -2.5f);
}

TEST_F (EmbedTest, ReductionTextAndBar)
{
    EXPECT_EQ (ReaperEmbed::reductionText (0.0f), "0.0 dB");
    // The sign depends on the rounded number, so 0.04 does not come out as "-0.0 dB".
    EXPECT_EQ (ReaperEmbed::reductionText (0.04f), "0.0 dB");
    EXPECT_EQ (ReaperEmbed::reductionText (3.26f), "-3.3 dB");
    EXPECT_EQ (ReaperEmbed::reductionText (14.0f), "-14.0 dB");

    // The bar (138, 28, 98, 5) fills from the right, 12 dB being full scale,
    // never less than its height.
    const auto accent = roleColour (ColourRoles::acento);
    // The sum of the differences in red, green and blue. A pixel counts as filled when it is
    // nearer to the accent than to the empty track, which also settles blended pixels at the edge.
    const auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    // Feeds one reduction, lets the panel read it 100 ms later and draws into an image of its own.
    // It returns how many pixels of row 30 are filled and where the fill starts.
    auto filled = [&] (float reduction) {
        processor.feeds.gainReductionDb = reduction;
        fakeNow += 100;
        embed.sampleFeeds();
        juce::Image image (juce::Image::ARGB, 240, 64, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        embed.drawPanel (g, { 0, 0, 240, 64 });

        int count = 0, leftmost = 240;
        const auto track = image.getPixelAt (138, 30);

        for (int x = 139; x < 236; ++x)
            if (distance (image.getPixelAt (x, 30), accent) < distance (image.getPixelAt (x, 30), track))
                count++, leftmost = std::min (leftmost, x);

        return std::pair { count, leftmost };
    };

    // 98 * 3.26 / 12 is about 26.6 pixels, so the fill starts near 236 - 26.6 = 209.4.
    const auto [third, thirdLeft] = filled (3.26f);
    EXPECT_NEAR (third, 98 * 3.26 / 12, 1.5);
    EXPECT_NEAR (thirdLeft, 236 - 98 * 3.26 / 12, 1.5);

    // 3.26 dB needs 300 ms of hold and 163 ms of fall. Without this wait the old peak would hide
    // the smaller value fed next.
    fakeNow += 1000; // past the hold and the fall
    // 0.1 dB alone would be less than one pixel; the bar's height of 5 sets the minimum.
    EXPECT_NEAR (filled (0.1f).first, 5, 1.5);
    fakeNow += 1000;
    // 97 is the most the loop can count, from 139 to 235, so 30 dB shows a full bar and not one
    // that runs over.
    EXPECT_NEAR (filled (30.0f).first, 97, 1.5);
}

//==============================================================================
TEST_F (EmbedTest, DraggingTheKnob)
{
    fakes::Bitmap bitmap (240, 64);
    // Sets the panel's area to 240 by 64, the size for which knobX and knobY are the centre of the
    // knob.
    paint (bitmap);
    fakes::Gestures gestures (push);

    EXPECT_EQ (mouse (reaper::wmMouseMove, knobX, knobY), 0); // not dragging
    EXPECT_EQ (mouse (reaper::wmLButtonDown, knobX, knobY), handled);
    EXPECT_TRUE (gestures.open());
    EXPECT_EQ (mouse (reaper::wmMouseMove, knobX, knobY - 100), handled);
    // Without shift 200 pixels span the range, so 100 pixels up from 0 is one half.
    EXPECT_NEAR (push.getValue(), 0.5f, 1e-3f);
    mouse (reaper::wmMouseMove, knobX, knobY - 400); // clamped
    EXPECT_FLOAT_EQ (push.getValue(), 1.0f);
    mouse (reaper::wmMouseMove, knobX, knobY + 20);
    EXPECT_NEAR (push.getValue(), 0.0f, 1e-3f);
    EXPECT_EQ (mouse (reaper::wmLButtonUp, knobX, knobY), handled);
    // The drag ended with the first release, so a second one is not the panel's and must not end
    // another gesture.
    EXPECT_EQ (mouse (reaper::wmLButtonUp, knobX, knobY), 0);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Fine: 2000 pixels span the range.
    juce::ModifierKeys::currentModifiers = shift;
    mouse (reaper::wmLButtonDown, knobX, knobY);
    mouse (reaper::wmMouseMove, knobX, knobY - 100);
    EXPECT_NEAR (push.getValue(), 0.05f, 1e-3f);
    mouse (reaper::wmLButtonUp, knobX, knobY);

    // Shift pressed mid-drag continues from the current value.
    setPushDb (0.0f);
    juce::ModifierKeys::currentModifiers = {};
    mouse (reaper::wmLButtonDown, knobX, knobY);
    mouse (reaper::wmMouseMove, knobX, knobY - 20);
    EXPECT_NEAR (push.getValue(), 0.1f, 1e-3f);
    juce::ModifierKeys::currentModifiers = shift;
    // The first move with shift only takes a new starting point: the 10 pixels since the last move
    // add nothing. The next 20 pixels count as 20 / 2000 = 0.01, which gives 0.11. Measured from
    // the press with the fine scale, 50 / 2000 would drop the value to 0.025.
    mouse (reaper::wmMouseMove, knobX, knobY - 30);
    EXPECT_NEAR (push.getValue(), 0.1f, 1e-3f);
    mouse (reaper::wmMouseMove, knobX, knobY - 50);
    EXPECT_NEAR (push.getValue(), 0.11f, 0.006f); // a jump would give 0.025
    mouse (reaper::wmLButtonUp, knobX, knobY);

    EXPECT_EQ (gestures.begun, gestures.ended);
    EXPECT_FALSE (gestures.unbalanced);
}

TEST_F (EmbedTest, WheelAndDoubleClickOnTheKnob)
{
    fakes::Bitmap bitmap (240, 64);
    paint (bitmap);
    fakes::Gestures gestures (push);
    setPushDb (5.0f);

    struct Case
    {
        int wheel;
        bool fine;
        float expectedDb;
    };

    // A notch of 120 is 0.5 dB, or 0.1 dB with shift, and each row continues from the one before,
    // starting at 5.0. The last is a quarter of a notch: 4.3 + 0.125 = 4.425, which ends up as
    // 4.4.
    const Case cases[] = { { 120, false, 5.5f }, { -240, false, 4.5f }, { 120, true, 4.6f }, { -360, true, 4.3f }, { 30, false, 4.4f } };

    for (const auto& c : cases)
    {
        juce::ModifierKeys::currentModifiers = c.fine ? shift : juce::ModifierKeys();
        const int begun = gestures.begun;
        EXPECT_EQ (mouse (reaper::wmMouseWheel, knobX, knobY, c.wheel), handled);
        EXPECT_NEAR (pushDb(), c.expectedDb, 1e-4f) << c.wheel;
        // Each wheel message is a complete gesture, opened and closed before the call returns,
        // since no later message would close it.
        EXPECT_EQ (gestures.begun, begun + 1);
        EXPECT_EQ (gestures.ended, gestures.begun);
    }

    // Off the knob, or without a turn, nothing changes.
    EXPECT_EQ (mouse (reaper::wmMouseWheel, 150, 32, 120), 0);
    EXPECT_EQ (mouse (reaper::wmMouseWheel, knobX, knobY, 0), 0);
    EXPECT_NEAR (pushDb(), 4.4f, 1e-4f);

    // Wheel down from the bottom stays at the bottom of the range.
    setPushDb (0.2f);
    mouse (reaper::wmMouseWheel, knobX, knobY, -120);
    EXPECT_EQ (pushDb(), 0.0f);

    setPushDb (9.0f);
    EXPECT_EQ (mouse (reaper::wmLButtonDblClk, 150, 32), 0);
    EXPECT_NEAR (pushDb(), 9.0f, 1e-4f);
    const int begun = gestures.begun;
    EXPECT_EQ (mouse (reaper::wmLButtonDblClk, knobX, knobY), handled);
    EXPECT_FLOAT_EQ (push.getValue(), push.getDefaultValue());
    EXPECT_EQ (gestures.begun, begun + 1);

    // A double-click during a drag ends that drag's gesture too.
    mouse (reaper::wmLButtonDown, knobX, knobY);
    // No button-up follows here: the double-click itself has to close the gesture that the press
    // opened, or the two counts would differ.
    mouse (reaper::wmLButtonDblClk, knobX, knobY);
    EXPECT_FALSE (embed.isDragging());
    EXPECT_EQ (gestures.begun, gestures.ended);
    EXPECT_FALSE (gestures.unbalanced);
}

TEST_F (EmbedTest, ClosingTheLastViewEndsADrag)
{
    fakes::Bitmap bitmap (240, 64);
    paint (bitmap);
    fakes::Gestures gestures (push);
    // Two views share one panel and therefore one drag, so only the second wmDestroy may end it.
    send (reaper::wmCreate);
    send (reaper::wmCreate);

    mouse (reaper::wmLButtonDown, knobX, knobY);
    send (reaper::wmDestroy);
    EXPECT_TRUE (gestures.open()); // the other view is still there
    send (reaper::wmDestroy);
    EXPECT_FALSE (gestures.open());
    EXPECT_FALSE (embed.isDragging());
    EXPECT_EQ (processor.feeds.embedViewCount.load(), 0);
}

//==============================================================================
TEST_F (EmbedTest, ClickingBesideTheKnobOpensTheOnlyMatchingWindow)
{
    // The shown pairs hold the effect's index and the mode given to TrackFX_Show; asked lists the
    // indices whose identifier was queried, in order.
    struct Case
    {
        const char* name;
        std::vector<const char*> chain, inputChain;
        std::vector<std::pair<int, int>> shown;
        std::vector<int> asked;
    };

    const char* pelk = "VST3: PELK (Brosvendaker)";
    const char* other = "VST3: ReaEQ (Cockos)";

    // The search covers the track's chain first and then the input chain, whose indices start at
    // 0x1000000. With two matches, as in "two instances", it cannot tell which one is meant and
    // opens nothing. A query that fails or returns an empty text ends the search at once, so the
    // PELK after it is neither asked for nor shown.
    const Case cases[] = {
        { "one in the chain", { other, pelk }, {}, { { 1, 3 } }, { 0, 1 } },
        { "lower case counts", { "vst3: pelk" }, {}, { { 0, 3 } }, { 0 } },
        { "one in the input chain", { other }, { other, pelk }, { { 0x1000001, 3 } }, { 0, 0x1000000, 0x1000001 } },
        { "none", { other }, { other }, {}, { 0, 0x1000000 } },
        { "two instances", { pelk, other }, { pelk }, {}, { 0, 1, 0x1000000 } },
        { "a failed query stops the search", { nullptr, pelk }, {}, {}, { 0 } },
        { "an empty identifier stops it too", { other, "", pelk }, {}, {}, { 0, 1 } },
    };

    fakes::Bitmap bitmap (240, 64);
    paint (bitmap);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fakes::Host host;
        host.chain = c.chain;
        host.inputChain = c.inputChain;
        processor.setIHostApplication (&host);

        // The click counts as handled in every case, even when no window is opened, and it must
        // not start a drag.
        EXPECT_EQ (mouse (reaper::wmLButtonDown, 150, 32), handled);
        EXPECT_EQ (host.shown, c.shown);
        EXPECT_EQ (host.asked, c.asked);
        EXPECT_FALSE (embed.isDragging());
    }

    // Without REAPER's interface, a track or any one of the functions, nothing is asked.
    for (int variant = 0; variant < 7; ++variant)
    {
        fakes::Host host;
        host.chain = { pelk };
        // Variant 0 lacks REAPER's interface, 1 the track, 2 to 5 one function each and 6 the
        // whole host application. As 6 runs last, the processor does not keep the address of a
        // host that is gone.
        host.answersReaper = variant != 0;
        host.hasTrack = variant != 1;
        const char* functions[] = { "TrackFX_GetCount", "TrackFX_GetRecCount", "TrackFX_GetNamedConfigParm", "TrackFX_Show" };
        if (variant >= 2 && variant < 6)
            host.missing = functions[variant - 2];

        processor.setIHostApplication (variant == 6 ? nullptr : &host);
        EXPECT_EQ (mouse (reaper::wmLButtonDown, 150, 32), handled);
        EXPECT_TRUE (host.shown.empty()) << variant;
        EXPECT_TRUE (host.asked.empty()) << variant;
    }
}

//==============================================================================
namespace
{
    struct PictureCase
    {
        const char* name;
        int width, height, advisory;
        bool english;
    };

    // Each arrangement appears twice, once in English and once in Spanish. The last is 220 by 400
    // with a scale of 2, so it is laid out as 110 by 200.
    const PictureCase pictureCases[] = {
        { "strip-200x30", 200, 30, 0, true },
        { "strip-360x36", 360, 36, 0, false },
        { "wide-240x64", 240, 64, 0, true },
        { "wide-480x128", 480, 128, 0, false },
        { "tall-70x110", 70, 110, 0, true },
        { "tall-110x200-scaled", 220, 400, 512, false },
    };
}

class EmbedPictures : public EmbedTest,
                      public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P (EmbedPictures, MatchTheReference)
{
    const auto& c = GetParam();
    interfaceSettings().setEnglish (c.english);
    // The values are set before the only paint. The panel is new in each test, so it shows them at
    // once, with no earlier peak still held.
    setPushDb (6.5f);
    processor.feeds.gainReductionDb = 3.26f;
    processor.feeds.loudnessGainLu = 2.4f;

    fakes::Bitmap bitmap (c.width, c.height, false, c.advisory);
    ASSERT_EQ (paint (bitmap), 1);
    const auto image = bitmap.toImage();

    const auto name = juce::String ("embed-") + c.name + ".png";
    // The reference is looked up in the source tree and not beside the test program, for example
    // as embed-strip-200x30.png.
    const auto reference = juce::File (PELK_SOURCE_DIR).getChildFile ("tests/host/pictures").getChildFile (name);

    pictures::checkAgainstReference (image, reference);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "strip-200x30"
// becomes "strip_200x30". Picture names must therefore still differ after that replacement.
INSTANTIATE_TEST_SUITE_P (Modes, EmbedPictures, ::testing::ValuesIn (pictureCases),
                          [] (const auto& p) { return juce::String (p.param.name).replace ("-", "_").toStdString(); });
