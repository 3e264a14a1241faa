// The fine settings that SETTINGS shows in the main knobs' place: where they
// sit, and the limiter's release, AUTO and link bound to their parameters
// through the window's real mouse and key events.

#include "EditorFixture.h"

#include "ui/Bilingual.h"
#include "editor/EditorLayout.h"
#include "ui/PelkLookAndFeel.h"

namespace L = EditorLayout;
using juce::KeyPress;
using juce::ModifierKeys;

// The content is built without a window and given the design size, so the bounds it reports
// compare directly with the rectangles in EditorLayout, with no scaling between them.
TEST_F (EditorTest, TheFineSettingsFitApartInThePanelLeftOfTheDivider)
{
    PelkAudioProcessor p;
    PelkContent content (p.editorParts());
    content.setSize (L::designWidth, L::designHeight);
    PelkContentAccess access { content };
    // The button's state is set silently and toggleSettings() is then called by hand, in place of
    // a click. The state comes first because the call works from it.
    access.settingsButton().setToggleState (true, juce::dontSendNotification);
    content.toggleSettings();

    // The rows hold references to the live controls, so the table must not outlive content. A new
    // fine setting needs a row here to be checked against the others.
    const struct { const char* name; juce::Component& control; juce::Rectangle<int> bounds; } controls[] = {
        { "INPUT", access.knob ("entrada"), L::inputKnob },
        { "CURVE", access.knob ("curva"), L::curveKnob },
        { "OUTPUT", access.knob ("salida"), L::outputKnob },
        { "CLIP", access.clipButton(), L::clipButton },
        { "RELEASE", access.knob ("liberacion"), L::releaseKnob },
        { "AUTO", access.autoButton(), L::autoButton },
        { "LINK", access.knob ("enlace"), L::linkKnob },
    };

    for (size_t i = 0; i < std::size (controls); ++i)
    {
        const auto& c = controls[i];
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (c.control.isVisible());
        EXPECT_EQ (c.control.getBounds(), c.bounds);
        EXPECT_TRUE (L::knobPanel.contains (c.bounds));
        EXPECT_LE (c.bounds.getRight(), L::settingsDivider.getX());
        EXPECT_FALSE (c.bounds.intersects (L::settingsCaption));

        // Starting at i + 1 takes each pair once and never a control with itself: seven rows give
        // 21 pairs. The layout rectangles can stand for the real ones because the bounds were
        // compared above. Rectangles that merely share an edge do not intersect.
        for (size_t j = i + 1; j < std::size (controls); ++j)
            EXPECT_FALSE (c.bounds.intersects (controls[j].bounds)) << controls[j].name;
    }

    // Every label and the widest values are drawn whole, in both languages.
    const auto labelFont = interfaceFont (11.0f), valueFont = readoutFont (12.0f);
    // The minus sign and "50" are separate literals because a hex escape takes in every hex digit
    // that follows it; written together, the 5 and the 0 would become part of the last byte.
    const struct { ParamIDs::Index index; juce::Rectangle<int> bounds; const char* widestValue; } knobs[] = {
        { ParamIDs::iEntrada, L::inputKnob, "+12.0 dB" }, { ParamIDs::iCurva, L::curveKnob, "\xe2\x88\x92" "50" },
        { ParamIDs::iSalida, L::outputKnob, "+12.0 dB" }, { ParamIDs::iLiberacion, L::releaseKnob, "1000 ms" },
        { ParamIDs::iEnlace, L::linkKnob, "100 %" },
    };

    for (const auto& k : knobs)
        for (const bool english : { false, true })
        {
            const auto label = Knob::nameInCapitals (k.index, english);
            EXPECT_LE (labelFont.getStringWidthFloat (label), (float) k.bounds.getWidth()) << label;
            // The value has to leave 8 pixels of the knob's width free, while the label above may
            // take all of it.
            EXPECT_LE (valueFont.getStringWidthFloat (utf8 (k.widestValue)), (float) k.bounds.getWidth() - 8.0f) << k.widestValue;
        }

    for (const auto* caption : { "AJUSTES", "SETTINGS" })
        EXPECT_LE (labelFont.getStringWidthFloat (caption), (float) L::settingsCaption.getWidth()) << caption;

    PelkLookAndFeel lf;

    for (auto* button : { &access.clipButton(), &access.autoButton() })
    {
        // The font is asked for per button, since the look and feel chooses its height from the
        // text.
        const auto font = lf.getTextButtonFont (*button, button->getHeight());
        EXPECT_LE (font.getStringWidthFloat (button->getButtonText()) + 12.0f, (float) button->getWidth()) << button->getButtonText();
    }
}

