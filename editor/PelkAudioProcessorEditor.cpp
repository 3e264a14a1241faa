#include "editor/PelkAudioProcessorEditor.h"

#include "editor/EditorLayout.h"
#include "engine/AnalysisFeeds.h"
#include "persistence/ViewState.h"
#include "ui/PelkLookAndFeel.h"
#include "platform/Platform.h"

#include <cmath>

namespace L = EditorLayout;

namespace
{
    juce::AudioProcessor& openGate (const EditorParts& parts)
    {
        parts.feeds.editorOpen.exchange (true);
        return parts.processor;
    }
}

PelkAudioProcessorEditor::PelkAudioProcessorEditor (const EditorParts& p)
    : juce::AudioProcessorEditor (openGate (p)),
      parts (p),
      sizeRules (L::designWidth, L::designHeight),
      content (p)
{
    // Read the stored size before the first setSize: resized() stores the
    // window's size, and would overwrite it with the default.
    const auto stored = restoredSize (parts.view.getEditorWidth(), parts.view.getEditorHeight());

    setOpaque (true);
    addAndMakeVisible (content);
    sizeRules.setSizeLimits (L::minWidth, L::minHeight, L::maxWidth, L::maxHeight);
    setConstrainer (&sizeRules);
    setResizable (true, true);
    setSize (L::designWidth, L::designHeight);

    if (stored)
        setSize (stored->getWidth(), stored->getHeight());

    // The standalone application's window holds this editor for the whole
    // session: a terminate request then quits as a click on the close box does.
    if (parts.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        terminationWatch = platform::quitOnTerminationRequest();

    opened = true;
}

PelkAudioProcessorEditor::~PelkAudioProcessorEditor()
{
    parts.feeds.editorOpen.exchange (false);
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

void PelkAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only shows where the window's shape differs from the content's.
    g.fillAll (roleColour (ColourRoles::fondo));
}

juce::AffineTransform PelkAudioProcessorEditor::contentTransform (int width, int height)
{
    // The whole picture fits whatever shape the host gives the window, centred.
    const float scale = juce::jmin ((float) width / (float) L::designWidth, (float) height / (float) L::designHeight);
    const float x = 0.5f * ((float) width - scale * (float) L::designWidth);
    const float y = 0.5f * ((float) height - scale * (float) L::designHeight);
    return juce::AffineTransform::scale (scale).translated (std::round (x), std::round (y));
}

void PelkAudioProcessorEditor::resized()
{
    content.setTransform (contentTransform (getWidth(), getHeight()));
    content.setBounds (0, 0, L::designWidth, L::designHeight);

    const int w = getWidth(), h = getHeight();

    if (w > 0 && w <= 20000 && h > 0 && h <= 20000)
    {
        const bool changed = parts.view.setEditorSize (w, h);

        // The size is stored with the instance: a window resized once open is a
        // change of state the host is told of (opening at the stored size is not).
        if (changed && opened)
            parts.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }
}
