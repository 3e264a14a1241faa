#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the window at the content's aspect ratio, between a smallest and a
    largest size.

    For a drag of the corner the framework lets the side that moved further
    relative to the window's current shape lead. Inside a host that shape is
    whatever the host last gave the window (its own window's shape, or a size it
    has not caught up with yet), and a step measured against it went the wrong
    way: the window shrank under a drag outwards, or stopped short. Here a
    corner drag is measured against the content's own shape, so the window
    lands where the pointer is, whatever shape it had and however far the
    pointer moved in one step. Edges and the host's own requests are handled
    as the framework handles them. */
class AspectConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    AspectConstrainer (int contentWidth, int contentHeight) : shape (contentWidth, contentHeight)
    {
        setFixedAspectRatio ((double) contentWidth / (double) contentHeight);
    }

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override
    {
        // Of the previous bounds, a drag of the right and bottom edges uses only
        // the shape, to choose the leading side.
        const bool corner = stretchingBottom && stretchingRight && ! stretchingTop && ! stretchingLeft;
        const auto reference = corner ? previous.withSize (shape.x, shape.y) : previous;

        ComponentBoundsConstrainer::checkBounds (bounds, reference, limits, stretchingTop, stretchingLeft, stretchingBottom,
                                                 stretchingRight);
    }

private:
    juce::Point<int> shape;
};
