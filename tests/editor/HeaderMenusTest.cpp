// The header's controls as a user meets them: the quality, presets and themes
// menus (answered in the user's place by MenuCapture), the language switch,
// the save dialog and the About window, driven by real clicks and keys.

#include "MenuCapture.h"

#include "persistence/UserPresets.h"
#include "tests/support/SettingsChanges.h"

using juce::Point;
using juce::StringArray;

// Drives the editor's header in a real window: a test clicks a control, the content hands its
// menu, save dialog or message to MenuCapture, and the test inspects what was kept there and calls
// the stored answer as the user's choice. The effects are then read back from the processor's
// parameters, the interface settings, the theme in force and the files in the preset and theme
// folders. The window and the capture are tied together, since the content's callbacks point into
// the capture, so the capture is made after the window and destroyed after it. Menu ids are mostly
// written as literal numbers, so renumbering a menu makes these tests fail.
class HeaderMenus : public WindowedEditorTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because content() reads through the window, which has to exist
        // before MenuCapture can install its callbacks in it.
        WindowedEditorTest::SetUp();
        capture = std::make_unique<MenuCapture> (content());
    }

    void TearDown() override
    {
        // The content's callbacks hold a pointer to the capture, so the window goes before it.
        // Destroying the capture then puts back the previous folder opener. A test may have closed
        // the window already; resetting it again does nothing.
        window.reset();
        capture.reset();
        WindowedEditorTest::TearDown();
    }

    // Valid while the window is open: this and the two helpers below read through it, so a test
    // that resets the window must not call them afterwards.
    PelkContent& content() { return window->editor.getContent(); }
    PelkContentAccess& access() { return window->content; }
    void clickOn (juce::Component& c) { window->click (window->centreOf (c)); }

    /** Opens the presets menu with a click and answers it with `itemId`. */
    void choosePreset (int itemId)
    {
        // The click reaches the capture before it returns, so the last menu kept is the one just
        // opened. Its answer runs the content's own handler for the chosen id.
        clickOn (access().presetsButton());
        capture->lastMenu().answer (itemId);
    }

    /** Saves through the menu and the save dialog, which returns `chosen`. */
    void saveAs (const juce::File& chosen)
    {
        choosePreset (PresetsMenuIds::save);
        // Guards back() against an empty list. A failed ASSERT leaves this helper but not the test
        // that called it, which goes on to its next line.
        ASSERT_FALSE (capture->choosers.empty());
        capture->choosers.back().answer (chosen);
    }

    // The factory part of the presets menu as MenuCapture::lines writes it. Names and count come
    // from the store, so a new factory preset needs no change here, while the ids are fixed: index
    // 2 must appear as entry 502.
    static StringArray factoryLines (bool english)
    {
        StringArray lines;

        for (int i = 0; i < StateStore::factoryPresetCount(); ++i)
            lines.add (juce::String (500 + i) + " " + StateStore::factoryPresetName (i, languageOf (english)));

        return lines;
    }

    // Held by pointer because it can be built only once the window's content exists, and has to be
    // destroyed at a chosen moment in TearDown.
    std::unique_ptr<MenuCapture> capture;
};

TEST_F (HeaderMenus, QualityMenuTicksTheCurrentFactorAndSetsTheChosenOneAsOneGesture)
{
    // The parameter holds an index, not the factor: index 2 is x4 (two to the power 2), and its
    // menu id is 100 + 2. In the same way, answer 103 below stores 3, which is x8.
    setParam (*processor, "calidad", 2.0f);
    clickOn (access().qualityButton());

    ASSERT_EQ (capture->menus.size(), 1u);
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu), StringArray ({ "100 x1", "101 x2", "102 x4 [x]", "103 x8", "104 x16" }));
    EXPECT_EQ (capture->lastMenu().options.getTargetComponent(), &access().qualityButton());

    // Counted from here so that gestures made earlier do not matter: one choice must add exactly
    // one begin and one end, which a host needs to record it as a single change.
    const int begins = gestures.begins, ends = gestures.ends;
    capture->lastMenu().answer (103);
    EXPECT_FLOAT_EQ (param (*processor, "calidad"), 3.0f);
    EXPECT_EQ (gestures.begins, begins + 1);
    EXPECT_EQ (gestures.ends, ends + 1);
    EXPECT_EQ (access().qualityButton().getButtonText(), "x8");

    // Dismissing the menu changes nothing.
    clickOn (access().qualityButton());
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu)[3], "103 x8 [x]");
    // A popup menu reports 0 when it is closed without a choice, so 0 can't serve as the id of an
    // entry.
    capture->lastMenu().answer (0);
    EXPECT_FLOAT_EQ (param (*processor, "calidad"), 3.0f);
    EXPECT_EQ (gestures.begins, begins + 1);
}

