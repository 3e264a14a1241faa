#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "editor/PelkContent.h"

class PelkAudioProcessor;

/** The plug-in window: one PelkContent laid out at 900 x 520 and scaled as one
    picture to the window, which keeps the content's aspect ratio. Opening it
    opens the analysis gate; closing it closes the gate. */
class PelkAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PelkAudioProcessorEditor (PelkAudioProcessor&);
    ~PelkAudioProcessorEditor() override;

    void resized() override;

    PelkContent& getContent() noexcept { return content; }

    /** The size a stored width and height reopen at: the width with the height
        that keeps the aspect ratio, or nothing when either is unusable. */
    static std::optional<juce::Rectangle<int>> restoredSize (int storedWidth, int storedHeight);

private:
    PelkAudioProcessor& processor;
    PelkContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkAudioProcessorEditor)
};
