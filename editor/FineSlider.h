#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

/** The knob's mouse handling: 250 pixels of drag cover the whole range, 2500
    with Shift; a wheel notch moves exactly one step of the parameter (smooth
    scrolling moves a step for each notch's worth of movement); Alt + click or
    Ctrl + click returns to the default (window managers often keep Alt + click
    for themselves); a double-click asks the owner for text entry instead of the
    framework's double-click behaviour. Draws nothing itself. */
class FineSlider : public juce::Slider
{
public:
    static constexpr int dragPixels = 250;
    static constexpr int fineDragPixels = 2500;

    FineSlider() = default;
    ~FineSlider() override = default;

    std::function<void()> onDoubleClick;

    /** What one wheel notch reports (the framework's X11 and Windows notches). */
    static constexpr float notchDelta = 50.0f / 256.0f;

    void mouseDown (const juce::MouseEvent& e) override
    {
        setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : dragPixels);

        // Ctrl + click goes the way Alt + click does: the framework's return to the
        // default, as one gesture.
        const auto plain = e.mods.withoutMouseButtons();

        if (plain == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) && e.mods.isLeftButtonDown())
        {
            const auto asAlt = e.mods.withoutFlags (juce::ModifierKeys::ctrlModifier).withFlags (juce::ModifierKeys::altModifier);
            juce::Slider::mouseDown (copyOf (e, asAlt, e.eventTime));
            return;
        }

        juce::Slider::mouseDown (e);
    }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
        wheelTravel += wheel.isReversed ? -delta : delta;
        const int notches = (int) (wheelTravel / notchDelta + (wheelTravel > 0.0f ? 0.01f : -0.01f));

        if (notches == 0)
            return;

        wheelTravel -= (float) notches * notchDelta;

        // The framework moves at least one step for any wheel movement, each as a
        // gesture of its own: a tiny movement per notch moves exactly one step.
        // (It drops a second event with the same time as a duplicate.)
        const juce::MouseWheelDetails tiny { 0.0f, notches > 0 ? 1.0e-4f : -1.0e-4f, false, wheel.isSmooth, wheel.isInertial };

        for (int k = 0; k < std::abs (notches); ++k)
            juce::Slider::mouseWheelMove (copyOf (e, e.mods, e.eventTime + juce::RelativeTime::milliseconds (k)), tiny);
    }

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        if (onDoubleClick)
            onDoubleClick();
    }

private:
    static juce::MouseEvent copyOf (const juce::MouseEvent& e, juce::ModifierKeys mods, juce::Time time)
    {
        return { e.source, e.position, mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY, e.eventComponent,
                 e.originalComponent, time, e.mouseDownPosition, e.mouseDownTime, e.getNumberOfClicks(),
                 e.mouseWasDraggedSinceMouseDown() };
    }

    float wheelTravel = 0.0f;
};
