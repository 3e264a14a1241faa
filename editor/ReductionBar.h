#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HeldPeak.h"

/** The ceiling limiter's gain reduction as a horizontal bar under the meters:
    "GR", then a track from 0 dB at its left end to -24 dB at its right, marked
    every 6 dB. Fed once per editor tick with the most taken off since the last
    tick (dB, positive). The bar grows at once and falls back by 1 dB per tick;
    a marker holds the largest reduction for 30 ticks. */
class ReductionBar : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    ReductionBar();

    void setReduction (float reductionDb);

    float getReduction() const noexcept { return level; }
    float getHeldReduction() const noexcept { return held.value; }

    /** The track in this component's pixels, and where a reduction falls on it. */
    juce::Rectangle<float> trackBounds() const noexcept;
    float xOf (float reductionDb) const noexcept;

    void paint (juce::Graphics&) override;

    static constexpr float rangeDb = 24.0f;
    static constexpr float markStepDb = 6.0f;
    static constexpr float fallPerTick = 1.0f;
    static constexpr int holdTicks = 30;

private:
    float level = 0.0f;
    HeldPeak held { 0.0f, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReductionBar)
};
