// The editor driven by real mouse and key events through its window.

#include "EditorFixture.h"

using juce::KeyPress;
using juce::ModifierKeys;

class EditorEvents : public WindowedEditorTest
{
protected:
    // The parameter's span in its own units, so that a drag can be checked as a share of the whole
    // range.
    float range (const char* id)
    {
        const auto r = processor->parameters.getParameterRange (id);
        return r.end - r.start;
    }

    // Returns what the window's key handling returns, so a test can tell a shortcut that was taken
    // from one that was ignored. The key carries no text character.
    bool ctrl (char code, bool shift = false)
    {
        const auto mods = ModifierKeys (ModifierKeys::ctrlModifier | (shift ? ModifierKeys::shiftModifier : 0));
        return window->key (KeyPress (code, mods, 0));
    }
};

TEST_F (EditorEvents, AKnobDragIsOneGestureAndOneUndoStep)
{
    auto& slider = window->content.knob ("empuje").getSlider();
    const auto at = window->centreOf (slider);

    // 25 pixels up and to the right make 50 of the 250 pixels for the whole range.
    window->drag (at, at + juce::Point<float> (25.0f, -25.0f));
    // The knob starts at 0, as the second undo below confirms, so the value reached equals the
    // distance moved.
    EXPECT_NEAR (param (*processor, "empuje"), 0.2f * range ("empuje"), 0.05f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    const float dragged = param (*processor, "empuje");
    // A second drag right after the first shows that neighbouring gestures stay separate undo
    // steps. It goes 25 pixels straight up, half the travel of the first.
    window->drag (at, at + juce::Point<float> (0.0f, -25.0f));
    const float second = param (*processor, "empuje");
    ASSERT_GT (second, dragged);

    // Ctrl+Z takes back the whole second drag, then the first; Ctrl+Y and
    // Ctrl+Shift+Z bring them back; Z alone does nothing.
    EXPECT_TRUE (ctrl ('z'));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), dragged);
    // An upper-case code without the shift flag still has to undo; redo depends on the flag, as
    // the last shortcut of this test shows.
    EXPECT_TRUE (ctrl ('Z'));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 0.0f);
    EXPECT_FALSE (window->key (KeyPress ('z')));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 0.0f);
    EXPECT_TRUE (ctrl ('y'));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), dragged);
    EXPECT_TRUE (ctrl ('z', true));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), second);
}

TEST_F (EditorEvents, WhatTheHostSetsIsNoUndoStep)
{
    // The host's ways in: a plain value change (LV2, a host preset), and the
    // VST3 wrapper's change followed by its notification; both before, during
    // and after the user's own drag.
    const auto hostSets = [this] (const char* id, float normalised, bool notify)
    {
        // Both branches set the value and tell the listeners. The first does it in two calls, as
        // the VST3 wrapper does, so listeners hear of a value that is already in place.
        auto* p = processor->parameters.getParameter (id);

        if (notify)
        {
            p->setValue (normalised);
            p->sendValueChangedMessageToListeners (normalised);
        }
        else
        {
            p->setValueNotifyingHost (normalised);
        }
    };

    // Starts from an empty history, so that a step found below can only come from the two host
    // changes.
    processor->getUndoManager().clearUndoHistory();
    hostSets ("salida", 0.25f, false);
    hostSets ("efecto", 0.5f, true);
    // Lets the message loop run, so that work deferred to it has its chance to record a step
    // before the check.
    OnScreenEditor::pump (100);
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    auto& slider = window->content.knob ("empuje").getSlider();
    const auto at = window->centreOf (slider);
    const auto down = ModifierKeys (ModifierKeys::leftButtonModifier);
    // The drag is spelled out as hover, press, move and release, because a host change has to fall
    // between the move and the release.
    window->mouse (at, {});
    window->mouse (at, down);
    window->mouse (at + juce::Point<float> (0.0f, -25.0f), down);
    hostSets ("curva", 0.75f, false); // automation while the knob is held
    window->mouse (at + juce::Point<float> (0.0f, -25.0f), {});
    hostSets ("entrada", 0.75f, true);
    OnScreenEditor::pump (100);

    const auto hostValues = [this] { return std::vector<float> { param (*processor, "salida"), param (*processor, "efecto"),
                                                                 param (*processor, "curva"), param (*processor, "entrada") }; };
    // Taken after the last host change, so it includes the curve value that arrived in the middle
    // of the drag.
    const auto before = hostValues();
    ASSERT_GT (param (*processor, "empuje"), 0.0f);

    EXPECT_TRUE (ctrl ('z'));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 0.0f);
    // The undo takes back the drag alone. A step that had swept up the automation would move
    // `curva` here as well.
    EXPECT_EQ (hostValues(), before);
    // One undo empties the history: neither the change during the drag nor the one after it left a
    // step of its own.
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

