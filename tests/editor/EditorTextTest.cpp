// Number texts, typed values, bilingual texts and the look and feel's measured
// answers, as tables.

#include "EditorFixture.h"

#include "ui/Bilingual.h"
#include "editor/EditorLayout.h"
#include "ui/NumberText.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"
#include "persistence/MenuTexts.h"

namespace
{
    const juce::String minus = utf8 ("\xe2\x88\x92");
}

TEST (FormatNumber, SignsDigitsAndRounding)
{
    struct Case { double value; int digits; bool plus; juce::String expected; };
    const Case cases[] = {
        { 3.2, 1, true, "+3.2" },
        { 0.0, 1, true, "0.0" },
        { -0.04, 1, false, "0.0" },         // rounds to zero: no minus sign
        { -0.04, 1, true, "0.0" },
        { -1.0, 1, false, minus + "1.0" },
        { -30.0, 0, true, minus + "30" },
        { 30.0, 0, true, "+30" },
        { 42.0, 0, false, "42" },
        { 2.5, 0, false, "2" },             // ties to even
        { 3.5, 0, false, "4" },
        { -0.4, 0, true, "0" },
        { 12.345, 2, false, "12.35" },
        { -99.96, 1, false, minus + "100.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatNumber (c.value, c.digits, c.plus), c.expected) << c.value << " digits " << c.digits;
}

TEST (ParseValue, AcceptsEitherMinusAndEitherDecimalMark)
{
    struct Case { juce::String text; double expected; };
    const Case cases[] = {
        { minus + "0,5", -0.5 },
        { "-0.5", -0.5 },
        { "  -1.0 dBTP ", -1.0 },
        { "+3,2 dB", 3.2 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "12", 12.0 },
        { minus + "30", -30.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (parseValue (c.text), c.expected) << c.text;
}

class BilingualText : public EditorTest {};

TEST_F (BilingualText, PickLanguageChoosesTheHalfOfTheInterfaceLanguage)
{
    const auto both = bilingual ("Hola", "Hello");
    const auto justEnglish = bilingual ({}, "Only");

    struct Case { juce::String text; bool english; juce::String expected; };
    const Case cases[] = {
        { both, true, "Hello" },
        { both, false, "Hola" },
        { "plain", true, "plain" },
        { "plain", false, "plain" },
        { justEnglish, false, "" },
        { justEnglish, true, "Only" },
        { bilingual ("a\nb", "c\nd"), true, "c\nd" },
    };

    for (const auto& c : cases)
    {
        interfaceSettings().setEnglish (c.english);
        EXPECT_EQ (pickLanguage (c.text, interfaceSettings().isEnglish()), c.expected) << c.text;
    }
}

// A table that loses a text, holds one twice or has two in each other's place
// is refused when it is built.
namespace
{
    enum class SampleText { first, second, count };

    constexpr TextEntry<SampleText> whole[] = { { SampleText::first, "a" }, { SampleText::second, "b" } };
    constexpr TextEntry<SampleText> swapped[] = { { SampleText::second, "b" }, { SampleText::first, "a" } };
    constexpr TextEntry<SampleText> doubled[] = { { SampleText::first, "a" }, { SampleText::first, "b" } };
    constexpr TextEntry<SampleText> lacking[] = { { SampleText::first, "a" } };
    constexpr TextEntry<SampleText> withoutText[] = { { SampleText::first, "a" }, { SampleText::second, nullptr } };

    static_assert (holdsEveryTextInOrder (whole));
    static_assert (! holdsEveryTextInOrder (swapped));
    static_assert (! holdsEveryTextInOrder (doubled));
    static_assert (! holdsEveryTextInOrder (lacking));
    static_assert (! holdsEveryTextInOrder (withoutText));

    // Each id's text in both languages: there in both, and a template in both
    // or in neither.
    template <typename Id>
    void expectBothLanguages (const char* table)
    {
        for (int i = 0; i < (int) Id::count; ++i)
        {
            const auto spanish = text ((Id) i, Language::spanish), english = text ((Id) i, Language::english);
            EXPECT_TRUE (spanish.isNotEmpty() && english.isNotEmpty()) << table << " " << i;
            EXPECT_EQ (spanish.contains ("%s"), english.contains ("%s")) << table << " " << i << ": " << english;
        }
    }
}

TEST (TextTables, EveryTextIsThereInBothLanguagesAndTheTooltipFormHoldsBoth)
{
    expectBothLanguages<TextId> ("TextId");
    expectBothLanguages<MenuText> ("MenuText");

    for (const auto id : { TextId::deltaTip, TextId::presetNotLoaded, TextId::aboutDescription })
    {
        EXPECT_EQ (pickLanguage (bilingual (id), false), text (id, Language::spanish));
        EXPECT_EQ (pickLanguage (bilingual (id), true), text (id, Language::english));
    }

    // Templates are filled where their "%s" stands.
    EXPECT_EQ (fillTemplate (text (MenuText::moreFiles, Language::english), "3"), "(3 more in the folder)");
    EXPECT_EQ (fillTemplate (text (TextId::targetMenu, Language::spanish), "14"), juce::String::fromUTF8 ("OBJETIVO 14 LUFS \xe2\x96\xbe"));
}

class LookAndFeelAnswers : public EditorTest {};

TEST_F (LookAndFeelAnswers, ButtonFontIsLargeOnlyForOneNonLetterCharacter)
{
    PelkLookAndFeel lf;
    struct Case { juce::String text; float height; };
    const Case cases[] = {
        { "?", 16.0f }, { utf8 ("\xe2\x86\xb6"), 16.0f }, { utf8 ("\xe2\x86\xb7"), 16.0f },
        { "A", 11.0f }, { "B", 11.0f },
        { "ES", 11.0f }, { "BYPASS", 11.0f }, { "", 11.0f },
    };

    for (const auto& c : cases)
    {
        juce::TextButton b (c.text);
        EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 22).getHeight(), c.height) << c.text;
    }
}

TEST_F (LookAndFeelAnswers, TooltipsGiveEveryLineItsOwnRowAndStayInsideTheArea)
{
    // The height follows the lines the tip really takes: each line break adds a row,
    // a long line wraps at the widest a tooltip gets, and the text drawn in that box
    // needs no more rows than it has (nothing is squeezed onto one line, as the
    // two-line Spanish tips for +LU, DELTA and BYPASS once were).
    PelkLookAndFeel lf;
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    const juce::Point<int> at (100, 100);
    const auto one = lf.getTooltipBounds ("Loudness gain", at, screen);
    const auto two = lf.getTooltipBounds ("Loudness gain\nof the output", at, screen);
    const auto three = lf.getTooltipBounds ("Loudness gain\nof the output\nover the input", at, screen);
    const int row = two.getHeight() - one.getHeight();

    EXPECT_EQ (one.getPosition(), juce::Point<int> (112, 118));
    EXPECT_GE (row, 12);
    EXPECT_EQ (three.getHeight() - two.getHeight(), row);

    const auto tips = { juce::String ("Loudness gain"), utf8 ("Ganancia de sonoridad de la salida sobre la entrada\n"
                                                               "Arrastrar \xc2\xb7 Shift + arrastrar = fino \xc2\xb7 rueda = un paso"),
                        juce::String::repeatedString ("word ", 60) };

    for (const auto& tip : tips)
    {
        const auto box = lf.getTooltipBounds (tip, at, screen);
        EXPECT_LE (box.getWidth(), PelkLookAndFeel::tooltipMaxWidth);

        const auto drawn = PelkLookAndFeel::tooltipLayout (tip, (float) (box.getWidth() - 2 * PelkLookAndFeel::tooltipPadX));
        EXPECT_LE (drawn.getHeight(), (float) (box.getHeight() - 2 * PelkLookAndFeel::tooltipPadY) + 0.5f) << tip;
        EXPECT_GE (drawn.getNumLines(), tip.containsChar ('\n') ? 2 : 1) << tip;
    }

    // A long text wraps at the full width; near the right edge the box moves left.
    const auto longTip = juce::String::repeatedString ("word ", 60);
    EXPECT_GT (lf.getTooltipBounds (longTip, at, screen).getWidth(), PelkLookAndFeel::tooltipMaxWidth - 30);
    EXPECT_GT (lf.getTooltipBounds (longTip, at, screen).getHeight(), 3 * row);
    EXPECT_EQ (lf.getTooltipBounds (longTip, { 1200, 100 }, screen).getRight(), 1280);
}

TEST_F (LookAndFeelAnswers, ATipNeverCoversTheControlItExplains)
{
    // The pointer on a knob's face: the tip goes below the knob where there is room,
    // above it at the bottom of the window, and never over it.
    PelkLookAndFeel lf;
    const juce::Rectangle<int> window (0, 0, 900, 520);
    const auto tip = utf8 ("Nivel de salida\nArrastrar \xc2\xb7 Shift + arrastrar = fino \xc2\xb7 rueda = un paso");
    const juce::Rectangle<int> knobs[] = { { 60, 420, 84, 96 }, { 780, 420, 84, 96 }, { 60, 120, 84, 96 }, { 400, 300, 120, 120 } };

    for (const auto& knob : knobs)
    {
        lf.setTooltipAnchor (knob);
        const auto box = lf.getTooltipBounds (tip, knob.getCentre(), window);
        EXPECT_FALSE (box.intersects (knob)) << knob.toString() << " / " << box.toString();
        EXPECT_TRUE (window.contains (box)) << box.toString();
    }
}

TEST_F (LookAndFeelAnswers, FontsAreTheKnownFamilies)
{
    useKnownFonts();
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (interfaceFont (11.0f))->getName(), "DejaVu Sans");
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (readoutFont (11.0f))->getName(), "DejaVu Sans Mono");
}