TEST (KnobNames, CapitalsKeepTheirAccentsWhateverTheLocale)
{
    const struct { ParamIDs::Index index; const char* spanish; const char* english; } cases[] = {
        { ParamIDs::iLiberacion, "LIBERACI\xc3\x93N", "RELEASE" },
        { ParamIDs::iAuto, "AUTO", "AUTO" },
        { ParamIDs::iEnlace, "ENLACE", "LINK" },
        { ParamIDs::iEntrada, "ENTRADA", "INPUT" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Knob::nameInCapitals (c.index, false), utf8 (c.spanish));
        EXPECT_EQ (Knob::nameInCapitals (c.index, true), utf8 (c.english));
    }
}

class FineSettings : public WindowedEditorTest
{
protected:
    // The base SetUp() has to run first, as the click needs its window. If the panel does not
    // open, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        WindowedEditorTest::SetUp();
        window->click (window->centreOf (window->content.settingsButton()));
        ASSERT_TRUE (window->content.settingsButton().getToggleState());
    }

    // The parameter's own range does the conversion, skew included, so equal drags give equal
    // differences here even where the plain values move unevenly.
    float proportion (const char* id)
    {
        return processor->parameters.getParameter (id)->convertTo0to1 (param (*processor, id));
    }

    bool ctrl (char code)
    {
        return window->key (KeyPress (code, ModifierKeys (ModifierKeys::ctrlModifier), 0));
    }
};