TEST_F (HeaderMenus, APresetIsNamedInTheWindowsLanguageWhenItIsAFactoryOneAndByItsFileOtherwise)
{
    // The state keeps a factory preset's Spanish name (projects and preset files
    // carry it); the button names it in the window's language, and follows the
    // switch. A user preset keeps its file's name in either language.
    PelkAudioProcessor saved;
    // A second processor prepares the project, so that loading it brings in a preset the tested
    // processor has not chosen itself. Index 2 is the one stored as "Al tope".
    saved.store.applyFactoryPreset (2);
    juce::MemoryBlock project;
    saved.getStateInformation (project);

    struct Case { const char* how; std::function<void()> load; const char* stored; const char* english; const char* spanish; };
    // The cases run in order on one processor, each replacing the preset left by the one before.
    // The three names differ, so a label that failed to follow would show the previous preset.
    const Case cases[] = {
        { "from the menu", [this] { choosePreset (PresetsMenuIds::firstFactory + 1); },
          "M\xc3\xa1ster fuerte", "Loud master", "M\xc3\xa1ster fuerte" },
        { "with a project", [&] { processor->setStateInformation (project.getData(), (int) project.getSize()); },
          "Al tope", "Maxed out", "Al tope" },
        { "a user preset", [this] { saveAs (presetsFolder().getChildFile (utf8 ("M\xc3\xa1ster de la casa"))); },
          "M\xc3\xa1ster de la casa", "M\xc3\xa1ster de la casa", "M\xc3\xa1ster de la casa" },
    };

    // Runs the content's timer by hand, so the label is read after a refresh without waiting for
    // the real timer. This matters for the project case, which changes the state without going
    // through the header.
    const auto shown = [this]
    {
        content().timerCallback();
        return access().presetsButton().getButtonText();
    };

    for (const auto& c : cases)
    {
        // Each pass clicks the language switch twice and so ends in English again, which the next
        // pass relies on.
        ASSERT_TRUE (interfaceSettings().isEnglish());
        c.load();
        EXPECT_EQ (processor->store.getPresetName(), utf8 (c.stored)) << c.how;
        EXPECT_EQ (shown(), utf8 (c.english)) << c.how;

        clickOn (access().languageButton());
        EXPECT_EQ (shown(), utf8 (c.spanish)) << c.how;

        clickOn (access().languageButton());
        EXPECT_EQ (shown(), utf8 (c.english)) << c.how;
    }
}

TEST_F (HeaderMenus, LanguageSwitchRelabelsTheHeaderAndTheNextMenuIsBuiltInTheNewLanguage)
{
    clickOn (access().presetsButton());
    StringArray english ({ "# Factory" });
    english.addArray (factoryLines (true));
    // The "(off)" is added by MenuCapture::lines for a disabled entry and is not part of the
    // menu's text: the placeholder for an empty list is shown but can't be chosen.
    english.addArray ({ "1 Init (default settings)", "---", "# My presets", "2 (none yet) (off)", "---",
                        "3 Save preset...", "4 Open the presets folder" });
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu), english);
    EXPECT_EQ (capture->lastMenu().options.getTargetComponent(), &access().presetsButton());
    capture->lastMenu().answer (0);

    clickOn (access().languageButton());
    EXPECT_FALSE (interfaceSettings().isEnglish());
    // The fallback of -1 tells a setting that was written as 0 from one that was not written.
    EXPECT_EQ (readIntSetting (SettingsKeys::lang, -1), 0);
    EXPECT_EQ (access().languageButton().getButtonText(), "ES");
    EXPECT_EQ (access().settingsButton().getButtonText(), "AJUSTES");

    clickOn (access().presetsButton());
    // The literal is split because a hex escape takes in as many hex digits as follow it: without
    // the break, the "b" of "brica" would be read as part of the escape. The "a" after \xad below
    // is split off for the same reason.
    StringArray spanish ({ utf8 ("# De f\xc3\xa1" "brica") });
    spanish.addArray (factoryLines (false));
    spanish.addArray ({ "1 Init (valores por defecto)", "---", "# Mis presets", utf8 ("2 (todav\xc3\xad" "a no hay ninguno) (off)"), "---",
                        "3 Guardar preset...", "4 Abrir la carpeta de presets" });
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu), spanish);

    clickOn (access().languageButton());
    EXPECT_TRUE (interfaceSettings().isEnglish());
    EXPECT_EQ (access().languageButton().getButtonText(), "EN");
}