TEST_F (EditorEvents, ShiftDragIsTenTimesFinerAndTheWheelMovesOneStep)
{
    auto& slider = window->content.knob ("efecto").getSlider();
    const auto at = window->centreOf (slider);
    setParam (*processor, "efecto", 50.0f);

    window->drag (at, at + juce::Point<float> (125.0f, -125.0f), ModifierKeys (ModifierKeys::shiftModifier));
    EXPECT_NEAR (param (*processor, "efecto"), 60.0f, 1.0f); // 250 of 2500 pixels: a tenth of 0..100

    // A wheel notch (what the X11 and Windows wheels report) moves one step of the
    // parameter, as the help line says, on every knob; smooth scrolling moves a step
    // per notch's worth of movement; each step is one undo step.
    const struct { const char* id; float from, step; } knobs[] = {
        { "efecto", 50.0f, 1.0f }, { "techo", -3.0f, 0.1f }, { "empuje", 6.0f, 0.1f },
    };
    // One notch as a wheel delta, about 0.195.
    constexpr float notch = 50.0f / 256.0f;

    for (const auto& k : knobs)
    {
        const auto centre = window->centreOf (window->content.knob (k.id).getSlider());
        // The start values leave room for a step both ways, so the range's ends do not hide a
        // wrong step.
        setParam (*processor, k.id, k.from);
        window->wheel (centre, notch);
        EXPECT_NEAR (param (*processor, k.id), k.from + k.step, 1e-4f) << k.id;
        // Two notches down from one step above the start end one step below it: `efecto` goes from
        // 51 to 49.
        window->wheel (centre, -notch);
        window->wheel (centre, -notch);
        EXPECT_NEAR (param (*processor, k.id), k.from - k.step, 1e-4f) << k.id;

        // A quarter notch is too little for a step, so the movement has to add up across events.
        // Four quarters bring `efecto` from 49 back to 50; dropping the remainders would leave it
        // at 49.
        for (int i = 0; i < 4; ++i)
            window->wheel (centre, notch / 4.0f);
        EXPECT_NEAR (param (*processor, k.id), k.from, 1e-4f) << k.id;
    }
}

TEST_F (EditorEvents, AltClickOrCtrlClickReturnsToTheDefault)
{
    auto& slider = window->content.knob ("efecto").getSlider();

    for (auto modifier : { ModifierKeys::altModifier, ModifierKeys::ctrlModifier })
    {
        // Set again for each modifier, otherwise the second pass would find the default already in
        // place.
        setParam (*processor, "efecto", 80.0f);
        // A drag that ends where it began is a press and release without movement: a click with
        // the modifier held.
        window->drag (window->centreOf (slider), window->centreOf (slider), ModifierKeys (modifier));
        EXPECT_FLOAT_EQ (param (*processor, "efecto"), 30.0f) << modifier;
    }
}

TEST_F (EditorEvents, DoubleClickOpensTheValueFieldReturnCommitsEscapeLeaves)
{
    auto& knob = window->content.knob ("techo");
    setParam (*processor, "techo", -1.0f);

    window->doubleClick (window->centreOf (knob.getSlider()));
    auto& field = knob.getValueEditor();
    ASSERT_TRUE (field.isVisible());
    EXPECT_EQ (field.getText(), "-1.0");
    // The typed keys go to whatever has the focus, so without it the rest of the test would say
    // nothing about the field.
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    // Typing replaces the selected text.
    for (auto c : utf8 ("\xe2\x88\x92" "0,5"))
        window->key (KeyPress (0, {}, c));

    // The literal is in two pieces because the 0 would otherwise be read as a further digit of the
    // hex escape. The field keeps the typed text as it is, with the Unicode minus and the decimal
    // comma.
    EXPECT_EQ (field.getText(), utf8 ("\xe2\x88\x92" "0,5"));
    window->key (KeyPress (KeyPress::returnKey));
    EXPECT_FALSE (field.isVisible());
    // Return is what turns the text into a value: the Unicode minus and the comma are both
    // understood, giving -0.5.
    EXPECT_FLOAT_EQ (param (*processor, "techo"), -0.5f);

    window->doubleClick (window->centreOf (knob.getSlider()));
    ASSERT_TRUE (field.isVisible());
    // Opened again, the field shows the value formatted afresh, with a plain hyphen and a point,
    // not the text typed before.
    EXPECT_EQ (field.getText(), "-0.5");
    window->key (KeyPress (0, {}, '3'));
    window->key (KeyPress (KeyPress::escapeKey));
    EXPECT_FALSE (field.isVisible());
    // The 3 had replaced the text in the field, and Escape drops it without touching the
    // parameter.
    EXPECT_FLOAT_EQ (param (*processor, "techo"), -0.5f);

    // No number at all commits 0, clamped into the range.
    window->doubleClick (window->centreOf (knob.getSlider()));
    ASSERT_TRUE (field.isVisible());
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    for (auto c : juce::String ("abc"))
        window->key (KeyPress (0, {}, c));
    EXPECT_EQ (field.getText(), "abc");
    window->key (KeyPress (KeyPress::returnKey));
    EXPECT_FALSE (field.isVisible());
    EXPECT_FLOAT_EQ (param (*processor, "techo"), 0.0f);
}

