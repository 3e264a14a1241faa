// The loudness panel driven by real mouse events through the editor's window:
// the title switch, the reset on the integrated figure and the target menu.

#include "EditorFixture.h"
#include "MenuCapture.h"

namespace
{
    /** Counts the host's "state changed" notices that carry no parameter. */
    struct StateNotices : juce::AudioProcessorListener
    {
        int count = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { count += d.nonParameterStateChanged ? 1 : 0; }
    };
}

class LoudnessPanel : public WindowedEditorTest
{
protected:
    juce::Point<float> inWindow (juce::Component& c, juce::Rectangle<float> area)
    {
        return window->editor.getLocalPoint (&c, area.getCentre());
    }

    /** Blocks as the audio thread reports them, a tick after each. */
    void deliverBlocks (int count, float shortTerm)
    {
        auto& feed = processor->feeds.loudness;
        for (int i = 0; i < count; ++i)
        {
            feed.shortTerm = shortTerm;
            feed.blocks = feed.blocks.load() + 1;
            window->editor.getContent().timerCallback();
        }
    }
};

TEST_F (LoudnessPanel, TheTitleSwitchesTheViewAndTheNextEditorOpensOnTheSameView)
{
    auto& c = window->content;
    auto& title = c.viewSwitch();
    EXPECT_TRUE (c.curveView().isVisible());
    EXPECT_FALSE (c.loudnessView().isVisible());

    window->click (inWindow (title, title.loudnessWordArea()));
    EXPECT_TRUE (c.loudnessView().isVisible());
    EXPECT_FALSE (c.curveView().isVisible());
    EXPECT_TRUE (title.isLoudnessShown());

    // Clicking the word already shown changes nothing.
    window->click (inWindow (title, title.loudnessWordArea()));
    EXPECT_TRUE (c.loudnessView().isVisible());

    window.reset();
    window = std::make_unique<OnScreenEditor> (*processor);
    EXPECT_TRUE (window->content.loudnessView().isVisible());

    window->click (inWindow (window->content.viewSwitch(), window->content.viewSwitch().curveWordArea()));
    EXPECT_TRUE (window->content.curveView().isVisible());
    EXPECT_FALSE (processor->getViewState().isLoudnessViewShown());
}

TEST_F (LoudnessPanel, AClickOnTheIntegratedFigureStartsItAndTheHistoryAfresh)
{
    auto& c = window->content;
    c.viewSwitch().onChange (true);
    window->editor.getContent().timerCallback(); // notes where the feed stands
    deliverBlocks (40, -12.0f);
    ASSERT_EQ (c.loudnessHistory().size(), 40);

    // A click elsewhere on the panel resets nothing.
    auto& view = c.loudnessView();
    window->click (inWindow (view, view.integratedArea().translated (0.0f, 120.0f)));
    EXPECT_FALSE (processor->feeds.loudness.resetRequested.load());
    EXPECT_EQ (c.loudnessHistory().size(), 40);

    window->click (inWindow (view, view.integratedArea()));
    EXPECT_TRUE (processor->feeds.loudness.resetRequested.load());
    EXPECT_EQ (c.loudnessHistory().size(), 0);

    deliverBlocks (3, -11.0f);
    EXPECT_EQ (c.loudnessHistory().size(), 3);
    EXPECT_EQ (c.loudnessHistory().fromNewest (0), -11.0f);
}

TEST_F (LoudnessPanel, TheTargetIsChosenFromTheListAndTheHostIsTold)
{
    auto& c = window->content;
    MenuCapture capture (window->editor.getContent());
    StateNotices notices;
    processor->addListener (&notices);
    c.viewSwitch().onChange (true);

    auto& view = c.loudnessView();
    window->click (inWindow (view, view.targetArea()));
    ASSERT_EQ (capture.menus.size(), 1u);
    EXPECT_EQ (MenuCapture::lines (capture.lastMenu().menu).joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("209 \xe2\x88\x92" "9 LUFS|211 \xe2\x88\x92" "11 LUFS|214 \xe2\x88\x92" "14 LUFS [x]|"
                                                     "216 \xe2\x88\x92" "16 LUFS|223 \xe2\x88\x92" "23 LUFS")));

    capture.lastMenu().answer (223);
    EXPECT_EQ (processor->feeds.loudness.targetLufs.load(), -23);
    OnScreenEditor::pump (50); // the host hears of it asynchronously
    EXPECT_EQ (notices.count, 1);

    // Dismissing the menu, or choosing the target already set, changes nothing.
    for (const int answer : { 0, 223 })
    {
        window->click (inWindow (view, view.targetArea()));
        capture.lastMenu().answer (answer);
        EXPECT_EQ (processor->feeds.loudness.targetLufs.load(), -23);
    }

    OnScreenEditor::pump (50);
    EXPECT_EQ (notices.count, 1);
    processor->removeListener (&notices);
}
