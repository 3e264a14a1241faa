/*
 * Relays the selector's own change broadcasts to onColourChanged by listening to itself. The
 * starting colour is set silently and before the listener is attached, so building the picker
 * reports nothing.
 */
#include "themes/LivePicker.h"

LivePicker::LivePicker (juce::Colour initial)
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                            | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            4, 7)
{
    setCurrentColour (initial, juce::dontSendNotification);
    setSize (260, 300);
    addChangeListener (this);
}

LivePicker::~LivePicker()
{
    removeChangeListener (this);
}

void LivePicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onColourChanged)
        onColourChanged (getCurrentColour().withAlpha ((juce::uint8) 255));
}
