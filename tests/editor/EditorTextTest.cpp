// Number texts, typed values, bilingual texts and the look and feel's measured
// answers, as tables.

#include "EditorFixture.h"

#include "editor/Bilingual.h"
#include "editor/NumberText.h"
#include "editor/PelkLookAndFeel.h"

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
        setEnglish (c.english);
        EXPECT_EQ (pickLanguage (c.text), c.expected) << c.text;
    }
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

TEST_F (LookAndFeelAnswers, TooltipBoundsGrowByLinesAndStayInsideTheArea)
{
    PelkLookAndFeel lf;
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    const auto font = tooltipFont();

    // A text of a given one-line width: repeated characters, measured.
    auto textOfWidth = [&font] (float width) {
        juce::String s;
        while (font.getStringWidthFloat (s + "n") <= width)
            s << "n";
        return s;
    };

    const auto shortText = textOfWidth (200.0f);
    const auto longText = textOfWidth (700.0f);
    const int longWidth = (int) font.getStringWidthFloat (longText);
    ASSERT_EQ (longWidth / 340, 2);

    struct Case { juce::String text; juce::Point<int> at; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { shortText, { 100, 100 }, { 112, 118, (int) font.getStringWidthFloat (shortText) + 18, 44 } },
        { "a\n" + shortText, { 100, 100 }, { 112, 118, (int) font.getStringWidthFloat ("a\n" + shortText) + 18, 27 } },
        { longText, { 100, 100 }, { 112, 118, 360, 78 } },
        { longText + "\n", { 100, 100 }, { 112, 118, 360, 61 } },
        // Near the right edge it is moved left, never flipped.
        { longText, { 1200, 100 }, { 1280 - 360, 118, 360, 78 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.getTooltipBounds (c.text, c.at, screen), c.expected) << c.text.length();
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
