#pragma once

#include <juce_graphics/juce_graphics.h>

/** The three colours of a knob face besides its accent. */
struct KnobPalette
{
    juce::Colour plate, pointer, marks;
};

/** Where every knob's travel starts and ends, in radians clockwise from 12
    o'clock: from about 7:30 round to 4:30. */
inline constexpr float knobStartAngle = 1.25f * juce::MathConstants<float>::pi;
inline constexpr float knobEndAngle = 2.75f * juce::MathConstants<float>::pi;

/** Draws a rotary knob face: value track, filled arc from the origin (or the
    start) to the value, origin dot, body and pointer; tick dots on large knobs.
    Angles are radians clockwise from 12 o'clock; `position` and
    `originPosition` are proportions of the rotary range (originPosition < 0:
    no origin). Shared by the editor and the mixer-panel display. */
void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> bounds, float position, float originPosition,
                   float startAngle, float endAngle, juce::Colour accent, const KnobPalette& palette,
                   bool large, bool hover);