TEST_F (HeaderMenus, PresetsSavedThroughTheMenuAreListedInNaturalOrderAndLoadBack)
{
    // The three files saved below hold these same values, so after loading it is the button's text
    // that shows which file was chosen.
    const std::pair<const char*, float> saved[] = { { "empuje", 7.0f }, { "efecto", 45.0f }, { "salida", -1.5f },
                                                    { "techo", -2.0f }, { "bypass", 0.0f }, { "delta", 0.0f } };
    for (const auto& [id, v] : saved)
        setParam (*processor, id, v);

    // The save dialog asks in save mode and warns before replacing a file; a
    // name it returns with another extension is saved as a preset file.
    saveAs (presetsFolder().getChildFile ("Loud 2.old"));
    ASSERT_EQ (capture->choosers.size(), 1u);
    const int flags = capture->choosers[0].flags;
    EXPECT_NE (flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (flags & juce::FileBrowserComponent::canSelectFiles, 0);
    EXPECT_NE (flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    EXPECT_TRUE (presetsFolder().getChildFile ("Loud 2.pkpreset").existsAsFile());
    EXPECT_EQ (access().presetsButton().getButtonText(), "Loud 2");

    saveAs (presetsFolder().getChildFile ("Loud 10"));
    saveAs (presetsFolder().getChildFile ("alpha.pkpreset"));
    saveAs ({}); // a cancelled dialog gives no file: nothing is written
    EXPECT_EQ (access().presetsButton().getButtonText(), "alpha");
    // Three files from four dialogs: Loud 2, Loud 10 and alpha. The cancelled one added nothing
    // and left the button on the last preset saved.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, false).size(), 3);

    clickOn (access().presetsButton());
    const auto lines = MenuCapture::lines (capture->lastMenu().menu);
    const int mine = lines.indexOf ("# My presets");
    ASSERT_GE (mine, 0);
    // Ids count from 1000 in listed order. Numbers within names compare by value, so Loud 2 comes
    // before Loud 10, where a plain text sort would put the "1" first. Case is ignored too, or the
    // capital L would come before "alpha".
    EXPECT_EQ (lines[mine + 1], "1000 alpha");
    EXPECT_EQ (lines[mine + 2], "1001 Loud 2");
    EXPECT_EQ (lines[mine + 3], "1002 Loud 10");
    EXPECT_EQ (lines[mine + 4], "---");

    // Each value differs from the saved one, so a parameter the preset restores can be told from
    // one it leaves alone.
    const std::pair<const char*, float> changed[] = { { "empuje", 1.0f }, { "efecto", 10.0f }, { "salida", 2.0f },
                                                      { "techo", -5.0f }, { "bypass", 1.0f }, { "delta", 1.0f } };
    for (const auto& [id, v] : changed)
        setParam (*processor, id, v);

    // Answers the menu opened before the values were changed; 1001 is its second user entry, Loud
    // 2. Empuje, efecto and salida return to the saved values, while techo, bypass and delta stay
    // as just set: techo reads -5, not the saved -2.
    capture->lastMenu().answer (1001);
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 7.0f);
    EXPECT_FLOAT_EQ (param (*processor, "efecto"), 45.0f);
    EXPECT_FLOAT_EQ (param (*processor, "salida"), -1.5f);
    EXPECT_FLOAT_EQ (param (*processor, "techo"), -5.0f); // kept
    EXPECT_FLOAT_EQ (param (*processor, "bypass"), 1.0f);
    EXPECT_FLOAT_EQ (param (*processor, "delta"), 1.0f);
    EXPECT_EQ (access().presetsButton().getButtonText(), "Loud 2");

    choosePreset (PresetsMenuIds::firstFactory + 1);
    EXPECT_EQ (access().presetsButton().getButtonText(), StateStore::factoryPresetName (1, Language::english));

    // Init also clears the preset's name, so the button falls back to its general label.
    choosePreset (PresetsMenuIds::init);
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 0.0f);
    EXPECT_EQ (access().presetsButton().getButtonText(), "PRESETS");

    choosePreset (PresetsMenuIds::openFolder);
    ASSERT_EQ (capture->openedFolders.size(), 1);
    EXPECT_EQ (capture->openedFolders[0], presetsFolder());
}

