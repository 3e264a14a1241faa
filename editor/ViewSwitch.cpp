/*
 * Draws two words with a separator between them and turns a click into a choice of one of them.
 * The word areas are measured from the current text on each use, so painting and hit testing agree
 * whatever the language. A click that changes the choice first updates the switch itself and then
 * calls onChange.
 */
#include "editor/ViewSwitch.h"

#include "ui/Texts.h"
#include "ui/PelkLookAndFeel.h"
#include "persistence/InterfaceSettings.h"

using namespace juce;

namespace
{
    Font switchFont()
    {
        return interfaceFont (11.0f);
    }
}

ViewSwitch::ViewSwitch (const InterfaceSettings& shared)
    : settings (shared)
{
    setMouseCursor (MouseCursor::PointingHandCursor);
}

ViewSwitch::Words ViewSwitch::words() const
{
    const auto language = settings.language();
    return { text (TextId::curveWord, language), "  |  ", text (TextId::loudnessWord, language) };
}

void ViewSwitch::setLoudnessShown (bool shown)
{
    // Does not call onChange, so an owner can set the state from its own onChange handler without
    // starting a loop.
    if (loudness != shown)
    {
        loudness = shown;
        repaint();
    }
}

Rectangle<float> ViewSwitch::curveWordArea() const
{
    return { 0.0f, 0.0f, switchFont().getStringWidthFloat (words().curve), (float) getHeight() };
}

Rectangle<float> ViewSwitch::loudnessWordArea() const
{
    const auto w = words();
    const auto font = switchFont();
    // Measured as one string, so that the second word starts where the text before it ends.
    const float x = font.getStringWidthFloat (w.curve + w.separator);
    return { x, 0.0f, font.getStringWidthFloat (w.loudness), (float) getHeight() };
}

void ViewSwitch::paint (Graphics& g)
{
    const auto w = words();
    const auto curveArea = curveWordArea(), loudnessArea = loudnessWordArea();
    const auto shown = roleColour (ColourRoles::destacado), other = roleColour (ColourRoles::rotulos);

    g.setFont (switchFont());
    g.setColour (loudness ? other : shown);
    g.drawText (w.curve, curveArea, Justification::centredLeft, false);
    g.setColour (other.withAlpha ((uint8) 128));
    g.drawText (w.separator, curveArea.withX (curveArea.getRight()).withRight (loudnessArea.getX()), Justification::centred, false);
    g.setColour (loudness ? shown : other);
    g.drawText (w.loudness, loudnessArea, Justification::centredLeft, false);
}

void ViewSwitch::mouseUp (const MouseEvent& e)
{
    if (e.source.hasMovedSignificantlySincePressed())
        return;

    // The half of the switch nearer each word answers for it.
    const bool wantLoudness = e.position.x >= (curveWordArea().getRight() + loudnessWordArea().getX()) / 2.0f;

    // With the first word ending at 40 and the second starting at 60, the border lies at 50, and x
    // = 50 picks loudness. A click on the word already shown does nothing.
    if (wantLoudness != loudness)
    {
        setLoudnessShown (wantLoudness);

        if (onChange)
            onChange (wantLoudness);
    }
}
