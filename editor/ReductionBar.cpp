/*
 * Draws a horizontal bar whose fill and peak marker follow a stream of values in dB. Each call of
 * setReduction advances the fall and the hold by one step, so the calling rate sets their speed.
 * paint only reads that state, and places fill, marker and scale through xOf so that they line up.
 */
#include "editor/ReductionBar.h"

#include "ui/PelkLookAndFeel.h"

using namespace juce;

namespace
{
    constexpr float labelWidth = 22.0f, trackHeight = 6.0f;
}

ReductionBar::ReductionBar() = default;

void ReductionBar::setReduction (float reductionDb)
{
    const float x = jlimit (0.0f, rangeDb, reductionDb);
    // Rises at once and falls by fallPerTick: from 10, an input of 3 gives 9 and an input of 12
    // gives 12.
    level = jmax (level - fallPerTick, x);
    held.update (x, holdTicks, fallPerTick, 0.0f);
    repaint();
}

Rectangle<float> ReductionBar::trackBounds() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return { labelWidth, (h - trackHeight) / 2.0f, jmax (w - labelWidth, 0.0f), trackHeight };
}

float ReductionBar::xOf (float reductionDb) const noexcept
{
    const auto track = trackBounds();
    return track.getX() + track.getWidth() * jlimit (0.0f, 1.0f, reductionDb / rangeDb);
}

void ReductionBar::paint (Graphics& g)
{
    const auto track = trackBounds();

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    g.drawText ("GR", Rectangle<float> (0.0f, 0.0f, labelWidth, (float) getHeight()), Justification::centredLeft, false);

    g.setColour (roleColour (ColourRoles::fondo).withAlpha ((uint8) 178));
    g.fillRect (track);

    g.setColour (alertColour());
    g.fillRect (track.withRight (xOf (level)));

    if (held.value > 0.0f)
    {
        g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 230));
        g.fillRect (xOf (held.value) - 1.0f, track.getY(), 2.0f, track.getHeight());
    }

    // Marks every 6 dB, above and below the track.
    g.setColour (roleColour (ColourRoles::rotulos).withAlpha ((uint8) 160));

    for (float db = 0.0f; db <= rangeDb; db += markStepDb)
    {
        // The last mark, at 24 dB, would start on the track's right edge; it is moved one pixel
        // left to stay inside.
        const float x = jmin (xOf (db), track.getRight() - 1.0f);
        g.fillRect (x, track.getY() - 3.0f, 1.0f, 2.0f);
        g.fillRect (x, track.getBottom() + 1.0f, 1.0f, 2.0f);
    }
}
