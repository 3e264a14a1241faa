// The theme editor and its window: live colour changes, SAVE, CANCEL, the
// close button, a failed save, the live picker and where the window goes.

#include "MenuCapture.h"

#include "themes/LivePicker.h"
#include "themes/ThemeEditor.h"
#include "themes/VentanaTema.h"
#include "tests/support/SettingsChanges.h"

using juce::Colour;
using juce::Rectangle;

/** Reaches the theme editor's children as the user reaches them. */
struct ThemeEditorAccess
{
    // A reference, not a copy: it is valid only while that editor is open. Saving, cancelling or
    // opening again ends it.
    ThemeEditor& e;

    juce::TextEditor& nameField() { return e.nameEditor; }
    // `i` is a `ColourRoles` index, the numbering that the palettes and a theme's `colours` array
    // share.
    ThemeEditor::Swatch& swatch (int i) { return e.swatches[(size_t) i]; }
    juce::TextButton& saveButton() { return e.saveButton; }
    juce::TextButton& cancelButton() { return e.cancelButton; }
    juce::TextButton& folderButton() { return e.folderButton; }
};

namespace
{
    // Copies the live colours role by role, so a test can hold on to one state and compare whole
    // palettes after later edits have changed the live ones.
    RoleColours currentColours()
    {
        RoleColours c {};
        for (int i = 0; i < ColourRoles::count; ++i)
            c[(size_t) i] = currentColour (i);
        return c;
    }

    // Looks at the windows on the desktop and one level of children below them, which is enough
    // for a picker sitting directly in its call-out box. Gives the first match, or null if there
    // is none; anything nested deeper is not found.
    template <typename Type>
    Type* findOnDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent (i);

            if (auto* found = dynamic_cast<Type*> (c))
                return found;

            for (auto* child : c->getChildren())
                if (auto* found = dynamic_cast<Type*> (child))
                    return found;
        }

        return nullptr;
    }

    int themeWindowsOnDesktop()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            n += dynamic_cast<fam::VentanaTema*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

        return n;
    }

    /** A click on a component through the window that shows it; with `settle`,
        the message queue runs for a while afterwards. */
    void clickInItsWindow (juce::Component& c, bool settle = true)
    {
        // The event has to enter through the native window, so the component must already be on
        // the desktop. A failed assertion here returns from this helper alone; the calling test
        // carries on.
        auto* top = c.getTopLevelComponent();
        auto* peer = top->getPeer();
        ASSERT_NE (peer, nullptr);

        // The peer takes positions relative to its window, so the component's centre is converted
        // to the top-level component's coordinates.
        const auto at = top->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
        const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        // Event time is simulated and shared by all calls, so it keeps rising from one click to
        // the next. Starting at T, the first click's events are stamped T+20, T+40 and T+60, and
        // the next click starts at T+1080, too late to be joined to it as a double click.
        static juce::int64 clock = juce::Time::currentTimeMillis();

        // No button, left button, no button: the pointer arrives, presses and releases.
        for (auto mods : { juce::ModifierKeys(), button, juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, clock += 20);

        clock += 1000;

        if (settle)
            OnScreenEditor::pump (50);
    }
}

// Fixture with a processor, its editor on screen and a capture of what the content asks the system
// to open. Tests drive the theme editor through `open()` and read the results from the
// process-wide colours, the settings and the themes folder.
class ThemeEditing : public EditorTest
{
protected:
    // The base set-up comes first, then the processor, because the window is built on it, and the
    // capture last, because it needs the window's content.
    void SetUp() override
    {
        EditorTest::SetUp();
        processor = std::make_unique<PelkAudioProcessor>();
        window = std::make_unique<OnScreenEditor> (*processor);
        capture = std::make_unique<MenuCapture> (content());
    }

    // The window goes before the processor it was built on. Some tests have already reset the
    // window; a second reset of an empty pointer does nothing.
    void TearDown() override
    {
        window.reset();
        capture.reset();
        processor.reset();
        EditorTest::TearDown();
    }

    PelkContent& content() { return window->editor.getContent(); }
    PelkContentAccess& access() { return window->content; }

    ThemeEditorAccess open()
    {
        content().openThemeEditor();
        EXPECT_NE (access().themeEditor(), nullptr);
        return { *access().themeEditor() };
    }

    // True if either the editor or its window is left, so expecting false proves that both are
    // gone.
    bool isOpen() { return access().themeEditor() != nullptr || access().themeWindow() != nullptr; }

