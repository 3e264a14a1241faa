/*
 * Supplies the interface's fonts and draws its buttons, popup menu text and tooltips in the
 * theme's colours. Standard widget colours are copied into the look-and-feel by the constructor,
 * while button fills and tooltips ask for their role colour at each paint. Buttons carry their
 * accent and caret as component properties, which the background and text painters read
 * separately. Tooltips are measured and painted through one shared layout routine, so the box and
 * its contents agree.
 */
#include "ui/PelkLookAndFeel.h"

#include <cmath>
#include <cwctype>

using namespace juce;

Font interfaceFont (float height)
{
    return Font (Font::getDefaultSansSerifFontName(), "Bold", height);
}

Font readoutFont (float height)
{
    return Font (Font::getDefaultMonospacedFontName(), height, Font::plain);
}

Font tooltipFont()
{
    return Font (Font::getDefaultSansSerifFontName(), 13.0f, Font::plain);
}

void useKnownFonts()
{
    // Listing the installed fonts is slow, so it happens once per process. The family is set on
    // the default look-and-feel, and only if installed; otherwise the platform's own sans-serif
    // stays.
    static bool done = false;

    if (done)
        return;

    done = true;
    const juce::String family ("DejaVu Sans");

    if (Font::findAllTypefaceNames().contains (family))
        LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (family);
}

//==============================================================================
PelkLookAndFeel::PelkLookAndFeel()
{
    applyThemeColours();
}

void PelkLookAndFeel::applyThemeColours()
{
    using namespace ColourRoles;

    const std::pair<int, Role> table[] = {
        { TextButton::textColourOffId, rotulos },
        { PopupMenu::backgroundColourId, placa },
        { PopupMenu::textColourId, texto },
        { PopupMenu::highlightedBackgroundColourId, acento },
        { PopupMenu::highlightedTextColourId, fondo },
        { PopupMenu::headerTextColourId, rotulos },
        { TextEditor::backgroundColourId, placa },
        { TextEditor::textColourId, texto },
        { TextEditor::outlineColourId, placa },
        { TextEditor::focusedOutlineColourId, acento },
        { CaretComponent::caretColourId, texto },
        { AlertWindow::backgroundColourId, panel },
        { AlertWindow::textColourId, texto },
        { AlertWindow::outlineColourId, placa },
    };

    // setColour stores the colour itself, not the role, so this method has to run again after a
    // theme change for these widgets to follow it.
    for (const auto& [id, role] : table)
        setColour (id, roleColour (role));
}

//==============================================================================
namespace
{
    /** The fill of a toggled-on button: its accent, or the highlight colour. */
    Colour accentOf (const Button& button, const Identifier& accentProperty)
    {
        // The property holds ARGB as hex text, and the fallback is written in the same form so
        // both go through one parse. The alpha digits matter: "ff336699" is opaque, while "336699"
        // would come out fully transparent.
        const auto accentText = button.getProperties().getWithDefault (accentProperty,
                                                                       String::toHexString ((int) currentColour (ColourRoles::destacado)));
        return Colour ((uint32) accentText.toString().getHexValue32());
    }

    /** Dark text on the accent fill; where a light theme makes that fill as
        light as the background, the text colour instead, so the label stays
        readable. */
    Colour toggledTextOn (Colour fill)
    {
        const auto dark = roleColour (ColourRoles::fondo);
        // Brightness runs from 0 to 1. A background of 0.1 against a fill of 0.6 differs by 0.5
        // and keeps the background colour as text; 0.9 against 0.8 differs by only 0.1 and
        // switches to the text colour.
        const float contrast = std::abs (dark.getPerceivedBrightness() - fill.getPerceivedBrightness());
        return contrast >= 0.25f ? dark : roleColour (ColourRoles::texto);
    }
}

void PelkLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour&, bool highlighted, bool down)
{
    Colour fill = roleColour (ColourRoles::placa);

    // The toggled state wins over hover and press, so a button that is on keeps its exact accent,
    // the same fill drawButtonText() picks its contrast against.
    if (button.getToggleState())
        fill = accentOf (button, accentProperty);
    else if (highlighted || down)
        fill = fill.brighter (0.15f);

    g.setColour (fill);
    // The fill sits one pixel inside each edge; the clamp keeps its size from going negative on a
    // button under two pixels.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) jmax (button.getWidth() - 2, 0), (float) jmax (button.getHeight() - 2, 0), 3.0f);
}

Font PelkLookAndFeel::getTextButtonFont (TextButton& button, int)
{
    const auto text = button.getButtonText();

    // A lone symbol such as "+" is drawn larger to read as an icon; a single letter, longer text
    // or an empty label gets the normal size.
    if (text.length() == 1 && ! std::iswalpha ((wint_t) text[0]))
        return interfaceFont (16.0f);

    return interfaceFont (11.0f);
}

void PelkLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool highlighted, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    const auto base = button.findColour (TextButton::textColourOffId);
    auto colour = button.getToggleState() ? toggledTextOn (accentOf (button, accentProperty))
                : highlighted             ? roleColour (ColourRoles::texto)
                                          : base;

    const bool enabled = button.isEnabled() && (button.getParentComponent() == nullptr || button.getParentComponent()->isEnabled());

    // Scales the alpha the colour already has instead of replacing it: 255 becomes 102, and a
    // half-transparent 128 becomes 51.
    if (! enabled)
        colour = colour.withAlpha ((uint8) jmin (255, roundToInt (colour.getAlpha() * 0.4f)));

    g.setColour (colour);

    // Zero or a missing property means no caret and plain centred text; a positive value points
    // the triangle down, a negative one up.
    const int caret = (int) button.getProperties().getWithDefault (caretProperty, 0);
    const auto text = button.getButtonText();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    if (caret == 0)
    {
        g.drawText (text, button.getLocalBounds(), Justification::centred, false);
        return;
    }

    const float k = caret > 0 ? 1.0f : -1.0f;
    const float textWidth = font.getStringWidthFloat (text);
    // Text and caret are centred as one group, with 12 pixels reserved for the caret. For w = 100
    // and a text 48 wide, the text starts at 20 and the triangle spans 70.5 to 77.5.
    const float textX = w / 2.0f - (textWidth + 12.0f) / 2.0f;
    g.drawText (text, Rectangle<float> (textX, 0.0f, textWidth + 2.0f, h), Justification::centredLeft, false);

    const float cx = textX + textWidth + 6.0f, cy = h / 2.0f;
    Path triangle;
    // The flat side lies at cy - 1.75k and the tip at cy + 1.75k, so the sign of k alone flips it.
    triangle.addTriangle (cx - 3.5f, cy - 1.75f * k, cx + 3.5f, cy - 1.75f * k, cx, cy + 1.75f * k);
    g.fillPath (triangle);
}

Font PelkLookAndFeel::getPopupMenuFont()
{
    return interfaceFont (13.0f);
}

void PelkLookAndFeel::drawRotarySlider (Graphics&, int, int, int, int, float, float, float, Slider&)
{
    // Knob paints its own face.
}

TextLayout PelkLookAndFeel::tooltipLayout (const String& text, float width)
{
    // The colour is fixed into the layout here, so a layout must be built afresh for each paint to
    // follow the theme.
    AttributedString s;
    s.setText (text);
    s.setFont (tooltipFont());
    s.setColour (roleColour (ColourRoles::texto));
    s.setJustification (Justification::topLeft);
    s.setWordWrap (AttributedString::byWord);

    TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

Rectangle<int> PelkLookAndFeel::getTooltipBounds (const String& tipText, Point<int> screenPos, Rectangle<int> parentArea)
{
    // Sized from the very layout drawTooltip() draws: every line of the tip on a
    // line of its own, long lines wrapped at the widest a tooltip gets, nothing
    // squeezed.
    const auto layout = tooltipLayout (tipText, (float) (tooltipMaxWidth - 2 * tooltipPadX));
    float used = 0.0f;

    for (int i = 0; i < layout.getNumLines(); ++i)
        used = jmax (used, layout.getLine (i).getLineBoundsX().getEnd());

    // The spare pixel keeps the painted wrap width above the measured one: a longest line of 80.3
    // is given 82 after padding, so no word moves to a new line and the height still holds.
    const int width = jmin ((int) std::ceil (used) + 2 * tooltipPadX + 1, tooltipMaxWidth);
    const int height = (int) std::ceil (layout.getHeight()) + 2 * tooltipPadY;
    // Starts right of and below the pointer, then is pushed back inside the parent area.
    auto box = Rectangle<int> (screenPos.x + 12, screenPos.y + 18, width, height).constrainedWithin (parentArea);

    // Never over the control it explains (its face and value): below it when
    // there is room, else above it.
    if (! tooltipAnchor.isEmpty() && box.intersects (tooltipAnchor))
    {
        constexpr int gap = 4;
        // Only y changes, so the horizontal fit is kept. With an anchor from y 170 to 200 and a
        // height of 30, below starts at 204 and above at 136. If neither fits whole, the first
        // position stays.
        const auto below = box.withY (tooltipAnchor.getBottom() + gap), above = box.withY (tooltipAnchor.getY() - gap - height);

        if (parentArea.contains (below))
            box = below;
        else if (parentArea.contains (above))
            box = above;
    }

    return box;
}

void PelkLookAndFeel::drawTooltip (Graphics& g, const String& text, int width, int height)
{
    g.fillAll (roleColour (ColourRoles::placa));
    // Takes off the same padding that getTooltipBounds() added, so the lines break as measured;
    // the wrap width is held to at least 1.
    tooltipLayout (text, (float) jmax (width - 2 * tooltipPadX, 1))
        .draw (g, Rectangle<float> ((float) tooltipPadX, (float) tooltipPadY, (float) jmax (width - 2 * tooltipPadX, 0),
                                    (float) jmax (height - 2 * tooltipPadY, 0)));
}