TEST_F (FineSettings, ReleaseAndLinkKnobsAreBoundToTheirParameters)
{
    // The two typed texts differ on purpose: "35,0" also covers the decimal comma, which must read
    // as 35.
    const struct
    {
        const char* id;
        float defaultValue, step, from;
        const char* typed;
        float typedValue;
        const char* spanishTip;
        const char* englishTip;
    } knobs[] = {
        { "liberacion", 60.0f, 1.0f, 300.0f, "250", 250.0f, "Lo que tarda el techo en soltar", "How long the ceiling takes to let go" },
        { "enlace", 100.0f, 1.0f, 40.0f, "35,0", 35.0f, "Enlace est\xc3\xa9reo del techo", "Stereo link of the ceiling" },
    };

    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.id);
        auto& knob = window->content.knob (k.id);
        auto& slider = knob.getSlider();
        const auto at = window->centreOf (slider);
        ASSERT_TRUE (knob.isShowing());
        EXPECT_FLOAT_EQ (param (*processor, k.id), k.defaultValue);

        // 25 pixels up and to the right: a fifth of the knob's travel, skewed or not.
        setParam (*processor, k.id, k.from);
        const float start = proportion (k.id);
        // Right and up both count as more, so this is 25 + 25 = 50 pixels. A fifth of the travel
        // for 50 pixels makes 250 pixels the whole of it.
        window->drag (at, at + juce::Point<float> (25.0f, -25.0f));
        EXPECT_NEAR (proportion (k.id), start + 0.2f, 0.01f);

        // Shift makes it ten times finer.
        const float beforeFine = proportion (k.id);
        // Straight down, so the value falls: 50 of 250 pixels is 0.2, and a tenth of that is 0.02.
        window->drag (at, at + juce::Point<float> (0.0f, 50.0f), ModifierKeys (ModifierKeys::shiftModifier));
        EXPECT_NEAR (proportion (k.id), beforeFine - 0.02f, 0.005f);

        // A wheel notch is one step.
        setParam (*processor, k.id, k.from);
        // The value was put back first because the drags left it elsewhere. For the release, one
        // notch up gives 301 and one down gives 300 again.
        window->wheel (at, FineSlider::notchDelta);
        EXPECT_FLOAT_EQ (param (*processor, k.id), k.from + k.step);
        window->wheel (at, -FineSlider::notchDelta);
        EXPECT_FLOAT_EQ (param (*processor, k.id), k.from);

        // Ctrl + click goes back to the default.
        window->drag (at, at, ModifierKeys (ModifierKeys::ctrlModifier));
        // The drag began and ended on the same point, which makes it a press and release without
        // movement.
        EXPECT_FLOAT_EQ (param (*processor, k.id), k.defaultValue);

        // Automation from the host moves the knob.
        setParam (*processor, k.id, k.from);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), k.from);

        // A double-click opens the field with the value as it reads, whole numbers
        // for both; Return sets what was typed.
        window->doubleClick (at);
        auto& field = knob.getValueEditor();
        ASSERT_TRUE (field.isVisible());
        EXPECT_EQ (field.getText(), juce::String ((int) k.from));
        // Nothing clears the field beforehand, so the first character must replace the text shown:
        // "250" typed over "300" has to give 250, not a mixture of both.
        for (auto c : juce::String (k.typed))
            window->key (KeyPress (0, {}, c));
        window->key (KeyPress (KeyPress::returnKey));
        EXPECT_FALSE (field.isVisible());
        EXPECT_FLOAT_EQ (param (*processor, k.id), k.typedValue);

        // The tip in each language, with the knobs' help line.
        const auto tip = slider.getTooltip();
        EXPECT_TRUE (pickLanguage (tip, false).startsWith (utf8 (k.spanishTip))) << pickLanguage (tip, false);
        EXPECT_TRUE (pickLanguage (tip, false).contains ("rueda = un paso"));
        EXPECT_TRUE (pickLanguage (tip, true).startsWith (k.englishTip)) << pickLanguage (tip, true);
        EXPECT_TRUE (pickLanguage (tip, true).contains ("wheel = one step"));
    }
}

TEST_F (FineSettings, AutoTogglesTheAutomaticReleaseAndFollowsTheHost)
{
    auto& button = window->content.autoButton();
    ASSERT_TRUE (button.isShowing());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FLOAT_EQ (param (*processor, "auto"), 0.0f);

    window->click (window->centreOf (button));
    EXPECT_FLOAT_EQ (param (*processor, "auto"), 1.0f);
    EXPECT_TRUE (button.getToggleState());
    // Exactly one begin and one end: the host takes a begun gesture as a control still being held,
    // so each must be closed.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // The click is an undo step of its own.
    EXPECT_TRUE (ctrl ('z'));
    // Undo has to bring back the parameter and the button together.
    EXPECT_FLOAT_EQ (param (*processor, "auto"), 0.0f);
    EXPECT_FALSE (button.getToggleState());

    // What the host sets shows on the button, both ways.
    setParam (*processor, "auto", 1.0f);
    OnScreenEditor::pump (50);
    EXPECT_TRUE (button.getToggleState());
    // Switching off is tried too, since a button that could only be switched on from outside would
    // pass the first half.
    setParam (*processor, "auto", 0.0f);
    OnScreenEditor::pump (50);
    EXPECT_FALSE (button.getToggleState());

    EXPECT_TRUE (pickLanguage (button.getTooltip(), false).startsWith (utf8 ("AUTO: la liberaci\xc3\xb3n sigue a la m\xc3\xbasica")));
    EXPECT_TRUE (pickLanguage (button.getTooltip(), true).startsWith ("AUTO: the release follows the music"));
}