    std::unique_ptr<PelkAudioProcessor> processor;
    std::unique_ptr<OnScreenEditor> window;
    std::unique_ptr<MenuCapture> capture;
};

TEST_F (ThemeEditing, AColourChangeShowsEverywhereAtOnceAndStoresNothing)
{
    // Theme 1 rather than the initial theme 0, so that the checks on the untouched role and on the
    // selection cannot pass by falling back to the default.
    selectBuiltInTheme (1);
    const auto settingsBefore = settingsFile().loadFileAsString();
    // Created after the selection above, so it counts just the notifications that the edits might
    // cause.
    const SettingsChanges told;
    auto editor = open();
    int changes = 0;
    auto& e = editor.e;
    // The handler that `open()` installed is kept and called from the counting one. Replacing it
    // outright would cut the editor off from whatever it does on a change.
    const auto wired = e.onChange;
    e.onChange = [&] { ++changes; wired(); };

    e.setRoleColour (ColourRoles::panel, Colour (0x40123456)); // the alpha is dropped
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (currentColour (ColourRoles::panel), 0xff123456u);
    EXPECT_EQ (e.getTheme().colours[ColourRoles::panel], 0xff123456u);
    EXPECT_EQ (editor.swatch (ColourRoles::panel).colour, 0xff123456u);
    EXPECT_EQ (currentColour (ColourRoles::fondo), builtInPalettes[1].colours[0]);
    EXPECT_EQ (currentAlertColour(), themeAlertColour);

    // The plug-in editor took the colours over; the settings and the theme
    // selection are untouched.
    EXPECT_EQ (access().lookAndFeel().findColour (juce::AlertWindow::backgroundColourId), Colour (0xff123456));
    EXPECT_EQ (settingsFile().loadFileAsString(), settingsBefore);
    EXPECT_EQ (told.theme, 0);
    EXPECT_EQ (currentThemeSelection(), 1);

    // The window's background follows the card's panel colour.
    access().themeWindow()->sampleBackground();
    EXPECT_EQ (access().themeWindow()->findColour (juce::ResizableWindow::backgroundColourId), Colour (0xff123456));

    // The two values just outside the valid range 0 to `count` - 1. They must be ignored without
    // calling `onChange`, so the count stays at 1.
    for (int outside : { -1, ColourRoles::count })
        e.setRoleColour (outside, juce::Colours::red);
    EXPECT_EQ (changes, 1);
}

TEST_F (ThemeEditing, SaveWritesTheFileSelectsItAndCloses)
{
    auto editor = open();
    EXPECT_EQ (editor.nameField().getText(), "My theme");

    editor.e.setRoleColour (ColourRoles::acento, Colour (0xffabcdef));
    // Taken before the save, so the last comparison also shows that closing the editor after a
    // save does not put the old colours back.
    const auto edited = currentColours();
    editor.nameField().setText (" Mi tema. ");
    // The click closes the editor, so `editor` must not be used after it; the checks below go
    // through the files, the settings and a newly opened editor.
    clickInItsWindow (editor.saveButton());

    EXPECT_FALSE (isOpen());
    const auto file = themesFolder().getChildFile ("Mi tema.bvtema");
    const auto stored = readThemeFile (file);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->name, "Mi tema");
    EXPECT_EQ (stored->colours, edited);
    // The selection is checked twice: as the running process sees it and as it was written to the
    // settings.
    EXPECT_EQ (customThemeFileName(), "Mi tema.bvtema");
    EXPECT_EQ (readStringSetting (SettingsKeys::temaPropio), "Mi tema.bvtema");
    EXPECT_EQ (currentColours(), edited);

    // Opened again, the editor shows the custom theme's name.
    EXPECT_EQ (open().nameField().getText(), "Mi tema");
}

