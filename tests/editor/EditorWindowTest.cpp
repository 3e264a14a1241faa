// Window size rules, the stored size and the analysis gate.

#include "EditorFixture.h"
#include "tests/support/SettingsChanges.h"

// Checks how the window's size is chosen, limited and stored, when the analysis gate opens, and
// how an open editor picks up theme and language changes. The size lives in the processor, so it
// outlasts the editor that set it. Tests hand a wanted rectangle to the constrainer first and then
// apply the result, because setBounds and setSize do not consult it.
class EditorWindow : public EditorTest {};

TEST_F (EditorWindow, OpensAtTheStoredWidthWhenItIsUsable)
{
    struct Case { int storedW, storedH, w, h; };
    const Case cases[] = {
        { 0, 0, 900, 520 },       // first open
        { 1200, 1, 1200, 693 },   // the height follows the width
        { 1200, 900, 1200, 693 },
        { 600, 347, 900, 520 },   // below the minimum
        { 1900, 1098, 900, 520 }, // above the maximum
        { 1200, 0, 900, 520 },    // no usable height
        { 675, 390, 675, 390 },
        { 1800, 1040, 1800, 1040 },
    };

    for (const auto& c : cases)
    {
        PelkAudioProcessor p;
        p.getViewState().setEditorSize (c.storedW, c.storedH);
        PelkAudioProcessorEditor editor (p.editorParts());
        EXPECT_EQ (editor.getWidth(), c.w) << c.storedW << " x " << c.storedH;
        EXPECT_EQ (editor.getHeight(), c.h) << c.storedW << " x " << c.storedH;
    }
}

TEST_F (EditorWindow, ResizingScalesEveryControlAndReachesTheHostState)
{
    PelkAudioProcessor p;
    PelkAudioProcessorEditor editor (p.editorParts());
    PelkContentAccess content { editor.getContent() };

    auto* constrainer = editor.getConstrainer();
    auto bounds = juce::Rectangle<int> (0, 0, 1350, 700);
    constrainer->checkBounds (bounds, editor.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                              false, false, true, true);
    editor.setBounds (bounds);
    ASSERT_EQ (editor.getWidth(), 1350);
    ASSERT_EQ (editor.getHeight(), 780);

    // Every control keeps its design bounds and is drawn 1.5 times as large.
    auto& knob = content.knob ("empuje");
    const auto onScreen = editor.getLocalArea (&knob, knob.getLocalBounds());
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (150, 386, 130, 118));
    EXPECT_EQ (onScreen, juce::Rectangle<int> (225, 579, 195, 177));

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiW"), 1350);
    EXPECT_EQ (xml->getIntAttribute ("uiH"), 780);

    // The limits hold whatever the host asks for.
    auto tooSmall = juce::Rectangle<int> (0, 0, 300, 100);
    constrainer->checkBounds (tooSmall, editor.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                              false, false, true, true);
    EXPECT_EQ (tooSmall.getWidth(), 675);
    EXPECT_EQ (tooSmall.getHeight(), 390);
}

TEST_F (EditorWindow, TheStoredSizeSurvivesClosingAndReopening)
{
    PelkAudioProcessor p;
    {
        PelkAudioProcessorEditor editor (p.editorParts());
        editor.setSize (1200, 693);
    }
    PelkAudioProcessorEditor reopened (p.editorParts());
    EXPECT_EQ (reopened.getBounds(), juce::Rectangle<int> (0, 0, 1200, 693));
}

TEST_F (EditorWindow, TheAnalysisGateIsOpenExactlyWhileTheEditorExists)
{
    PelkAudioProcessor p;
    EXPECT_FALSE (p.feeds.editorOpen.load());
    {
        // The caller owns the returned editor; deleting it must close the gate.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<PelkAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_TRUE (p.feeds.editorOpen.load());
    }
    EXPECT_FALSE (p.feeds.editorOpen.load());
}

