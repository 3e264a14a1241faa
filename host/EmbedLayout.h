#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where each element of the mixer-panel view goes, in logical pixels.

    Mode 0 is the strip (under 40 high), mode 1 the wide and mode 2 the tall
    arrangement. Wide panels are designed at 240 x 64 and tall ones at 110
    wide; larger panels are magnified copies of those. An element whose
    rectangle is empty is not drawn. Computed for every paint and every mouse
    message, never stored.
*/
struct EmbedLayout
{
    int mode = 0;
    juce::Rectangle<float> knob;
    juce::Rectangle<float> pushCaption;
    juce::Rectangle<float> pushValue;
    juce::Rectangle<float> reductionCaption;
    juce::Rectangle<float> reductionBar;
    juce::Rectangle<float> reductionValue;
    juce::Rectangle<float> gainCaption;
    juce::Rectangle<float> gainValue;
    bool largeKnob = false;
    bool compactTall = false;
    float magnification = 1.0f;

    /** The reduction number and the loudness gain share one rectangle. */
    bool sharedReadout() const noexcept { return ! gainValue.isEmpty() && reductionValue == gainValue; }

    static EmbedLayout compute (juce::Rectangle<float> area);
};