TEST_F (ThemeEditing, SavedFileNamesAreCleanedAndEmptyNamesTakeTheDefault)
{
    struct Case { juce::String typed; bool english; juce::String file; };
    // Outer blanks and dots are stripped and characters such as / : ? removed, so "a/b:c?" becomes
    // "abc"; 70 characters are cut to 60. If nothing is left, the default name in the current
    // language is used. The third case finds the file that the first one wrote, so there the check
    // on the selected name is the telling one: the second case had moved the selection to "Mi
    // tema.bvtema".
    const Case cases[] = {
        { "   ", true, "My theme.bvtema" },
        { "...", false, "Mi tema.bvtema" },
        { " . . ", true, "My theme.bvtema" },
        { "a/b:c?", true, "abc.bvtema" },
        { juce::String::repeatedString ("x", 70), true, juce::String::repeatedString ("x", 60) + ".bvtema" },
    };

    for (const auto& c : cases)
    {
        interfaceSettings().setEnglish (c.english);
        auto editor = open();
        editor.nameField().setText (c.typed);
        EXPECT_TRUE (editor.e.save()) << c.typed;
        EXPECT_TRUE (themesFolder().getChildFile (c.file).existsAsFile()) << c.typed;
        EXPECT_EQ (customThemeFileName(), c.file) << c.typed;
        EXPECT_FALSE (isOpen());
    }

    // The field takes at most 60 characters from the keyboard.
    auto editor = open();
    editor.nameField().setText ({});
    // Unlike `setText`, this passes through the field's input filter as typing does, so 10 of the
    // 70 characters are refused.
    editor.nameField().insertTextAtCaret (juce::String::repeatedString ("y", 70));
    EXPECT_EQ (editor.nameField().getText().length(), 60);

    // Saving under an existing name replaces that file.
    editor.nameField().setText ("My theme");
    editor.e.setRoleColour (ColourRoles::texto, Colour (0xff010203));
    EXPECT_TRUE (editor.e.save());
    // The cases above already wrote "My theme.bvtema", so finding the new colour under that same
    // name shows the file was overwritten.
    EXPECT_EQ (readThemeFile (themesFolder().getChildFile ("My theme.bvtema"))->colours[ColourRoles::texto], 0xff010203u);
}

TEST_F (ThemeEditing, CancelAndTheCloseButtonBringBackTheSelectedThemeExactly)
{
    // The custom theme borrows palette 4, which no other case here selects, so its colours cannot
    // be mistaken for those left by another round.
    const ThemeData custom { "Uno", builtInPalettes[4].colours };
    ASSERT_TRUE (writeThemeFile (custom, themesFolder().getChildFile ("Uno.bvtema")));

    // `select` is a function because the theme has to be chosen at the start of its own round, not
    // while the table is built.
    struct Case { const char* what; std::function<void()> select; RoleColours expected; bool closeButton; };
    const Case cases[] = {
        { "palette, CANCEL", [] { selectBuiltInTheme (2); }, builtInPalettes[2].colours, false },
        { "custom theme, CANCEL", [] { applyThemeFile (themesFolder().getChildFile ("Uno.bvtema")); }, builtInPalettes[4].colours, false },
        { "palette, close button", [] { selectBuiltInTheme (3); }, builtInPalettes[3].colours, true },
    };

    for (const auto& c : cases)
    {
        c.select();
        auto editor = open();
        for (int role : { 0, 3, 7 })
            editor.e.setRoleColour (role, Colour (0xff102030 + (juce::uint32) role));
        // Guards the test itself: if the edits had not taken effect, the colours would match below
        // even if cancelling did nothing.
        ASSERT_NE (currentColours(), c.expected);
        // Created after the selection and the edits, so a count above zero must come from
        // cancelling or closing. Live edits announce no theme change, but going back to the
        // selected theme does.
        const SettingsChanges told;

        if (c.closeButton)
            access().themeWindow()->closeButtonPressed();
        else
            clickInItsWindow (editor.cancelButton());

        EXPECT_FALSE (isOpen()) << c.what;
        EXPECT_EQ (currentColours(), c.expected) << c.what;
        EXPECT_NE (told.theme, 0) << c.what;
        EXPECT_EQ (access().lookAndFeel().findColour (juce::PopupMenu::backgroundColourId), Colour (c.expected[2])) << c.what;
    }

    EXPECT_EQ (themeWindowsOnDesktop(), 0);
}

