#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/dsp/CurveShaper.h"

#include <optional>

class InterfaceSettings;

#include <juce_audio_processors/juce_audio_processors.h>

/** The static transfer of the chain with the current settings, input level
    along the bottom against output level up the side, both -36 ... 0 dBFS, with
    the 1:1 diagonal and a dot where the signal meets the curve now. Evaluates
    the engine's display law afresh on every paint. */
class CurveView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    /** Draws from the parameters it is given; the dot level comes from the owner. */
    CurveView (juce::AudioProcessorValueTreeState& parameters, const InterfaceSettings& settings);
    ~CurveView() override;

    /** The linear level last read from the processor's curve feed (0: no dot). */
    void setDotLevel (float level) noexcept { dotLevel = level; }
    float getDotLevel() const noexcept { return dotLevel; }

    /** The chain's static output in dBFS, clamped to the plot (-36 ... 0), for a
        display input level in dBFS. */
    static double outputDb (double inputDb, const CurveDisplayParams& params);

    /** Where the dot sits, (input dB, output dB), or nothing when the level is too
        small to show. */
    static std::optional<juce::Point<double>> dotPosition (float dotLevel, const CurveDisplayParams& params);

    /** The parameters as they are now. */
    CurveDisplayParams currentParams() const;

    void paint (juce::Graphics&) override;

    /** The plot's square in a view of this size: the frame the loudness panel
        shares. */
    static juce::Rectangle<float> plotSquare (int width, int height) noexcept;

    static constexpr double floorDb = -36.0;
    static constexpr int pathPoints = 241;

private:
    /** The plot square in view pixels and the mapping of levels onto it. */
    struct Plot
    {
        float side, bottom;
        float x (double db) const noexcept;
        float y (double db) const noexcept;
    };

    void paintGrid (juce::Graphics&, const Plot&);
    void paintCurve (juce::Graphics&, const Plot&, const CurveDisplayParams&);
    void paintDot (juce::Graphics&, const Plot&, const CurveDisplayParams&);
    void paintAxes (juce::Graphics&, const Plot&);

    juce::AudioProcessorValueTreeState& parameters;
    const InterfaceSettings& settings;
    float dotLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};
