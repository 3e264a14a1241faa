#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/Knob.h"

#include <array>
#include <memory>

class InterfaceSettings;

/** The bottom panel: the main knobs (push, effect, ceiling), and the fine
    settings that SETTINGS shows in their place (input, curve, output, CLIP,
    release with AUTO, link), with DELTA and SETTINGS beside them. */
class KnobPanel : public juce::Component
{
public:
    KnobPanel (juce::AudioProcessorValueTreeState& parameters, InterfaceSettings& settings);
    ~KnobPanel() override;

    /** The settings button's click: swaps the main knobs for the fine settings. */
    void toggleSettings();

    /** Re-reads the theme's accents and the language into the buttons. */
    void refreshTheme();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    /** What SETTINGS shows in the main knobs' place. */
    std::array<juce::Component*, 7> fineSettings();
    void configureButtons (juce::AudioProcessorValueTreeState& parameters);

    InterfaceSettings& settings;
    Knob pushKnob, ceilingKnob, inputKnob, effectKnob, curveKnob, outputKnob, releaseKnob, linkKnob;
    juce::TextButton deltaButton, settingsButton, clipButton, autoButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment, clipAttachment, autoAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobPanel)
};
