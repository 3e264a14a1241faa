#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Bilingual.h"

/** A tooltip window that shows the half of a bilingual tip in the interface
    language, read each time a tip is shown. */
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    LangTooltipWindow (juce::Component* parent, int delayMs) : juce::TooltipWindow (parent, delayMs) {}

    juce::String getTipFor (juce::Component& component) override
    {
        return pickLanguage (juce::TooltipWindow::getTipFor (component));
    }
};