TEST_F (HeaderMenus, ThemesMenuSelectsThemesOpensTheFolderAndTheEditor)
{
    // The user theme borrows the colours of palette 2, so the background expected after choosing
    // it can be taken from the built-in table.
    ThemeData userTheme { "Uno", builtInPalettes[2].colours };
    ASSERT_TRUE (writeThemeFile (userTheme, themesFolder().getChildFile ("Uno.bvtema")));

    content().showThemesMenu();
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu),
               StringArray ({ "200 Jade [x]", "201 Vindrel Mastering", "202 Ice", "203 Fuchsia", "204 Amber", "205 Light", "---",
                              "# My themes", "300 Uno", "---", "400 New theme from these colours...", "401 Open the themes folder" }));

    capture->lastMenu().answer (205);
    EXPECT_EQ (currentThemeSelection(), 5);
    // The look and feel takes its popup background from entry 2 of the palette's colours, so this
    // shows that the choice reached the drawing and not just the setting.
    EXPECT_EQ (access().lookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colour (builtInPalettes[5].colours[2]));

    content().showThemesMenu();
    capture->lastMenu().answer (300);
    EXPECT_EQ (customThemeFileName(), "Uno.bvtema");
    EXPECT_EQ (access().lookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colour (builtInPalettes[2].colours[2]));

    interfaceSettings().setEnglish (false);
    content().showThemesMenu();
    // Rows are picked by position: 0 to 5 are the palettes, 6 a separator, 7 the heading, 8 the
    // user's file, 9 a separator, and 10 and 11 the two commands. Another built-in palette would
    // shift the rows after it.
    const auto spanish = MenuCapture::lines (capture->lastMenu().menu);
    EXPECT_EQ (spanish[2], "202 Hielo");
    EXPECT_EQ (spanish[7], "# Mis temas");
    EXPECT_EQ (spanish[8], "300 Uno [x]");
    EXPECT_EQ (spanish[10], "400 Crear tema con estos colores...");
    EXPECT_EQ (spanish[11], "401 Abrir la carpeta de temas");

    capture->lastMenu().answer (401);
    ASSERT_EQ (capture->openedFolders.size(), 1);
    EXPECT_EQ (capture->openedFolders[0], themesFolder());

    content().showThemesMenu();
    capture->lastMenu().answer (400);
    ASSERT_NE (access().themeEditor(), nullptr);
    ASSERT_NE (access().themeWindow(), nullptr);
    EXPECT_TRUE (access().themeWindow()->isVisible());
}

