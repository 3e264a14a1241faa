#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct LoudnessFeed;
class LoudnessHistory;
class InterfaceSettings;

/** The output's loudness, in the curve view's place: integrated since the last
    reset (a click on it starts it again), loudness range and peak-to-loudness
    ratio, momentary and short-term now and at most, and a minute of short-term
    history against the chosen target, -36 ... 0 LUFS. Draws what the feed and
    the history hold; owns neither. */
class LoudnessView : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    LoudnessView (const LoudnessFeed& feed, const LoudnessHistory& history, const InterfaceSettings& settings);
    ~LoudnessView() override;

    /** Called on a click on the integrated figure, and on the target text. */
    std::function<void()> onResetClicked, onTargetClicked;

    /** The areas that answer clicks, in this component's pixels. */
    juce::Rectangle<float> integratedArea() const noexcept;
    juce::Rectangle<float> targetArea() const noexcept;

    /** The figure as the panel writes it: one decimal, or a dash for nothing
        measured (at or below -70 LUFS). */
    static juce::String loudnessText (float lufs);

    /** Where a loudness falls on the history's scale. */
    float historyY (float lufs) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr float historyFloor = -36.0f, historyTop = 0.0f;

private:
    struct Plot
    {
        float left, top, side;
    };

    Plot plot() const noexcept;
    juce::Rectangle<float> historyArea() const noexcept;
    void paintSummary (juce::Graphics&, const Plot&);
    void paintNowAndMaxima (juce::Graphics&, const Plot&);
    void paintHistory (juce::Graphics&);
    juce::Path historyTrace (juce::Rectangle<float> area) const;
    void paintFooter (juce::Graphics&, const Plot&);

    const LoudnessFeed& feed;
    const LoudnessHistory& history;
    const InterfaceSettings& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessView)
};