TEST_F (ThemeEditing, AFailedSaveWarnsAndKeepsTheEditorAndItsColours)
{
    // A file where the themes folder should be: nothing can be written there.
    ASSERT_TRUE (themesFolder().getParentDirectory().createDirectory());
    // Writes a plain file at the folder's own path, which needs the parent directory to exist.
    // With the name taken, the folder cannot be created.
    ASSERT_TRUE (themesFolder().replaceWithText ("not a folder"));

    auto editor = open();
    editor.e.setRoleColour (ColourRoles::destacado, Colour (0xff445566));
    const auto edited = currentColours();

    EXPECT_FALSE (editor.e.save());
    OnScreenEditor::pump (50);

    auto* warning = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Theme");
    EXPECT_TRUE (warning->isCurrentlyModal());

    // Compared by address: the same editor must still be open, not a new one in its place.
    EXPECT_EQ (access().themeEditor(), &editor.e);
    EXPECT_NE (access().themeWindow(), nullptr);
    EXPECT_EQ (currentColours(), edited);
    EXPECT_EQ (customThemeFileName(), "");
    // Live colours and selection part ways here: the edited colours stay on show while built-in
    // theme 0 remains the selected one.
    EXPECT_EQ (currentThemeSelection(), 0);

    // The modal warning has to be closed within this test, or it would stay on the desktop. The
    // messages then run before the desktop is searched again.
    warning->exitModalState (0);
    OnScreenEditor::pump (50);
    EXPECT_EQ (findOnDesktop<juce::AlertWindow>(), nullptr);
}

TEST_F (ThemeEditing, EsEnRelabelsTheOpenEditorAtOnce)
{
    // Sets a known starting language, as the test toggles three times: to Spanish, back to
    // English, and to Spanish again from the other content.
    interfaceSettings().setEnglish (true);
    auto editor = open();
    EXPECT_EQ (editor.saveButton().getButtonText(), "SAVE");
    EXPECT_EQ (editor.nameField().getText(), "My theme");

    content().toggleLanguage();
    EXPECT_EQ (editor.saveButton().getButtonText(), "GUARDAR");
    EXPECT_EQ (editor.nameField().getText(), "Mi tema");   // the proposed name follows
    EXPECT_EQ (editor.cancelButton().getButtonText(), "CANCELAR");
    EXPECT_EQ (editor.folderButton().getButtonText(), "CARPETA");

    // A name the user typed stays.
    editor.nameField().setText ("Noche", true);
    content().toggleLanguage();
    EXPECT_EQ (editor.saveButton().getButtonText(), "SAVE");
    EXPECT_EQ (editor.folderButton().getButtonText(), "FOLDER");
    EXPECT_EQ (editor.nameField().getText(), "Noche");

    // ES/EN in another window of the process relabels it as well.
    PelkAudioProcessor otherProcessor;
    // Built on its own processor and never shown: the two contents have just the process-wide
    // language setting in common. Declared after `otherProcessor`, it is also destroyed before it.
    PelkContent other (otherProcessor.editorParts());
    other.toggleLanguage();
    EXPECT_EQ (editor.saveButton().getButtonText(), "GUARDAR");
    EXPECT_EQ (editor.nameField().getText(), "Noche");
}

TEST_F (ThemeEditing, OpeningAgainReplacesEditorAndWindowAndStartsFromTheEditedColours)
{
    auto first = open();
    first.e.setRoleColour (ColourRoles::placa, Colour (0xff777777));

    auto second = open();
    EXPECT_NE (&second.e, &first.e);
    // The edit was never saved, so the second editor must have read the live colours and not the
    // selected theme.
    EXPECT_EQ (second.swatch (ColourRoles::placa).colour, 0xff777777u);
    EXPECT_EQ (themeWindowsOnDesktop(), 1);

    // FOLDER creates the themes folder and opens it; the editor stays.
    clickInItsWindow (second.folderButton());
    // An assertion, because the next line reads element 0. The capture records the request, so the
    // test can check which folder was asked for.
    ASSERT_EQ (capture->openedFolders.size(), 1);
    EXPECT_EQ (capture->openedFolders[0], themesFolder());
    EXPECT_TRUE (themesFolder().isDirectory());
    EXPECT_TRUE (isOpen());
}

TEST_F (ThemeEditing, ThePickerReportsEachChangeOpaqueAndNothingAtTheStart)
{
    LivePicker picker (Colour (0xff102030));
    std::vector<Colour> reports;
    picker.onColourChanged = [&] (Colour c) { reports.push_back (c); };
    // Gives a report caused by construction time to arrive; without the wait, the list would be
    // empty even if one were on its way.
    OnScreenEditor::pump (50);
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (picker.getCurrentColour(), Colour (0xff102030));

    picker.setCurrentColour (Colour (0x80224466));
    OnScreenEditor::pump (50);
    // One change gives exactly one report, with the half-transparent 0x80224466 made opaque as
    // 0xff224466.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], Colour (0xff224466));
}