TEST_F (HeaderMenus, APresetOrThemeThatCannotBeUsedIsSaidInTheWindowsLanguage)
{
    // Files the menus listed, then broken or removed before the choice, and a
    // save to a place that cannot hold a file: each is said in a message box,
    // in the interface language, naming the file, and nothing changes.
    ASSERT_TRUE (presetsFolder().createDirectory());
    ASSERT_TRUE (presetsFolder().getChildFile ("Broken.pkpreset").replaceWithText ("<PELK><PARAM id=\"empuje\""));
    // Well-formed, unlike Broken, because this file is to fail by being deleted. Broken sorts
    // before Gone, so their ids are firstUserFile and firstUserFile + 1.
    ASSERT_TRUE (presetsFolder().getChildFile ("Gone.pkpreset").replaceWithText ("<PELK/>"));
    ThemeData userTheme { "Uno", builtInPalettes[2].colours };
    ASSERT_TRUE (writeThemeFile (userTheme, themesFolder().getChildFile ("Uno.bvtema")));
    // A value away from Init's 0, so that a failed load which still reset the parameters would
    // show.
    setParam (*processor, "empuje", 4.0f);

    const struct
    {
        bool english;
        const char* title;
        const char* text;
    } languages[] = {
        { true, "Preset", "\"Broken.pkpreset\" is not a preset PELK can read, or is no longer in the folder: nothing was changed." },
        { false, "Preset", "\xc2\xab" "Broken.pkpreset\xc2\xbb no es un preset que PELK pueda leer, o ya no est\xc3\xa1 en la carpeta: no ha cambiado nada." },
    };

    for (const auto& l : languages)
    {
        SCOPED_TRACE (l.english ? "English" : "Spanish");
        interfaceSettings().setEnglish (l.english);
        // Cleared on each pass so that one message is expected each time. The Spanish one stays
        // after the loop, which is why the next message is the second, at index 1.
        capture->messages.clear();

        choosePreset (PresetsMenuIds::firstUserFile); // Broken
        ASSERT_EQ (capture->messages.size(), 1u);
        EXPECT_EQ (capture->messages[0].title, juce::String::fromUTF8 (l.title));
        EXPECT_EQ (capture->messages[0].text, juce::String::fromUTF8 (l.text));
    }

    interfaceSettings().setEnglish (true);
    // The menu must be open before the file is deleted: a menu built afterwards would not be
    // expected to list it, and this id would have nothing to refer to.
    clickOn (access().presetsButton());
    ASSERT_TRUE (presetsFolder().getChildFile ("Gone.pkpreset").deleteFile());
    capture->lastMenu().answer (PresetsMenuIds::firstUserFile + 1);
    ASSERT_EQ (capture->messages.size(), 2u);
    EXPECT_TRUE (capture->messages[1].text.startsWith ("\"Gone.pkpreset\" is not a preset")) << capture->messages[1].text;
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 4.0f);
    EXPECT_EQ (access().presetsButton().getButtonText(), "PRESETS");

    // A file in the way of the folder it would be saved in.
    const auto blocked = presetsFolder().getChildFile ("not a folder");
    // A regular file takes the place of the parent folder, so nothing can be created beneath it,
    // whatever the user's permissions.
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    saveAs (blocked.getChildFile ("Mine.pkpreset"));
    ASSERT_EQ (capture->messages.size(), 3u);
    EXPECT_EQ (capture->messages[2].text, "The preset could not be saved as \"Mine.pkpreset\".");

    content().showThemesMenu();
    // Cut short after the menu was built, so the entry still exists when it is answered but the
    // file no longer parses.
    ASSERT_TRUE (themesFolder().getChildFile ("Uno.bvtema").replaceWithText ("<TEMA nombre=\"Uno\""));
    capture->lastMenu().answer (ThemesMenuIds::firstFile);
    ASSERT_EQ (capture->messages.size(), 4u);
    EXPECT_EQ (capture->messages[3].title, "Theme");
    EXPECT_EQ (capture->messages[3].text, "\"Uno.bvtema\" is not a theme PELK can read, or is no longer in the folder: the colours were not changed.");
    EXPECT_EQ (currentThemeSelection(), 0);

    // What can be used says nothing.
    choosePreset (PresetsMenuIds::init);
    content().showThemesMenu();
    capture->lastMenu().answer (ThemesMenuIds::firstPalette + 1);
    EXPECT_EQ (capture->messages.size(), 4u);
}

TEST_F (HeaderMenus, ThemesMenuOpensUnderTheProductNameAtAnyWindowScale)
{
    // At this size the header is drawn at 1.5 times its design size. The name area of 14, 8, 200,
    // 34 becomes 21, 12, 300, 51, and the editor's screen position is added because the menu's
    // target is given in screen coordinates.
    window->editor.setSize (1350, 780);
    content().showThemesMenu();

    const auto area = capture->lastMenu().options.getTargetScreenArea();
    EXPECT_EQ (capture->lastMenu().options.getTargetComponent(), nullptr);
    EXPECT_EQ (area, juce::Rectangle<int> (21, 12, 300, 51) + window->editor.getScreenPosition());
}

TEST_F (HeaderMenus, AboutWindowOpensOnAPlainClickOnTheProductNameOnly)
{
    struct Case { Point<float> from, to; bool opens; const char* what; int holdMs = 0; };
    // The name area starts at 14, 8 and measures 200 by 34. A rectangle's right and bottom edges
    // lie outside it, so 213, 41 is the last point that counts and 214 or 42 already misses. Equal
    // start and end points make a plain click.
    const Case cases[] = {
        { { 20, 25 }, { 20, 25 }, true, "on the emblem" },
        { { 100, 25 }, { 100, 25 }, true, "a slow click, held half a second", 500 },
        { { 213, 41 }, { 213, 41 }, true, "the last pixel of the name area" },
        { { 214, 25 }, { 214, 25 }, false, "right of the name" },
        { { 100, 7 }, { 100, 7 }, false, "above the name" },
        { { 100, 42 }, { 100, 42 }, false, "below the name" },
        { { 60, 25 }, { 150, 25 }, false, "a drag along the name" },
        { { 600, 200 }, { 100, 25 }, false, "a drag from the wave view that ends on the name" },
    };

    for (const auto& c : cases)
    {
        window->drag (c.from, c.to, {}, c.holdMs);
        auto* about = access().aboutWindow();
        EXPECT_EQ (about != nullptr, c.opens) << c.what;

        if (about != nullptr)
        {
            // Closing finishes through the message loop, hence the pump before the check. The
            // window must be gone before the next case, since a modal window would hold back its
            // mouse events.
            about->exitModalState (0);
            OnScreenEditor::pump (50);
            EXPECT_EQ (access().aboutWindow(), nullptr) << c.what;
        }
    }

    EXPECT_TRUE (capture->menus.empty());
}