TEST_F (LookAndFeelAnswers, ToggledButtonLabelsStayReadableInEveryPalette)
{
    // The fine-settings button's fill is the panel colour made lighter, which in
    // a light theme is as light as the background the label would be drawn in.
    for (int palette = 0; palette < numBuiltInPalettes; ++palette)
    {
        selectBuiltInTheme (palette);
        PelkLookAndFeel lf;
        lf.applyThemeColours();

        for (const auto& accent : { roleColour (ColourRoles::placa).brighter (0.25f), roleColour (ColourRoles::acento) })
        {
            juce::TextButton b ("SETTINGS");
            b.setLookAndFeel (&lf);
            b.setClickingTogglesState (true);
            b.setToggleState (true, juce::dontSendNotification);
            b.getProperties().set (PelkLookAndFeel::accentProperty, accent.toString());
            b.setBounds (0, 0, 116, 30);

            const auto image = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
            int readable = 0;

            // Inside the rounded fill only.
            for (int y = 4; y < image.getHeight() - 4; ++y)
                for (int x = 4; x < image.getWidth() - 4; ++x)
                    if (std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - accent.getPerceivedBrightness()) >= 0.25f)
                        ++readable;

            EXPECT_GT (readable, 40) << "palette " << palette << ", fill " << accent.toString();
            b.setLookAndFeel (nullptr);
        }
    }
}

