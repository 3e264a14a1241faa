#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/MeterBar.h"
#include "editor/MeterReadouts.h"
#include "editor/ReductionBar.h"

class SignalChain;

/** The panel right of the views: the IN, OUT and +LU bars with their scales,
    the held peaks, the loudness readout, the reduction bar and the latency. */
class MeterPanel : public juce::Component
{
public:
    /** The ceiling is read from `parameters` (the over warning), the latency
        from the processor at the rate `chain` was prepared at. */
    MeterPanel (juce::AudioProcessorValueTreeState& parameters, const juce::AudioProcessor& processor, const SignalChain& chain);

    /** One tick's true peaks (in dB, -100 when the audio delivered nothing)
        and the loudness gain (LU): the bars, the held peaks and the warning. */
    void showLevels (float inputPeakDb, float outputPeakDb, float loudnessGainLu);

    /** The gain reduction the latest waves ended at, in dB. */
    void showReduction (float reductionDb);

    /** The latency under the meters, in milliseconds at the prepared rate. */
    juce::String latencyReadout() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    void paintReadouts (juce::Graphics&);

    juce::AudioProcessorValueTreeState& parameters;
    const juce::AudioProcessor& processor;
    const SignalChain& chain;
    ReductionBar reductionBar;
    MeterBar inMeter, outMeter, luMeter;
    MeterReadouts readouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterPanel)
};