TEST_F (EditorEvents, ATypedValueOpensFromTheFaceOrTheNumberAndIsOneGestureAndOneUndoStep)
{
    // Users aim at the face and at the number under it alike. What they type is
    // their own gesture, as a drag is: one host gesture and one undo step, which
    // the undo arrow shows on the next tick.
    struct Case { const char* id; bool onNumber; float from; const char* typed; float to; };
    const Case cases[] = {
        { "techo", false, -1.0f, "-2.5", -2.5f },
        { "techo", true, -1.0f, "-0,5", -0.5f },
        { "empuje", true, 3.0f, "12", 12.0f }, // a large knob: a taller number
        { "efecto", false, 30.0f, "45", 45.0f },
    };

    auto& content = window->editor.getContent();

    for (const auto& c : cases)
    {
        setParam (*processor, c.id, c.from);
        // Cleared after the start value is set, and followed by a tick, so the undo arrow is dark
        // before typing and can only light up for the typed value.
        processor->getUndoManager().clearUndoHistory();
        content.timerCallback();
        ASSERT_FALSE (window->content.undoButton().isEnabled());

        auto& knob = window->content.knob (c.id);
        // The middle of the number, 6 pixels above the knob's lower edge, in the knob's own
        // coordinates; the next line converts it to the editor's.
        const juce::Point<float> number ((float) knob.getWidth() / 2.0f, (float) knob.getHeight() - 6.0f);
        const auto at = c.onNumber ? window->editor.getLocalPoint (&knob, number) : window->centreOf (knob.getSlider());
        // Makes sure the point lies off the slider, or the cases for the number would test the
        // face a second time.
        ASSERT_FALSE (knob.getSlider().getBounds().toFloat().contains (number)) << c.id;

        // Moves the test's clock on, so that this double click is not counted together with the
        // clicks of the previous round.
        window->clock += 1000;
        window->doubleClick (at);
        auto& field = knob.getValueEditor();
        ASSERT_TRUE (field.isVisible()) << c.id << " " << c.onNumber;
        ASSERT_TRUE (field.hasKeyboardFocus (false));

        // Read once the field is open, so the counts below cover the typing and the commit.
        const int begins = gestures.begins, ends = gestures.ends;
        for (auto ch : juce::String (c.typed))
            window->key (KeyPress (0, {}, ch));
        window->key (KeyPress (KeyPress::returnKey));
        EXPECT_FALSE (field.isVisible());
        EXPECT_FLOAT_EQ (param (*processor, c.id), c.to) << c.id;
        EXPECT_EQ (gestures.begins, begins + 1) << c.id;
        EXPECT_EQ (gestures.ends, ends + 1) << c.id;

        // The arrows follow the history on a tick, so one is run by hand before each look at them
        // or click on them. Without the second tick the redo arrow could still be disabled when it
        // is clicked.
        content.timerCallback();
        EXPECT_TRUE (window->content.undoButton().isEnabled()) << c.id << " " << c.onNumber;
        window->click (window->centreOf (window->content.undoButton()));
        EXPECT_FLOAT_EQ (param (*processor, c.id), c.from) << c.id;
        content.timerCallback();
        window->click (window->centreOf (window->content.redoButton()));
        EXPECT_FLOAT_EQ (param (*processor, c.id), c.to) << c.id;
    }
}

TEST_F (EditorEvents, TheSettingsButtonSwapsTheKnobRows)
{
    auto& c = window->content;
    auto& button = c.settingsButton();
    // These are initializer lists of pointers; their arrays last as long as the two variables,
    // which covers the calls of the lambda below.
    const auto mainRow = { &c.knob ("empuje"), &c.knob ("efecto"), &c.knob ("techo") };
    const auto fineRow = { &c.knob ("entrada"), &c.knob ("curva"), &c.knob ("salida") };

    auto expectRows = [&] (bool fine) {
        for (auto* k : mainRow)
            EXPECT_EQ (k->isVisible(), ! fine);
        for (auto* k : fineRow)
            EXPECT_EQ (k->isVisible(), fine);
        EXPECT_EQ (c.clipButton().isVisible(), fine);
        // The button's `caret` property flips with the rows: 1 while the main row shows, -1 while
        // the fine row does.
        EXPECT_EQ ((int) button.getProperties()["caret"], fine ? -1 : 1);
    };

    expectRows (false);
    window->click (window->centreOf (button));
    expectRows (true);
    window->click (window->centreOf (button));
    // The second click has to restore the first state in full, with the clip button hidden again
    // along with the fine row.
    expectRows (false);
}