TEST_F (HeaderMenus, AboutWindowOpensOnceClosesWithEscapeAndLeadsToTheThemesMenu)
{
    const Point<float> name (100, 25);
    window->click (name);
    auto* about = access().aboutWindow();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getName(), "PELK");
    EXPECT_EQ (about->getNumButtons(), 2);
    EXPECT_TRUE (about->isCurrentlyModal());
    EXPECT_TRUE (about->isVisible());

    // A second click while the window is modal must neither replace it nor stack another: the
    // pointer is the same and one modal component remains.
    window->click (name);
    EXPECT_EQ (access().aboutWindow(), about);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    ASSERT_NE (about->getPeer(), nullptr);
    // Sent through the window's peer, the way the system delivers a key, so the usual routing to
    // the modal window is tested as well.
    about->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    OnScreenEditor::pump (100);
    EXPECT_EQ (access().aboutWindow(), nullptr);
    EXPECT_TRUE (capture->menus.empty());

    window->click (name);
    ASSERT_NE (access().aboutWindow(), nullptr);
    access().aboutWindow()->triggerButtonClick ("Themes");
    OnScreenEditor::pump (100);
    EXPECT_EQ (access().aboutWindow(), nullptr);
    // One menu in the whole test: neither opening the window nor closing it with Escape showed
    // one, so this comes from the Themes button.
    ASSERT_EQ (capture->menus.size(), 1u);
    EXPECT_EQ (MenuCapture::lines (capture->lastMenu().menu)[0], "200 Jade [x]");
    EXPECT_EQ (capture->lastMenu().options.getTargetScreenArea(),
               juce::Rectangle<int> (14, 8, 200, 34) + window->editor.getScreenPosition());
}

TEST_F (HeaderMenus, AnswersThatArriveAfterTheEditorClosedDoNothing)
{
    clickOn (access().qualityButton());
    // The answer is copied, because later menus are added to the same list and lastMenu() then
    // returns a different one. The copies also outlive the editor, as a late reply from the system
    // would.
    auto quality = capture->lastMenu().answer;
    clickOn (access().presetsButton());
    auto presets = capture->lastMenu().answer;
    content().showThemesMenu();
    auto themes = capture->lastMenu().answer;
    choosePreset (PresetsMenuIds::save);
    auto saveDialog = capture->choosers.back().answer;
    window->click ({ 100, 25 }); // the About window is open when the editor closes

    // Values that the late answers would overwrite if they still worked: 103 would set calidad to
    // 3, and Init would return empuje to 0.
    setParam (*processor, "empuje", 5.0f);
    setParam (*processor, "calidad", 1.0f);
    // Created after the setup and just before the editor closes, so the theme changes it counts
    // are those from here on.
    const SettingsChanges told;
    window.reset();

    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    quality (103);
    presets (PresetsMenuIds::init);
    presets (PresetsMenuIds::openFolder);
    themes (205);
    saveDialog (presetsFolder().getChildFile ("Late.pkpreset"));
    // Gives work that an answer might have posted to the message loop time to run, so the checks
    // below don't pass merely by coming too early.
    OnScreenEditor::pump (50);

    EXPECT_FLOAT_EQ (param (*processor, "calidad"), 1.0f);
    EXPECT_FLOAT_EQ (param (*processor, "empuje"), 5.0f);
    EXPECT_TRUE (capture->openedFolders.isEmpty());
    EXPECT_EQ (currentThemeSelection(), 0);
    EXPECT_EQ (told.theme, 0);
    EXPECT_FALSE (presetsFolder().getChildFile ("Late.pkpreset").exists());
}