TEST_F (EditorWindow, AThemeLanguageOrTipsChangeElsewhereShowsAtOnce)
{
    // Every open editor listens to the settings: a choice made in one window
    // (or anywhere else in the process) shows in the others without waiting
    // for their timers, which are never run here.
    PelkAudioProcessor p1, p2;
    PelkContent first (p1.editorParts()), second (p2.editorParts());
    PelkContentAccess firstAccess { first }, secondAccess { second };
    const SettingsChanges told;

    // The themes menu of the first editor picks another palette.
    const juce::Colour plate (builtInPalettes[3].colours[ColourRoles::placa]);
    EXPECT_NE (second.findColour (juce::PopupMenu::backgroundColourId), plate);
    selectBuiltInTheme (3);
    EXPECT_EQ (told.theme, 1);
    EXPECT_EQ (second.findColour (juce::PopupMenu::backgroundColourId), plate);

    // ES/EN in the first editor relabels the second.
    first.toggleLanguage();
    EXPECT_EQ (told.language, 1);
    EXPECT_EQ (secondAccess.languageButton().getButtonText(), "ES");
    EXPECT_EQ (secondAccess.settingsButton().getButtonText(), "AJUSTES");

    // "?" in the first editor takes the tooltips away in both.
    ASSERT_TRUE (second.hasTooltipWindow());
    firstAccess.tipsButton().setToggleState (false, juce::dontSendNotification);
    first.toggleTips();
    EXPECT_EQ (told.tips, 1);
    EXPECT_FALSE (second.hasTooltipWindow());
    EXPECT_FALSE (secondAccess.tipsButton().getToggleState());
    EXPECT_FALSE (interfaceSettings().tipsEnabled());
}

class EditorCorner : public WindowedEditorTest
{
protected:
    juce::Component* corner()
    {
        for (auto* c : window->editor.getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (c) != nullptr)
                return c;

        return nullptr;
    }
};

TEST_F (EditorCorner, ADragLandsWhereThePointerIsFromAnyShapeInOneStepOrMany)
{
    // A host may give the window a shape of its own (the picture is filled
    // around it), and a fast drag reaches the window in a few large steps. The
    // corner goes where the pointer leads, in the content's shape: the side that
    // lies further out than that shape leads.
    struct Case { int w, h, dx, dy, steps, expectedW, expectedH; };
    const Case cases[] = {
        { 900, 520, 180, 90, 12, 1080, 624 },
        { 900, 520, 180, 90, 1, 1080, 624 },
        { 1200, 480, 180, 90, 12, 1380, 797 },  // wider than the picture
        { 1200, 480, 180, 90, 2, 1380, 797 },
        { 1200, 480, 180, 90, 1, 1380, 797 },
        { 900, 600, 180, 90, 1, 1194, 690 },    // taller than the picture
        { 900, 600, 180, 90, 3, 1194, 690 },
        { 1200, 693, -300, -150, 1, 940, 543 },  // smaller
        { 1200, 693, 900, 500, 1, 1800, 1040 },  // past the largest size
        { 1200, 480, -900, -500, 1, 675, 390 },  // past the smallest
    };

    auto& editor = window->editor;
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (const auto& c : cases)
    {
        editor.setSize (c.w, c.h); // as a host imposes it
        OnScreenEditor::pump (50);
        ASSERT_EQ (editor.getBounds().getBottomRight(), juce::Point<int> (c.w, c.h));
        ASSERT_NE (corner(), nullptr);

        const auto from = window->centreOf (*corner());
        const juce::Point<float> move ((float) c.dx, (float) c.dy);
        window->clock += 1000;
        window->mouse (from, {});
        window->mouse (from, down);

        for (int i = 1; i <= c.steps; ++i)
            window->mouse (from + move * ((float) i / (float) c.steps), down);

        window->mouse (from + move, {});
        OnScreenEditor::pump (20);

        EXPECT_EQ (editor.getWidth(), c.expectedW) << c.w << " x " << c.h << " in " << c.steps;
        EXPECT_EQ (editor.getHeight(), c.expectedH) << c.w << " x " << c.h << " in " << c.steps;
    }
}
