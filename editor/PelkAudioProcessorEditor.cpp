#include "editor/PelkAudioProcessorEditor.h"

#include "editor/EditorLayout.h"
#include "engine/PelkAudioProcessor.h"

#include <cmath>

namespace L = EditorLayout;

namespace
{
    PelkAudioProcessor& openGate (PelkAudioProcessor& p)
    {
        p.editorOpen.exchange (true);
        return p;
    }
}

PelkAudioProcessorEditor::PelkAudioProcessorEditor (PelkAudioProcessor& p)
    : juce::AudioProcessorEditor (openGate (p)),
      processor (p),
      content (p)
{
    // Read the stored size before the first setSize: resized() stores the
    // window's size, and would overwrite it with the default.
    const auto stored = restoredSize (processor.editorWidth.load(), processor.editorHeight.load());

    addAndMakeVisible (content);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (L::aspectRatio);
    setResizeLimits (L::minWidth, L::minHeight, L::maxWidth, L::maxHeight);
    setSize (L::designWidth, L::designHeight);

    if (stored)
        setSize (stored->getWidth(), stored->getHeight());
}

PelkAudioProcessorEditor::~PelkAudioProcessorEditor()
{
    processor.editorOpen.exchange (false);
}

std::optional<juce::Rectangle<int>> PelkAudioProcessorEditor::restoredSize (int w, int h)
{
    if (w <= 0 || h <= 0)
        return std::nullopt;

    h = (int) std::nearbyint ((double) w / L::aspectRatio);

    if (w < L::minWidth || w > L::maxWidth || h < L::minHeight || h > L::maxHeight)
        return std::nullopt;

    return juce::Rectangle<int> (w, h);
}

void PelkAudioProcessorEditor::resized()
{
    const float scale = (float) getWidth() / (float) L::designWidth;
    content.setTransform (juce::AffineTransform::scale (scale, scale));
    content.setBounds (0, 0, L::designWidth, L::designHeight);

    const int w = getWidth(), h = getHeight();

    if (w > 0 && w <= 20000 && h > 0 && h <= 20000)
    {
        processor.editorWidth.exchange (w);
        processor.editorHeight.exchange (h);
    }
}