TEST_F (ThemeEditing, PickerChangesReachTheEditorWhileItLivesAndNothingAfter)
{
    auto editor = open();

    // The picker opens in a call-out box of its own, pointing at the swatch.
    // Its report is taken at once: on a display without a window manager the
    // box may soon lose the focus and close.
    clickInItsWindow (editor.swatch (ColourRoles::acento), false);
    auto* picker = findOnDesktop<LivePicker>();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getCurrentColour(), Colour (builtInPalettes[0].colours[ColourRoles::acento]));
    // A copy of the callback, so it can still be called once the picker or the plug-in window is
    // gone.
    const auto report = picker->onColourChanged;
    ASSERT_TRUE (report);

    report (Colour (0xff224466));
    EXPECT_EQ (currentColour (ColourRoles::acento), 0xff224466u);
    EXPECT_EQ (editor.swatch (ColourRoles::acento).colour, 0xff224466u);

    // The host closes the plug-in window while the picker is open: the theme
    // editor goes with it and the colours stay as edited. A later report from
    // the picker changes nothing.
    window.reset();
    // The callback must notice that its editor no longer exists. If it did not, this call would
    // reach a destroyed object or change the live colour.
    report (Colour (0xff998877));
    EXPECT_EQ (currentColour (ColourRoles::acento), 0xff224466u);

    // The box may have closed by itself by now, hence the test for null. Dismissing takes effect
    // through the message queue, so it is pumped before the fixture is torn down.
    if (auto* box = findOnDesktop<juce::CallOutBox>())
        box->dismiss();

    OnScreenEditor::pump (50);
}

TEST_F (ThemeEditing, ThePickerStaysOpenUntilAClickOutsideOrEscape)
{
    // Whether this process is the active one changes under a window manager in
    // the middle of a drag (and here, without one, at any time): the picker
    // must not close for it.
    auto editor = open();
    clickInItsWindow (editor.swatch (ColourRoles::acento), false);
    ASSERT_NE (findOnDesktop<LivePicker>(), nullptr);

    // A long wait, so that a box closing itself for lack of focus would be gone by now. The
    // pointer is looked up afterwards, since one taken earlier might no longer be valid.
    OnScreenEditor::pump (800);
    auto* box = findOnDesktop<juce::CallOutBox>();
    ASSERT_NE (box, nullptr) << "the picker closed by itself";
    EXPECT_NE (findOnDesktop<LivePicker>(), nullptr);

    // Handed straight to the box, so the test does not depend on which window has the keyboard
    // focus.
    box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    OnScreenEditor::pump (100);
    EXPECT_EQ (findOnDesktop<juce::CallOutBox>(), nullptr);
}

TEST_F (ThemeEditing, TheWindowIsTitledAfterTheProcessorWhereverTheHostPutsTheEditor)
{
    EXPECT_EQ (open().e.getTopLevelComponent()->getName(), "PELK"); // the editor is the host's window
    // The fixture's editor is closed before a second one is built on the same processor.
    window.reset();

    // A host that wraps the editor in a component of its own, as the VST3 wrapper does.
    juce::Component wrapper;
    // Declared after the wrapper, so the editor is destroyed first and leaves its parent while
    // that still exists.
    PelkAudioProcessorEditor editor (processor->editorParts());
    wrapper.setSize (editor.getWidth(), editor.getHeight());
    wrapper.addAndMakeVisible (editor);
    wrapper.addToDesktop (0);
    PelkContentAccess inWrapper { editor.getContent() };
    editor.getContent().openThemeEditor();
    ASSERT_NE (inWrapper.themeWindow(), nullptr);
    // The wrapper is the top-level component and has no name, so the title cannot have come from
    // there.
    EXPECT_EQ (inWrapper.themeWindow()->getName(), "PELK");

    // Without a plug-in editor around it, the window takes the maker's name.
    PelkContent alone (processor->editorParts());
    alone.openThemeEditor();
    ASSERT_NE (PelkContentAccess { alone }.themeWindow(), nullptr);
    EXPECT_EQ (PelkContentAccess { alone }.themeWindow()->getName(), "Brosvendaker");
}