TEST_F (EditorEvents, CompareButtonsFollowTheSlotAndUndoButtonsTheHistory)
{
    auto& c = window->content;
    auto& editorContent = window->editor.getContent();

    EXPECT_TRUE (c.aButton().getToggleState());
    EXPECT_FALSE (c.bButton().getToggleState());

    window->click (window->centreOf (c.bButton()));
    // Slot 0 is A and slot 1 is B. The store and both buttons are checked, since a button could
    // light up without the slot having changed.
    EXPECT_EQ (processor->store.currentCompareSlot, 1);
    EXPECT_FALSE (c.aButton().getToggleState());
    EXPECT_TRUE (c.bButton().getToggleState());

    window->click (window->centreOf (c.aButton()));
    EXPECT_EQ (processor->store.currentCompareSlot, 0);
    EXPECT_TRUE (c.aButton().getToggleState());

    // Drops whatever the slot clicks may have left in the history. The buttons are then refreshed
    // directly, without waiting for a tick.
    processor->getUndoManager().clearUndoHistory();
    editorContent.refreshStates();
    EXPECT_FALSE (c.undoButton().isEnabled());
    EXPECT_FALSE (c.redoButton().isEnabled());

    auto& slider = c.knob ("empuje").getSlider();
    // Pressed in the centre and released 30 pixels above it, which raises the value from 0.
    window->drag (window->centreOf (slider), window->centreOf (slider, { 0.0f, -30.0f }));
    OnScreenEditor::pump (600); // the parameter state records the move within half a second
    editorContent.timerCallback();
    EXPECT_TRUE (c.undoButton().isEnabled());
    EXPECT_FALSE (c.redoButton().isEnabled());

    window->click (window->centreOf (c.undoButton()));
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 0.0f);
    editorContent.timerCallback();
    EXPECT_TRUE (c.redoButton().isEnabled());

    window->click (window->centreOf (c.redoButton()));
    // The exact value does not matter here, just that the redo arrow brings the drag back.
    EXPECT_GT (param (*processor, "empuje"), 0.0f);
}

TEST_F (EditorEvents, TheTipsSwitchCreatesAndDestroysTheTooltipWindow)
{
    auto& content = window->editor.getContent();
    EXPECT_TRUE (content.hasTooltipWindow());

    window->click (window->centreOf (window->content.tipsButton()));
    EXPECT_FALSE (content.hasTooltipWindow());
    // The click changes the stored setting as well as the window. The second click below turns it
    // on again, which also leaves tips on when the test ends.
    EXPECT_FALSE (interfaceSettings().tipsEnabled());

    window->click (window->centreOf (window->content.tipsButton()));
    EXPECT_TRUE (content.hasTooltipWindow());
    EXPECT_TRUE (interfaceSettings().tipsEnabled());
}

TEST_F (EditorEvents, TheMatchSwitchTurnsTheLevelMatchOnAndOffAndShowsTheProcessorsState)
{
    auto& button = window->content.matchButton();
    EXPECT_FALSE (button.getToggleState());

    window->click (window->centreOf (button));
    EXPECT_TRUE (processor->isLevelMatchOn());
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FALSE (processor->getUndoManager().canUndo()) << "a switch for listening, not a setting";

    // Closed and opened again, the editor shows what the processor holds.
    window.reset();
    // The old window has been destroyed by now. Assigning alone would build the new editor while
    // the old one still existed, because the right-hand side is evaluated first.
    window = std::make_unique<OnScreenEditor> (*processor);
    // The button is fetched anew: `button` refers into the window that is gone and must not be
    // used from here on.
    EXPECT_TRUE (window->content.matchButton().getToggleState());

    // Changed behind the editor's back, so the button can learn of it only by asking the
    // processor, which the tick below makes it do.
    processor->setLevelMatch (false);
    window->editor.getContent().timerCallback();
    EXPECT_FALSE (window->content.matchButton().getToggleState());

    // Two clicks from off go on and off again, so the button still works after a change it did not
    // make itself.
    window->click (window->centreOf (window->content.matchButton()));
    window->click (window->centreOf (window->content.matchButton()));
    EXPECT_FALSE (processor->isLevelMatchOn());
}
