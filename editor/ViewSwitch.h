#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InterfaceSettings;

/** The curve panel's title as a switch: "CURVE | LOUDNESS". The view shown is
    written in the highlight colour, the other one as a caption; a click on a
    word shows its view. */
class ViewSwitch : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit ViewSwitch (const InterfaceSettings& settings);

    std::function<void (bool loudnessShown)> onChange;

    void setLoudnessShown (bool shown);
    bool isLoudnessShown() const noexcept { return loudness; }

    /** Where each word is drawn, in this component's pixels. */
    juce::Rectangle<float> curveWordArea() const;
    juce::Rectangle<float> loudnessWordArea() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    struct Words
    {
        juce::String curve, separator, loudness;
    };

    Words words() const;

    const InterfaceSettings& settings;
    bool loudness = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewSwitch)
};
