#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/PelkLookAndFeel.h"

#include <initializer_list>
#include <utility>

/** The small steps the window's panels share: placing their controls, drawing
    their painted panels and captions, and labelling their buttons. */
namespace Panels
{
    /** Gives each control its design-space bounds. */
    inline void place (std::initializer_list<std::pair<juce::Component*, juce::Rectangle<int>>> layout)
    {
        for (const auto& [component, bounds] : layout)
            component->setBounds (bounds);
    }

    /** A painted panel: a rounded rectangle in the panel colour. */
    inline void fillPanel (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (roleColour (ColourRoles::panel));
        g.fillRoundedRectangle (area.toFloat(), 3.0f);
    }

    /** Sets a button's text only when it changes (a button repaints on every setButtonText). */
    inline void setText (juce::Button& b, const juce::String& text)
    {
        if (b.getButtonText() != text)
            b.setButtonText (text);
    }

    /** The colour the look and feel lights a button in when it is on. */
    inline void setAccent (juce::Button& b, juce::Colour c)
    {
        b.getProperties().set (PelkLookAndFeel::accentProperty, juce::String::toHexString ((int) c.getARGB()));
    }

    inline void drawLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r)
    {
        g.drawText (text, r, juce::Justification::centredLeft, true);
    }
}
