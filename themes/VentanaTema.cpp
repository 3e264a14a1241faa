#include "themes/VentanaTema.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace juce;

namespace
{
    // Hosts may wrap the plug-in editor in a component of their own (the VST3
    // wrapper does), so the editor is looked for among all of owner's parents.
    String titleFor (Component& owner)
    {
        if (auto* editor = owner.findParentComponentOfClass<AudioProcessorEditor>())
            if (auto* processor = editor->getAudioProcessor())
                return processor->getName();

        return "Brosvendaker";
    }

    Rectangle<int> userAreaAround (Rectangle<int> editorArea)
    {
        if (const auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (editorArea))
            return display->userArea;

        return editorArea;
    }
}

namespace fam
{
    VentanaTema::VentanaTema (Component& content, Component& owner, std::function<void()> onClose)
        : DocumentWindow (titleFor (owner), Colours::black, DocumentWindow::closeButton, true),
          onCloseButton (std::move (onClose))
    {
        setUsingNativeTitleBar (true);
        setResizable (false, false);

        content.setTransform ({});
        content.setSize (440, 300);
        setContentNonOwned (&content, true);
        setAlwaysOnTop (true);

        const auto editorArea = owner.getTopLevelComponent()->getScreenBounds();
        setBounds (placeBeside (editorArea, getBounds().withZeroOrigin(), userAreaAround (editorArea)));

        sampleBackground();
        setVisible (true);
        startTimer (250);
    }

    VentanaTema::~VentanaTema()
    {
        stopTimer();
    }

    void VentanaTema::closeButtonPressed()
    {
        // The callback destroys this window: call a copy of it.
        if (auto close = onCloseButton)
            close();
    }

    Rectangle<int> VentanaTema::placeBeside (Rectangle<int> e, Rectangle<int> size, Rectangle<int> u)
    {
        const int w = size.getWidth(), h = size.getHeight();
        const auto fits = [&u, w, h] (int x, int y) { return u.contains (Rectangle<int> (x, y, w, h)); };

        int x = e.getRight() + 8, y = e.getBottom() - h;

        if (! fits (x, y))
        {
            x = e.getX() - w - 8;

            if (! fits (x, y))
            {
                x = e.getRight() - w - 10;
                y = e.getBottom() - h - 10;
            }
        }

        return { jlimit (u.getX(), u.getX() + jmax (u.getWidth() - w, 0), x),
                 jlimit (u.getY(), u.getY() + jmax (u.getHeight() - h, 0), y),
                 jmin (w, u.getWidth()),
                 jmin (h, u.getHeight()) };
    }

    void VentanaTema::sampleBackground()
    {
        auto* content = getContentComponent();

        if (content == nullptr || content->getWidth() <= 8)
            return;

        // The pixel at (14, half the height). The framework fills a path into an
        // image one pixel tall with a slightly translucent edge, so the pixel is
        // read from a 2 x 2 snapshot whose top-left it is.
        const auto snapshot = content->createComponentSnapshot ({ 14, content->getHeight() / 2, 2, 2 }, false, 1.0f);

        if (! snapshot.isValid())
            return;

        const auto pixel = snapshot.getPixelAt (0, 0);

        if (pixel.getAlpha() == 255 && pixel != findColour (ResizableWindow::backgroundColourId))
            setBackgroundColour (pixel);
    }

    void VentanaTema::timerCallback()
    {
        sampleBackground();
    }
}
