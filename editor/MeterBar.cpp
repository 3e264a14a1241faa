/*
 * Draws a vertical level bar and the numbers of its scale. Each reading passes through setLevel,
 * which updates the level and the held peak and asks for a repaint; paint only reads them. Every
 * height comes from yOf, which places a level on trackBounds through norm, so the fill, the peak
 * line, the marks and the scale painted by the parent stay aligned.
 */
#include "editor/MeterBar.h"

#include "ui/PelkLookAndFeel.h"

using namespace juce;

MeterBar::MeterBar (const String& labelText, ColourRoles::Role colourRole, float minimumDb, float maximumDb)
    : label (labelText), colour (colourRole), minDb (minimumDb), maxDb (maximumDb)
{
    setInterceptsMouseClicks (true, false);
}

MeterBar::~MeterBar() = default;

void MeterBar::setLevel (float x)
{
    const float range = maxDb - minDb;

    // On a range of -60 to 6 the fall is 1.5 per update: from 0, a reading of -100 leaves -1.5.
    // The level is stored unclamped; norm limits it for drawing.
    level = jmax (level - range / 44.0f, x);

    peak.update (x, peakHoldUpdates, range / 66.0f);

    repaint();
}

float MeterBar::norm (float v) const noexcept
{
    // Needs maxDb above minDb, since equal ends would divide by zero. On -60 to 6, -27 gives 0.5.
    return jlimit (0.0f, 1.0f, (v - minDb) / (maxDb - minDb));
}

Rectangle<float> MeterBar::trackBounds() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float labelHeight = jmin (h, 16.0f);
    // Centres a track 12 pixels wide; a narrower component gives it the full width instead.
    const float x = jmax ((w - 12.0f) / 2.0f, 0.0f);
    return { x, labelHeight + 2.0f, w - 2.0f * x, jmax (h - labelHeight - 4.0f, 0.0f) };
}

float MeterBar::yOf (float v) const noexcept
{
    const auto track = trackBounds();
    return track.getBottom() - track.getHeight() * norm (v);
}

void MeterBar::paint (Graphics& g)
{
    const float w = (float) getWidth();
    const auto track = trackBounds();
    const float x = track.getX(), bw = track.getWidth(), top = track.getY(), th = track.getHeight();
    const float bottom = track.getBottom();

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    g.drawText (label, Rectangle<float> (0.0f, 0.0f, w, top - 2.0f), Justification::centred, true);

    g.setColour (roleColour (ColourRoles::fondo).withAlpha ((uint8) 178));
    g.fillRect (x, top, bw, th);

    const float y = yOf (level);
    g.setColour (isOverZero() ? alertColour() : roleColour (colour));
    g.fillRect (x, y, bw, jmax (bottom - y, 0.0f));

    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 230));
    g.fillRect (x, yOf (peak.value) - 1.0f, bw, 2.0f);

    // Marks as thin gaps across the bar, so the numbers beside it have the room.
    g.setColour (roleColour (ColourRoles::panel).withAlpha ((uint8) 190));

    for (const float m : marks)
        g.fillRect (x, (float) (int) yOf (m), bw, 1.0f);

    if (spansZero())
    {
        g.setColour (roleColour (ColourRoles::rotulos).withAlpha ((uint8) 128));
        g.fillRect (x - 3.0f, yOf (0.0f), bw + 6.0f, 1.0f);
    }
}

void paintMeterScale (Graphics& g, const MeterBar& bar, float centreX)
{
    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));

    // The top number stays under the bar's label.
    const float top = (float) bar.getY() + bar.trackBounds().getY() + 5.0f;

    for (const float m : bar.getMarks())
    {
        // yOf answers in the bar's own pixels, so the bar's position is added to reach the
        // parent's.
        const float y = jmax (top, (float) bar.getY() + bar.yOf (m));
        g.drawText (String (std::abs (roundToInt (m))), Rectangle<float> (centreX - 12.0f, y - 6.0f, 24.0f, 12.0f),
                    Justification::centred, false);
    }
}
