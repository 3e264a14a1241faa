#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/WaveHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The last five seconds or so before and after PELK as a scrolling min/max
    waveform: the output first in the accent colour, the input over it in the
    secondary colour, newest at the right; the ceiling as two dotted lines; the
    limiter's gain reduction hanging from the band's top edge in the alert colour,
    column by column (24 dB reach the centre line). Draws from the owner's history
    and keeps nothing itself. */
class WaveView : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    /** Draws `history`, and the ceiling that `parameters` hold. */
    WaveView (juce::AudioProcessorValueTreeState& parameters, const WaveHistory& history);
    ~WaveView() override;

    /** Where things go in a view of a given size. */
    struct Geometry
    {
        float centre = 0.0f;  // y of amplitude 0
        float scale = 0.0f;   // pixels per unit of amplitude
        int plotWidth = 0;    // columns available, x = 6 ... 6 + plotWidth
        int perColumn = 1;    // records per column

        static Geometry forSize (int width, int height);

        /** Whole columns the history fills, up to the plot's width. */
        int columns (int recordCount) const noexcept;
    };

    /** Extremes of one column (0 is the newest), each starting from 0. */
    struct Extent
    {
        float hi = 0.0f, lo = 0.0f;
    };

    static Extent inputColumn (const WaveHistory&, int column, int perColumn) noexcept;
    static Extent outputColumn (const WaveHistory&, int column, int perColumn) noexcept;

    /** The most the limiter took off during a column's records, in dB (>= 0). */
    static float reductionColumn (const WaveHistory&, int column, int perColumn) noexcept;

    /** The gain reduction reaching the centre line. */
    static constexpr float reductionRangeDb = 24.0f;

    /** The band the reduction of a column fills, hanging from the band's top edge:
        (x, top, 1, depth); empty without reduction. */
    static juce::Rectangle<float> reductionRectangle (const Geometry&, int column, float reductionDb) noexcept;

    /** The band a column fills, (x, top, 1, height), clipped at +-1.04 and at
        least one pixel high. */
    static juce::Rectangle<float> columnRectangle (const Geometry&, int column, Extent) noexcept;

    void paint (juce::Graphics&) override;

    static constexpr float bandLimit = 1.04f;

private:
    void paintColumns (juce::Graphics&, const Geometry&, bool output);
    void paintCeiling (juce::Graphics&, const Geometry&);
    void paintReduction (juce::Graphics&, const Geometry&);

    juce::AudioProcessorValueTreeState& parameters;
    const WaveHistory& history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveView)
};
