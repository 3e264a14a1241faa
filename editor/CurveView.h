#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PelkAudioProcessor;

/** The transfer curve with the current operating point. Holds its place in the
    layout; the drawing comes with the views. */
class CurveView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit CurveView (PelkAudioProcessor&) {}
    ~CurveView() override = default;

    void setDotLevel (float level) { dotLevel = level; }

private:
    float dotLevel = 0.0f;
};
