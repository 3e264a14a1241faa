#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Bilingual.h"
#include "ui/PelkLookAndFeel.h"
#include "persistence/InterfaceSettings.h"

/** A tooltip window that shows the half of a bilingual tip in the interface
    language, read from the settings each time a tip is shown; none while the control is held (a
    knob being turned), and placed where it does not cover the control. */
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    LangTooltipWindow (juce::Component* parent, int delayMs, const InterfaceSettings& shared)
        : juce::TooltipWindow (parent, delayMs), settings (shared)
    {
    }

    juce::String getTipFor (juce::Component& component) override
    {
        if (component.isMouseButtonDown (true))
            return {};

        if (auto* lf = dynamic_cast<PelkLookAndFeel*> (&getLookAndFeel()))
        {
            const auto onScreen = component.getScreenBounds();
            lf->setTooltipAnchor (getParentComponent() != nullptr ? getParentComponent()->getLocalArea (nullptr, onScreen) : onScreen);
        }

        return pickLanguage (juce::TooltipWindow::getTipFor (component), settings.isEnglish());
    }

private:
    const InterfaceSettings& settings;
};
