#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "persistence/Themes.h"

/** A vertical level bar with its label. The bar itself is drawn by a later
    change; for now it holds its place and its tooltip in the layout. */
class MeterBar : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    MeterBar (const juce::String& labelText, ColourRoles::Role colourRole, float minimumDb, float maximumDb)
        : label (labelText), colour (colourRole), minDb (minimumDb), maxDb (maximumDb)
    {
        setInterceptsMouseClicks (true, false);
    }

    ~MeterBar() override = default;

    const juce::String label;
    const ColourRoles::Role colour;
    const float minDb, maxDb;
};
