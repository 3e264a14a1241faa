/*
 * Paints a knob in layers from back to front: tick dots, the full track, the filled arc, the
 * origin dot, the body with its two rims, and the pointer. Positions become angles by linear
 * mapping over the start-to-end span, and sizes mostly scale with the radius, so one routine
 * serves small and large knobs. Nothing is kept between calls.
 */
#include "ui/KnobFace.h"

using namespace juce;

namespace
{
    Point<float> onCircle (Point<float> centre, float radius, float angle)
    {
        // Sine goes to x and minus cosine to y because screen y grows downwards: angle 0 lands at
        // the top, pi/2 at the right.
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    void strokeArc (Graphics& g, Point<float> centre, float radius, float from, float to, float thickness)
    {
        Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, PathStrokeType (thickness, PathStrokeType::curved, PathStrokeType::rounded));
    }

    void fillDot (Graphics& g, Point<float> centre, float diameter)
    {
        g.fillEllipse (Rectangle<float> (diameter, diameter).withCentre (centre));
    }
}

void drawKnobFace (Graphics& g, Rectangle<float> bounds, float position, float originPosition,
                   float startAngle, float endAngle, Colour accent, const KnobPalette& palette,
                   bool large, bool hover)
{
    const float r = jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto centre = bounds.getCentre();
    // The track is 11% of the radius within limits: r = 30 gives 3.3, r = 50 would give 5.5 and is
    // held at 4.5.
    const float track = jlimit (2.5f, 4.5f, 0.11f * r);
    const float span = endAngle - startAngle;
    const float valueAngle = startAngle + span * position;

    if (large)
    {
        g.setColour (palette.marks.withMultipliedAlpha (0.7f));

        // Eleven dots mark ten equal steps, both ends included. They reach about 5.8 beyond r, so
        // the caller must leave that margin around the bounds.
        for (int i = 0; i <= 10; ++i)
            fillDot (g, onCircle (centre, r + 4.5f, startAngle + (float) i * span / 10.0f), 2.6f);
    }

    g.setColour (palette.plate.brighter (0.08f));
    strokeArc (g, centre, r, startAngle, endAngle, track);

    const float originAngle = originPosition >= 0.0f ? startAngle + span * originPosition : startAngle;

    // An arc this short is skipped, since its rounded caps would still show as a blob.
    if (std::abs (valueAngle - originAngle) > 0.01f)
    {
        g.setColour (hover ? accent.brighter (0.15f) : accent);
        // Ordering the two angles lets the arc grow either way from the origin.
        strokeArc (g, centre, r, jmin (valueAngle, originAngle), jmax (valueAngle, originAngle), track);
    }

    if (originPosition >= 0.0f)
    {
        g.setColour (palette.marks);
        fillDot (g, onCircle (centre, r, originAngle), 0.7f * track);
    }

    const float body = 0.69f * r;
    g.setColour (hover ? palette.plate.brighter (0.12f) : palette.plate);
    fillDot (g, centre, 2.0f * body);
    g.setColour (Colours::black.withAlpha ((uint8) 115));
    g.drawEllipse (Rectangle<float> (2.0f * body, 2.0f * body).withCentre (centre), 1.0f);
    const float inner = jmax (2.0f * body - 3.0f, 0.0f);
    g.setColour (Colours::white.withAlpha ((uint8) 15));
    g.drawEllipse (Rectangle<float> (inner, inner).withCentre (centre), 1.0f);

    g.setColour (palette.pointer);
    g.drawLine (Line<float> (onCircle (centre, 0.25f * body, valueAngle), onCircle (centre, 0.92f * body, valueAngle)),
                jlimit (2.0f, 3.2f, 0.08f * r));
}
