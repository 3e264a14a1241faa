// The theme editor's card, the open menus, the About window and the header with
// MATCH on, drawn from a fixed state, compared with the pictures in
// tests/editor/pictures. To redraw the references after a deliberate change:
//   PELK_UPDATE_PICTURES=1 build/tests/pelk_editor_tests --gtest_filter='HeaderPictures.*'
// and look at every changed picture before committing it.

#include "EditorFixture.h"
#include "tests/support/Pictures.h"

#include "editor/EditorLayout.h"
#include "themes/ThemeEditor.h"

namespace
{
    juce::File reference (const juce::String& name)
    {
        return juce::File (PELK_SOURCE_DIR).getChildFile ("tests/editor/pictures").getChildFile (name + ".png");
    }

    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    /** The open popup menu's window (the framework names it "menu"). */
    juce::Component* openMenuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                return c;

        return nullptr;
    }
}

class HeaderPictures : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        processor = std::make_unique<PelkAudioProcessor>();
        setParam (*processor, "calidad", 2.0f);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        OnScreenEditor::pump (50);
        window.reset();
        processor.reset();
        EditorTest::TearDown();
    }

    /** Opens the editor on screen, lets `open` show a menu and compares it.
        The menu is drawn as soon as it is shown: on a display with no window
        manager the framework may soon take it for a menu that lost the focus. */
    void checkMenu (const juce::String& name, std::function<void (PelkContent&)> open)
    {
        window = std::make_unique<OnScreenEditor> (*processor);
        open (window->editor.getContent());

        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr) << name;
        pictures::checkAgainstReference (render (*menu), reference (name));
    }

    std::unique_ptr<PelkAudioProcessor> processor;
    std::unique_ptr<OnScreenEditor> window;
};

TEST_F (HeaderPictures, ThemeEditorCard)
{
    struct Case { int palette; bool english; const char* name; };
    const Case cases[] = { { 0, true, "theme-editor-palette0-en" }, { 5, false, "theme-editor-palette5-es" } };

    for (const auto& c : cases)
    {
        selectBuiltInTheme (c.palette);
        interfaceSettings().setEnglish (c.english);
        ThemeEditor editor (interfaceSettings());
        editor.setSize (ThemeEditor::cardWidth, ThemeEditor::cardHeight);
        pictures::checkAgainstReference (render (editor), reference (c.name));
    }
}

TEST_F (HeaderPictures, QualityMenu)
{
    checkMenu ("menu-quality", [] (PelkContent& c) { c.showQualityMenu(); });
}

TEST_F (HeaderPictures, PresetsMenuWithUserPresets)
{
    for (auto name : { "Loud 2", "Loud 10" })
        ASSERT_TRUE (processor->store.saveUserPreset (presetsFolder().getChildFile (juce::String (name) + ".pkpreset")));

    checkMenu ("menu-presets-en", [] (PelkContent& c) { c.showPresetsMenu(); });
}

TEST_F (HeaderPictures, ThemesMenuInSpanish)
{
    interfaceSettings().setEnglish (false);
    ASSERT_TRUE (writeThemeFile ({ "Uno", builtInPalettes[3].colours }, themesFolder().getChildFile ("Uno.bvtema")));
    checkMenu ("menu-themes-es", [] (PelkContent& c) { c.showThemesMenu(); });
}

TEST_F (HeaderPictures, AboutWindow)
{
    window = std::make_unique<OnScreenEditor> (*processor);
    window->click ({ 100, 25 });
    auto* about = window->content.aboutWindow();
    ASSERT_NE (about, nullptr);
    pictures::checkAgainstReference (render (*about), reference ("about-en"));
}

TEST_F (HeaderPictures, TheMatchSwitchIsLitWhileOn)
{
    // In the alert colour, as BYPASS is when on; in a dark and a light palette.
    processor->setLevelMatch (true);

    for (int palette : { 0, 5 })
    {
        SCOPED_TRACE (palette);
        selectBuiltInTheme (palette);
        PelkContent content (processor->editorParts());
        content.setSize (EditorLayout::designWidth, EditorLayout::designHeight);
        const auto header = render (content).getClippedImage ({ 0, 0, EditorLayout::designWidth, 48 });
        pictures::checkAgainstReference (header, reference ("header-match-on-palette" + juce::String (palette)));
    }
}