namespace
{
    /** A software renderer that notes the smallest text it draws, in pixels of
        the picture: the font's height under the current transform. */
    class TextSizeRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
        {
            const float pixels = getFont().getHeight() * getPhysicalPixelScaleFactor();

            if (pixels < smallest)
                smallest = pixels;

            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
        }

        float smallest = 1.0e9f;
    };
}

TEST_F (EditorTest, NoTextIsSmallerThan8PixelsInTheSmallestWindow)
{
    PelkAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    PelkContent content (p.editorParts());
    content.setSize (EditorLayout::designWidth, EditorLayout::designHeight);
    PelkContentAccess access { content };
    const float scale = (float) EditorLayout::minWidth / (float) EditorLayout::designWidth;

    for (const bool english : { true, false })
        for (const bool loudness : { false, true })
            for (const bool fine : { false, true })
            {
                SCOPED_TRACE ((english ? "EN " : "ES ") + juce::String (loudness ? "loudness " : "curve ") + (fine ? "settings" : "main"));
                interfaceSettings().setEnglish (english);
                access.viewSwitch().onChange (loudness);
                access.settingsButton().setToggleState (fine, juce::dontSendNotification);
                content.toggleSettings();

                juce::Image image (juce::Image::ARGB, EditorLayout::minWidth, EditorLayout::minHeight, true, juce::SoftwareImageType());
                TextSizeRecorder recorder (image);
                juce::Graphics g (recorder);
                g.addTransform (juce::AffineTransform::scale (scale));
                content.paintEntireComponent (g, true);

                EXPECT_LT (recorder.smallest, 1.0e9f); // text was drawn
                EXPECT_GE (recorder.smallest, 8.0f);
            }
}
