#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace fam
{
    /** The window that shows the theme editor: always on top, beside the
        plug-in editor, with the native title bar and only a close button. It
        shows its content without owning it, and every 250 ms takes the colour
        of the content's card as its own background, so that the card's rounded
        corners blend in while the panel colour is being edited.
    */
    class VentanaTema : public juce::DocumentWindow,
                        private juce::Timer
    {
    public:
        /** Shows `content` at 440 x 300. `owner` is a component inside the
            plug-in editor: the window is titled after the processor and placed
            beside that editor. */
        VentanaTema (juce::Component& content, juce::Component& owner, std::function<void()> onCloseButton);
        ~VentanaTema() override;

        /** Calls onCloseButton, which may destroy this window. */
        void closeButtonPressed() override;

        /** Where a window of `windowSize` goes beside the editor at `editorArea`:
            to its right with the bottoms aligned, else to its left, else over
            its bottom-right corner 10 pixels in; in each case kept within
            `userArea`, the work area of the editor's display. */
        static juce::Rectangle<int> placeBeside (juce::Rectangle<int> editorArea, juce::Rectangle<int> windowSize,
                                                 juce::Rectangle<int> userArea);

        /** Takes the content's card colour as the background when it is opaque
            and has changed; the timer calls it every 250 ms. */
        void sampleBackground();

    private:
        void timerCallback() override;

        std::function<void()> onCloseButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VentanaTema)
    };
}
