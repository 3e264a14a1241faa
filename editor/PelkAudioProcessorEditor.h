#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

#include "editor/AspectConstrainer.h"
#include "editor/PelkContent.h"

/** The plug-in window: one PelkContent laid out at 900 x 520 and scaled as one
    picture to fit the window. The window's own corner keeps the content's
    aspect ratio; a size a host imposes is filled around the picture. Opening it
    opens the analysis gate; closing it closes the gate. */
class PelkAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PelkAudioProcessorEditor (const EditorParts&);
    ~PelkAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where the 900 x 520 content lands in a window of any size: scaled to fit
        whole, centred; the rest shows the background colour. */
    static juce::AffineTransform contentTransform (int width, int height);

    PelkContent& getContent() noexcept { return content; }

    /** The size a stored width and height reopen at: the width with the height
        that keeps the aspect ratio, or nothing when either is unusable. */
    static std::optional<juce::Rectangle<int>> restoredSize (int storedWidth, int storedHeight);

private:
    EditorParts parts;
    AspectConstrainer sizeRules;
    PelkContent content;
    std::unique_ptr<juce::Timer> terminationWatch; // the standalone application only
    bool opened = false; // set once the constructor has given the window its size

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkAudioProcessorEditor)
};