TEST (ThemeEditorCard, SitsInTheBottomRightCornerAndStaysInside)
{
    struct Case { Rectangle<int> size; juce::Point<int> offset; Rectangle<int> card; };
    // The card's home position is 10 pixels in from the bottom right: 900 - 440 - 10 = 450 and 520
    // - 300 - 10 = 210. The offset is added and the result kept inside the view: with (-1000,
    // 400), x = -550 becomes 0 and y = 610 becomes 520 - 300 = 220. A view smaller than the card
    // shrinks the card to its own size.
    const Case cases[] = {
        { { 440, 300 }, {}, { 0, 0, 440, 300 } },               // the theme window: exactly the card
        { { 440, 300 }, { -50, 80 }, { 0, 0, 440, 300 } },
        { { 900, 520 }, {}, { 450, 210, 440, 300 } },           // 10 pixels in from the corner
        { { 900, 520 }, { -100, -50 }, { 350, 160, 440, 300 } },
        { { 900, 520 }, { -1000, 400 }, { 0, 220, 440, 300 } },
        { { 300, 200 }, {}, { 0, 0, 300, 200 } },               // smaller than the card
    };

    for (const auto& c : cases)
        EXPECT_EQ (ThemeEditor::cardBounds (c.size, c.offset), c.card) << c.size.toString() << " " << c.offset.toString();
}

TEST_F (ThemeEditing, OnlyTheCardTakesClicksAndDraggingMovesIt)
{
    ThemeEditor editor (interfaceSettings());
    // Puts the card at (450, 210) to (890, 510), so (460, 220) lies inside it and (895, 515) in
    // the margin beyond its corner.
    editor.setSize (900, 520);
    EXPECT_FALSE (editor.hitTest (100, 100));
    EXPECT_TRUE (editor.hitTest (460, 220));
    EXPECT_FALSE (editor.hitTest (895, 515));

    // A drag on the card's empty area moves the card and its children.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto down = juce::Point<float> (470.0f, 230.0f);
    const auto time = juce::Time::getCurrentTime();
    // Both events are built by hand with the same press position; the drag is the difference
    // between that and the current position, here (-100, -50).
    const juce::MouseEvent press (source, down, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, time, down, time, 1, false);
    const juce::MouseEvent move (source, down + juce::Point<float> (-100.0f, -50.0f), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &editor, &editor, time, down, time, 1, false);
    editor.mouseDown (press);
    editor.mouseDrag (move);
    // The card now spans (350, 160) to (790, 460). The first point was outside it before the drag;
    // the second was inside and is now free.
    EXPECT_TRUE (editor.hitTest (360, 170));
    EXPECT_FALSE (editor.hitTest (860, 500));
    // The button keeps its distance from the card's bottom right corner, 104 pixels left and 44
    // up, which shows that the children were laid out again.
    EXPECT_EQ (ThemeEditorAccess { editor }.saveButton().getBounds(), Rectangle<int> (350 + 440 - 104, 160 + 300 - 44, 84, 26));
}

TEST (ThemeWindowPlacement, BesideTheEditorElseOverItsCornerAlwaysInTheWorkArea)
{
    const Rectangle<int> window (440, 300), screen (0, 0, 1920, 1040);
    struct Case { const char* what; Rectangle<int> editor, user, expected; };
    // To the right with a gap of 8 and bottoms level: x = 1000 + 8, y = 620 - 300. If that does
    // not fit, to the left: 1000 - 8 - 440 = 552. If neither fits, over the editor's corner, 10
    // pixels in: 1700 - 450 = 1250, 900 - 310 = 590. The result is then kept in the work area, so
    // y = 890 becomes 1040 - 300 = 740, and a smaller area shrinks the window. On the second
    // display the left side fails because 1552 lies before that area's start at 1920.
    const Case cases[] = {
        { "room on the right", { 100, 100, 900, 520 }, screen, { 1008, 320, 440, 300 } },
        { "near the right edge", { 1000, 100, 900, 520 }, screen, { 552, 320, 440, 300 } },
        { "no room on either side", { 300, 100, 1400, 800 }, screen, { 1250, 590, 440, 300 } },
        { "over the corner, kept inside", { -200, 700, 1800, 500 }, screen, { 1150, 740, 440, 300 } },
        { "a work area smaller than the window", { 0, 0, 300, 200 }, { 0, 0, 400, 250 }, { 0, 0, 400, 250 } },
        { "on a second display", { 2000, 100, 900, 520 }, { 1920, 0, 1280, 1000 }, { 2450, 310, 440, 300 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fam::VentanaTema::placeBeside (c.editor, window, c.user), c.expected) << c.what;
}
