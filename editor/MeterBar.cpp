#include "editor/MeterBar.h"

#include "editor/PelkLookAndFeel.h"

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

    level = jmax (level - range / 44.0f, x);

    if (x >= peak)
    {
        peak = x;
        peakTicks = peakHoldUpdates;
    }
    else if (peakTicks > 0)
    {
        --peakTicks;
    }
    else
    {
        peak -= range / 66.0f;
    }

    repaint();
}

float MeterBar::norm (float v) const noexcept
{
    return jlimit (0.0f, 1.0f, (v - minDb) / (maxDb - minDb));
}

void MeterBar::paint (Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    const float lh = jmin (h, 16.0f);
    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (10.0f));
    g.drawText (label, Rectangle<float> (0.0f, 0.0f, w, lh), Justification::centred, true);

    const float x = jmax ((w - 12.0f) / 2.0f, 0.0f);
    const float bw = w - 2.0f * x;
    const float top = lh + 2.0f;
    const float th = jmax (h - lh - 4.0f, 0.0f);
    const float bottom = top + th;
    g.setColour (roleColour (ColourRoles::fondo).withAlpha ((uint8) 178));
    g.fillRect (x, top, bw, th);

    const float y = bottom - th * norm (level);
    g.setColour (isOverZero() ? alertColour() : roleColour (colour));
    g.fillRect (x, y, bw, jmax (bottom - y, 0.0f));

    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 230));
    g.fillRect (x, bottom - th * norm (peak) - 1.0f, bw, 2.0f);

    if (spansZero())
    {
        g.setColour (roleColour (ColourRoles::rotulos).withAlpha ((uint8) 128));
        g.fillRect (x - 3.0f, bottom - th * norm (0.0f), bw + 6.0f, 1.0f);
    }
}
