#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CurveView.h"
#include "editor/Knob.h"
#include "editor/LangTooltipWindow.h"
#include "editor/MeterBar.h"
#include "editor/MeterReadouts.h"
#include "editor/PelkLookAndFeel.h"
#include "editor/WaveHistory.h"
#include "editor/WaveView.h"

class PelkAudioProcessor;

/** Everything inside the plug-in window, laid out in the 900 x 520 design space:
    views, knobs, meters and buttons, the painted panels and captions, undo and
    redo, the A/B slots and the 33 ms refresh timer. */
class PelkContent : public juce::Component,
                    private juce::Timer
{
public:
    explicit PelkContent (PelkAudioProcessor& processor);
    ~PelkContent() override;

    /** Re-reads the theme and the language into everything that caches them. */
    void refreshTheme();

    /** The cheap per-tick refresh of button texts and states. */
    void refreshStates();

    /** The settings button's click: swaps the main knobs for the fine settings. */
    void toggleSettings();

    /** Creates or destroys the tooltip window. */
    void setTooltipsEnabled (bool on);
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

    /** One timer tick, also called directly by benchmarks. */
    void timerCallback() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    void configureButtons();
    void addChildren();
    void paintHeader (juce::Graphics&);
    void paintPanels (juce::Graphics&);
    void paintReadouts (juce::Graphics&);
    void updateMeters();
    void selectCompareSlot (int slot);
    void toggleTips();
    void undo();
    void redo();

    PelkAudioProcessor& processor;
    PelkLookAndFeel lookAndFeel;
    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    WaveHistory waveHistory;
    WaveView waveView;
    CurveView curveView;
    Knob pushKnob, ceilingKnob, inputKnob, effectKnob, curveKnob, outputKnob;
    MeterBar inMeter, outMeter, luMeter;
    juce::TextButton deltaButton, settingsButton, clipButton, bypassButton, qualityButton, languageButton,
        presetsButton, aButton, bButton, undoButton, redoButton, tipsButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment, bypassAttachment, clipAttachment;
    MeterReadouts readouts;
    int themeStamp = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkContent)
};
