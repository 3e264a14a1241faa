#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HeldPeak.h"
#include "persistence/Themes.h"

#include <vector>

/** A vertical level bar with its label, fed once per editor tick.

    Ballistics, counted in updates: the bar rises at once and falls by a 44th of
    its range per update; the peak marker follows every new high, stays put for
    30 updates, then falls by a 66th of the range per update. A bar whose range
    spans 0 (the true-peak meters) turns to the alert colour above 0. */
class MeterBar : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    MeterBar (const juce::String& labelText, ColourRoles::Role colourRole, float minimumDb, float maximumDb);
    ~MeterBar() override;

    /** One update with a new reading (dB or LU), then a repaint. Any float is
        accepted; values beyond the range are drawn at the track's ends. */
    void setLevel (float x);

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak.value; }
    int getPeakTicks() const noexcept { return peak.ticksLeft; }

    /** Levels marked with short ticks on both sides of the bar. */
    void setMarks (std::vector<float> levels) { marks = std::move (levels); }
    const std::vector<float>& getMarks() const noexcept { return marks; }

    /** The bar's track in this component's pixels, and the height of a level on it. */
    juce::Rectangle<float> trackBounds() const noexcept;
    float yOf (float x) const noexcept;

    /** True while the bar is drawn in the alert colour. */
    bool isOverZero() const noexcept { return spansZero() && level > 0.0f; }

    void paint (juce::Graphics&) override;

    static constexpr int peakHoldUpdates = 30;

    const juce::String label;
    const ColourRoles::Role colour;
    const float minDb, maxDb;

private:
    bool spansZero() const noexcept { return minDb < 0.0f && 0.0f < maxDb; }
    float norm (float v) const noexcept;

    float level = -100.0f;
    HeldPeak peak;
    std::vector<float> marks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterBar)
};

/** The numbers of a bar's marks, each centred on x (in the pixels of the bar's
    parent) at its level's height, without their sign: the dB marks all lie below
    0 and the LU marks above it. */
void paintMeterScale (juce::Graphics& g, const MeterBar& bar, float centreX);
