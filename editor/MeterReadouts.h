#pragma once

#include <juce_core/juce_core.h>

#include "editor/HeldPeak.h"

/** The texts under the meters and what they remember between editor ticks: the
    held input and output true peaks, the over-ceiling warning and the smoothed
    loudness gain. Starts afresh with each editor. */
class MeterReadouts
{
public:
    /** Holds a new high for 60 ticks (about 2 s), then lets it fall 0.5 dB per
        tick down to -100. */
    void holdPeak (float outputPeakDb);

    /** The same for the input's true peak. */
    void holdInputPeak (float inputPeakDb);

    /** Starts (or restarts) the 60-tick warning when the output true peak is more
        than 0.05 dB over the ceiling; otherwise counts the warning down. */
    void checkCeiling (float outputPeakDb, float ceilingDb);

    /** One-pole smoothing of the loudness gain, 15 % of the way per tick. */
    float smoothLoudness (float loudnessGainLu);

    bool isOver() const noexcept { return overTicks > 0; }

    /** "-∞ dBTP" at -99 and below, else the held peak with one decimal. */
    juce::String peakText() const;

    /** A held peak's number alone, as peakText() writes it. */
    static juce::String peakNumber (float heldDb);

    /** The smoothed gain with one decimal and a sign, in LU. */
    juce::String loudnessText() const;

    /** A latency in milliseconds with one decimal (48 kHz assumed for a rate
        that is not above 0). */
    static juce::String latencyText (int latencySamples, double sampleRate);

    static constexpr int holdTicks = 60;
    static constexpr int overWarningTicks = 60;

    HeldPeak heldPeak, heldInput;
    float luDisplay = 0.0f;
    int overTicks = 0;
};
