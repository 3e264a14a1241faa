/*
 * Turns successive meter readings into held, counted and smoothed values, and writes them as text.
 * The hold, check and smooth methods advance their state on every call, so each relies on one call
 * per tick to keep its timing.
 */
#include "editor/MeterReadouts.h"

#include "ui/Bilingual.h"
#include "ui/NumberText.h"

void MeterReadouts::holdPeak (float o)
{
    heldPeak.update (o, holdTicks, 0.5f, -100.0f);
}

void MeterReadouts::holdInputPeak (float i)
{
    heldInput.update (i, holdTicks, 0.5f, -100.0f);
}

void MeterReadouts::checkCeiling (float o, float ceilingDb)
{
    if (o > ceilingDb + 0.05f)
        overTicks = overWarningTicks;
    else if (overTicks > 0)
        --overTicks;
}

float MeterReadouts::smoothLoudness (float gain)
{
    // From 0, a steady gain of 6 shows 0.9, then 1.665, closing in on 6.
    luDisplay += (gain - luDisplay) * 0.15f;
    return luDisplay;
}

juce::String MeterReadouts::peakNumber (float held)
{
    return held <= -99.0f ? utf8 ("\xe2\x88\x92\xe2\x88\x9e") : formatNumber (held, 1, false);
}

juce::String MeterReadouts::peakText() const
{
    return peakNumber (heldPeak.value) + " dBTP";
}

juce::String MeterReadouts::loudnessText() const
{
    return formatNumber (luDisplay, 1, true) + " LU";
}

juce::String MeterReadouts::latencyText (int latencySamples, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return juce::String (latencySamples * 1000.0 / rate, 1) + " ms";
}
