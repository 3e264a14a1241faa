#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "persistence/Themes.h"

/** The two fonts of every text the editor draws: the default sans-serif in bold
    for labels, titles and buttons, the default monospaced for numbers. */
juce::Font interfaceFont (float height);
juce::Font readoutFont (float height);

/** The tooltip font: default sans-serif, plain, 13. */
juce::Font tooltipFont();

/** Makes the framework's default sans-serif name resolve to DejaVu Sans when it
    is installed, so that drawings do not depend on which other families happen
    to be present (the monospaced default already prefers DejaVu Sans Mono).
    Idempotent; message thread. */
void useKnownFonts();

/** A role colour of the current theme, read now. */
inline juce::Colour roleColour (ColourRoles::Role role)
{
    return juce::Colour (currentColour (role));
}

inline juce::Colour alertColour()
{
    return juce::Colour (currentAlertColour());
}

/** Draws every framework control of the editor in the current theme's colours. */
class PelkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PelkLookAndFeel();

    /** Fills the colour table from the current role colours. */
    void applyThemeColours();

    // Button properties read when drawing.
    static inline const juce::Identifier accentProperty { "accent" };
    static inline const juce::Identifier caretProperty { "caret" };

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    juce::Font getPopupMenuFont() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    /** Tooltips: at most this wide, text this far from the edges. */
    static constexpr int tooltipMaxWidth = 360, tooltipPadX = 8, tooltipPadY = 5;

    /** The bounds (in the tooltip's coordinates) of the component whose tip shows
        next: the tip is placed where it does not cover it. Empty: no such rule. */
    void setTooltipAnchor (juce::Rectangle<int> bounds) noexcept    { tooltipAnchor = bounds; }

    /** The tip's text laid out (word-wrapped) at a width, as drawTooltip() draws it. */
    static juce::TextLayout tooltipLayout (const juce::String& text, float width);

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    juce::Rectangle<int> tooltipAnchor;
};
