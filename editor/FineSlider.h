#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The knob's mouse handling: 250 pixels of drag cover the whole range, 2500
    with Shift; a double-click asks the owner for text entry instead of the
    framework's double-click behaviour. Draws nothing itself. */
class FineSlider : public juce::Slider
{
public:
    static constexpr int dragPixels = 250;
    static constexpr int fineDragPixels = 2500;

    FineSlider() = default;
    ~FineSlider() override = default;

    std::function<void()> onDoubleClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : dragPixels);
        juce::Slider::mouseDown (e);
    }

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        if (onDoubleClick)
            onDoubleClick();
    }
};
