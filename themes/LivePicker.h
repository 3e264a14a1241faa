#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** A colour selector that reports every change of its colour at once (one call
    per message-loop pass while the user drags), made opaque: there is no alpha
    channel, and no OK or cancel, because every change is applied as it comes. */
class LivePicker : public juce::ColourSelector,
                   private juce::ChangeListener
{
public:
    /** 260 x 300, starting at `initial` without a change notification. */
    explicit LivePicker (juce::Colour initial);
    ~LivePicker() override;

    std::function<void (juce::Colour)> onColourChanged;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePicker)
};
