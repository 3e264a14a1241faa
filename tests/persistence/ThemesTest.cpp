/*
 * Exercises themes from colour text through files to the palette in use and the menu that offers
 * it. Tests write small XML files into the themes folder, then read them directly or make them
 * current with applyThemeFile() or loadThemeFromSettings(). The colours in use are held in memory,
 * while the choice is stored under the settings "tema" and "temaPropio"; forgetLoadedTheme() drops
 * the first so that a load must start from the second. FreshProfileShowsJade needs a state in
 * which no theme has been loaded yet.
 */
#include "PersistenceFixture.h"

#include "persistence/Themes.h"
#include "persistence/InterfaceSettings.h"
#include "tests/support/SettingsChanges.h"

namespace
{
    class Themes : public PersistenceTest
    {
    protected:
        static juce::String themeXml (const juce::String& attributes)
        {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BVTEMA " + attributes + "/>";
        }

        // A complete theme with every role; `extra` adds attributes, `acento` replaces one colour.
        static juce::String fullTheme (const juce::String& extra = {}, const juce::String& acento = "#2fc08a")
        {
            // Tests make their variants by replacing pieces of this exact text. A change of
            // spelling or spacing here would turn such a replace() into a silent no-op, and the
            // variant would be the plain theme again.
            return themeXml ("version=\"1\" nombre=\"Bosque\" fondo=\"#0b1311\" panel=\"#131d1a\" placa=\"#1c2a26\" acento=\"" + acento
                             + "\" destacado=\"#eef5f1\" texto=\"#c3d0ca\" rotulos=\"#7d8a85\" secundario=\"#86928d\" " + extra);
        }

        juce::File themeFile (const juce::String& name) const { return themesFolder().getChildFile (name); }

        static ThemeData sampleTheme (const juce::String& name)
        {
            ThemeData t;
            t.name = name;
            // Gives each role its own opaque colour, so that swapped roles are noticed. Role 0
            // gets #102030, and role 7 gets 8 * 0x102030 = #810180, with carries running from one
            // channel into the next.
            for (int i = 0; i < ColourRoles::count; ++i)
                t.colours[(size_t) i] = 0xff000000u | (Argb) (0x102030 * (i + 1));
            return t;
        }

        static RoleColours currentColours()
        {
            RoleColours c {};
            for (int i = 0; i < ColourRoles::count; ++i)
                c[(size_t) i] = currentColour (i);
            return c;
        }
    };
}

TEST_F (Themes, ParseHexColourAcceptsOnlySixDigits)
{
    // One leading number sign is optional, outer white space is dropped and case is ignored; the
    // result is always opaque. Space after the sign, a second sign or any other digit count gives
    // no colour.
    const struct
    {
        const char* text;
        std::optional<Argb> colour;
    } cases[] = {
        { "#0b1311", 0xff0b1311 }, { "#ABCDEF", 0xffabcdef }, { "abcdef", 0xffabcdef }, { "  #aBcDeF \t", 0xffabcdef },
        { "#abc", std::nullopt },  { "##abcdef", std::nullopt }, { "#abcdef12", std::nullopt }, { "#abcdeg", std::nullopt },
        { "", std::nullopt },      { "#", std::nullopt },        { "# abcdef", std::nullopt },  { "0xabcdef", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseHexColour (c.text), c.colour) << '"' << c.text << '"';
}

TEST_F (Themes, ThemeFilesAreReadDefensively)
{
    // Goes into a comment after the root element, which leaves the XML well formed, so that size
    // is the one reason to refuse the file.
    const juce::String padding (juce::String::repeatedString (" ", 70000));
    const struct
    {
        const char* what;
        juce::String content;
        bool reads;
    } cases[] = {
        { "lower case", fullTheme(), true },
        { "upper case", fullTheme ({}, "#2FC08A"), true },
        { "no number sign", fullTheme ({}, "2fc08a"), true },
        { "three digits", fullTheme ({}, "#abc"), false },
        { "two number signs", fullTheme ({}, "##2fc08a"), false },
        { "eight digits", fullTheme ({}, "#2fc08aff"), false },
        { "version 7", fullTheme().replace ("version=\"1\"", "version=\"7\""), true },
        { "a role missing", fullTheme().replace ("rotulos=\"#7d8a85\"", ""), false },
        { "another root", fullTheme().replace ("BVTEMA", "OTRO"), false },
        { "root in lower case", fullTheme().replace ("BVTEMA", "bvtema"), false },
        { "not XML", "fondo=#0b1311", false },
        { "70000 bytes, well formed", fullTheme() + "<!--" + padding + "-->", false },
        { "65536 bytes exactly", [] {
              // Pads between the element name and its first attribute, where XML allows any amount
              // of white space. A text of 300 bytes gets 65236 more spaces and ends at exactly
              // 65536 bytes, the largest size that is still read.
              auto t = fullTheme (" ");
              return t.replace ("<BVTEMA ", "<BVTEMA" + juce::String::repeatedString (" ", 65536 - (int) t.getNumBytesAsUTF8()) + " ");
          }(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = themeFile ("Case.bvtema");
        writeText (file, c.content);
        const auto theme = readThemeFile (file);
        ASSERT_EQ (theme.has_value(), c.reads);

        if (theme)
        {
            // The file is called Case.bvtema, so this name can only have come from the attribute.
            EXPECT_EQ (theme->name, "Bosque");
            EXPECT_EQ (theme->colours[ColourRoles::acento], 0xff2fc08a);
            EXPECT_EQ (theme->colours[ColourRoles::secundario], 0xff86928d);
        }
    }

    EXPECT_FALSE (readThemeFile (themeFile ("Missing.bvtema")));
    EXPECT_FALSE (readThemeFile (juce::File()));
    // A folder may carry the theme extension too, so the name alone does not make something a
    // theme file.
    ASSERT_TRUE (themeFile ("Folder.bvtema").createDirectory());
    EXPECT_FALSE (readThemeFile (themeFile ("Folder.bvtema")));
}

TEST_F (Themes, NameComesFromTheFileWhenAbsentAndIsCutTo60)
{
    writeText (themeFile ("Sin nombre.bvtema"), fullTheme().replace ("nombre=\"Bosque\"", ""));
    EXPECT_EQ (readThemeFile (themeFile ("Sin nombre.bvtema"))->name, "Sin nombre");

    // The limit applies to the name inside the file as well: 75 letters come back as the first 60.
    const auto longName = juce::String::repeatedString ("n", 75);
    writeText (themeFile ("Long.bvtema"), fullTheme().replace ("Bosque", longName));
    EXPECT_EQ (readThemeFile (themeFile ("Long.bvtema"))->name, longName.substring (0, 60));
}

TEST_F (Themes, WrittenFilesReadBackWhole)
{
    // The quote, angle bracket and ampersand must be escaped inside an attribute, and the last
    // letter takes two bytes in UTF-8. The file name is separate and stays plain.
    const auto theme = sampleTheme (juce::String::fromUTF8 ("Mi tema <\"&> \xc3\xb1"));
    const auto file = themeFile ("Mi tema.bvtema");
    ASSERT_TRUE (writeThemeFile (theme, file)); // creates the folder

    // An empty optional never equals a theme, so this also covers a failed read.
    EXPECT_EQ (readThemeFile (file), theme);

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // Pins the order in the file as well as the set: version, name, then the roles in the order of
    // their indices.
    EXPECT_EQ (names, juce::StringArray ({ "version", "nombre", "fondo", "panel", "placa", "acento", "destacado", "texto", "rotulos", "secundario" }));
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    EXPECT_EQ (xml->getStringAttribute ("fondo"), "#102030");
    EXPECT_EQ (xml->getStringAttribute ("secundario"), "#810180");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // Overwriting replaces the old theme whole.
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Otro"), file));
    EXPECT_EQ (readThemeFile (file)->name, "Otro");
}

TEST_F (Themes, SafeFileNames)
{
    // Forbidden characters are removed, not replaced: the second name shrinks from 29 characters
    // to its 15 letters. Spaces and dots at the ends go too, while a space in the middle stays.
    const struct
    {
        const char* name;
        const char* safe;
    } cases[] = {
        { "  Mi tema.  ", "Mi tema" },
        { "a/b\\c:d*e?f\"g<h>i|j#k@l,m;n^o", "abcdefghijklmno" },
        { "..", "" },
        { "Bosque", "Bosque" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (safeThemeFileName (c.name), c.safe) << c.name;

    EXPECT_EQ (safeThemeFileName (juce::String::repeatedString ("x", 90)).length(), 60);
}

TEST_F (Themes, FreshProfileShowsJade)
{
    // Asking for a colour does not trigger a load, so 0 is what a caller sees before one. This
    // line has to come before the selection is queried.
    EXPECT_EQ (currentColour (ColourRoles::fondo), 0u);
    const SettingsChanges told;

    EXPECT_EQ (currentThemeSelection(), 0); // loads lazily
    EXPECT_EQ (currentColours(), builtInPalettes[0].colours);
    EXPECT_EQ (currentAlertColour(), 0xffff4a3d);
    // The selection, colours and alert colour were all asked for, yet the load happened, and was
    // announced, once.
    EXPECT_EQ (told.theme, 1);
    EXPECT_EQ (paletteName (0, Language::spanish), "Jade");
    EXPECT_EQ (paletteName (4, Language::spanish), juce::String::fromUTF8 ("\xc3\x81mbar"));
    EXPECT_EQ (paletteName (5, Language::english), "Light");
}

TEST_F (Themes, SelectionPersistsAcrossReloads)
{
    selectBuiltInTheme (5);
    EXPECT_EQ (readIntSetting ("tema", -1), 5);
    EXPECT_EQ (readStringSetting ("temaPropio", "unset"), "");

    // Without this, the colours still in memory could hide a choice that was never stored.
    forgetLoadedTheme(); // as in a new process
    loadThemeFromSettings();
    EXPECT_EQ (currentThemeSelection(), 5);
    EXPECT_EQ (currentColours(), builtInPalettes[5].colours);

    // A custom theme: its file name is stored, the built-in choice kept.
    const auto theme = sampleTheme ("Bosque");
    ASSERT_TRUE (writeThemeFile (theme, themeFile ("Bosque.bvtema")));
    // Created after the file is written, so that it counts the notice from applyThemeFile() alone.
    const SettingsChanges told;
    ASSERT_TRUE (applyThemeFile (themeFile ("Bosque.bvtema")));
    EXPECT_EQ (told.theme, 1);
    // The built-in palettes are 0 to 5, and 6 stands for a custom theme. That number is not
    // written to "tema", which keeps 5 as the palette to fall back on.
    EXPECT_EQ (currentThemeSelection(), 6);
    EXPECT_EQ (customThemeFileName(), "Bosque.bvtema");
    EXPECT_EQ (currentThemeData(), theme);
    EXPECT_EQ (readStringSetting ("temaPropio"), "Bosque.bvtema");
    EXPECT_EQ (readIntSetting ("tema", -1), 5);

    forgetLoadedTheme();
    loadThemeFromSettings();
    EXPECT_EQ (currentThemeSelection(), 6);
    EXPECT_EQ (currentColours(), theme.colours);

    // The file gone: the stored palette comes back; the setting stays.
    themeFile ("Bosque.bvtema").deleteFile();
    // The custom theme is still in memory here, so the load itself has to replace it when its file
    // cannot be read.
    loadThemeFromSettings();
    EXPECT_EQ (currentThemeSelection(), 5);
    EXPECT_EQ (currentColours(), builtInPalettes[5].colours);
    EXPECT_EQ (readStringSetting ("temaPropio"), "Bosque.bvtema");

    // A file that is not a theme changes nothing.
    writeText (themeFile ("Roto.bvtema"), "<BVTEMA/>");
    // The root element is right but the roles are missing, so the file is refused before the
    // selection or the settings are touched.
    EXPECT_FALSE (applyThemeFile (themeFile ("Roto.bvtema")));
    EXPECT_EQ (currentThemeSelection(), 5);
    EXPECT_EQ (readStringSetting ("temaPropio"), "Bosque.bvtema");

    // Out-of-range and non-numeric stored palettes.
    for (const auto& [stored, expected] : { std::pair<const char*, int> { "9", 5 }, { "-4", 0 }, { "azul", 0 } })
    {
        // A number outside 0 to 5 goes to the nearest end, so 9 becomes 5 and -4 becomes 0; text
        // without a number selects 0.
        writeSetting ("tema", stored);
        writeSetting ("temaPropio", "");
        loadThemeFromSettings();
        EXPECT_EQ (currentThemeSelection(), expected) << stored;
    }
}

TEST_F (Themes, StoredCustomThemeMustBeAPlainFileName)
{
    // Both files are valid themes that "../x.bvtema" and " x.bvtema" would reach. Their refusal
    // below therefore comes from the name and not from a missing file.
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Fuera"), themesFolder().getParentDirectory().getChildFile ("x.bvtema")));
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Dentro"), themeFile (" x.bvtema")));
    // Palette 2 differs from the fresh profile's 0, which shows that a refused name falls back to
    // the stored palette and not to the default.
    writeSetting ("tema", 2);

    for (const char* stored : { "../x.bvtema", "..\\x.bvtema", " x.bvtema", "sub/x.bvtema", "..", "x.bvtema." })
    {
        SCOPED_TRACE (stored);
        writeSetting ("temaPropio", stored);
        loadThemeFromSettings();
        EXPECT_EQ (currentThemeSelection(), 2);
        EXPECT_EQ (customThemeFileName(), "");
        EXPECT_EQ (readStringSetting ("temaPropio"), stored); // left stored
    }

    // Every name the theme editor can save under comes back, also at the
    // 60-character limit (the limit counts without the extension).
    const auto longest = safeThemeFileName (juce::String::repeatedString ("Tema largo ", 8)) + ".bvtema";
    // The repeated text has 88 characters and is cut to at most 60; the extension adds 7. A limit
    // that counted the whole file name would refuse it on loading.
    ASSERT_GT (longest.length(), 60);
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Largo"), themeFile (longest)));
    ASSERT_TRUE (applyThemeFile (themeFile (longest)));
    forgetLoadedTheme();
    loadThemeFromSettings();
    EXPECT_EQ (currentThemeSelection(), 6);
    // The file says "Largo", but a theme loaded from the settings takes its name from the file
    // name; dropping 7 characters removes ".bvtema".
    EXPECT_EQ (currentThemeData().name, longest.dropLastCharacters (7));
}

TEST_F (Themes, CurrentThemeDataAndLivePreview)
{
    selectBuiltInTheme (2);
    const auto data = currentThemeData();
    EXPECT_EQ (data.name, "");
    EXPECT_EQ (data.colours, builtInPalettes[2].colours);

    const SettingsChanges told;
    auto preview = sampleTheme ("Vista");
    // Replaces the role colours only: the selection stays at 2, no theme change is announced, and
    // the alert colour, which is not a role, keeps its value.
    setCurrentColours (preview);
    EXPECT_EQ (currentColours(), preview.colours);
    EXPECT_EQ (currentAlertColour(), 0xffff4a3d);
    EXPECT_EQ (told.theme, 0);
    EXPECT_EQ (currentThemeSelection(), 2);

    loadThemeFromSettings(); // a new editor drops the preview
    EXPECT_EQ (currentColours(), builtInPalettes[2].colours);
}

TEST_F (Themes, MenuShowsPalettesThenTheFirst100FilesInNaturalOrder)
{
    {
        // With no theme files there is no "my themes" section either, so the actions follow the
        // palettes directly.
        const auto menu = buildThemesMenu (true);
        ASSERT_EQ (menu.entries.size(), 9u); // six palettes, separator, two actions
        EXPECT_EQ (menu.entries[0].text, "Jade");
        EXPECT_TRUE (menu.entries[0].ticked);
        EXPECT_EQ (menu.entries[2].text, "Ice");
        EXPECT_EQ (menu.entries[6].kind, MenuEntry::Kind::separator);
        EXPECT_EQ (menu.entries[7].id, 400);
        EXPECT_EQ (menu.entries[7].text, "New theme from these colours...");
        EXPECT_EQ (menu.entries[8].id, 401);
        EXPECT_TRUE (menu.files.isEmpty());
    }

    // Even numbers are written with "tema" and odd ones with "Tema". Sorting by case would split
    // them into two groups, and sorting as plain text would put 10 before 2.
    for (int i = 1; i <= 120; ++i)
        ASSERT_TRUE (writeThemeFile (sampleTheme ("T"), themeFile ((i % 2 == 0 ? "tema " : "Tema ") + juce::String (i) + ".bvtema")));
    writeText (themeFile ("notes.txt"), "x");
    // 12 is even, so its file is spelled in lower case; the text file written just before must not
    // count among the themes.
    ASSERT_TRUE (applyThemeFile (themeFile ("tema 12.bvtema")));

    const auto menu = buildThemesMenu (false);
    ASSERT_EQ (menu.files.size(), 100);
    // Six palettes, a separator and a header, 100 files, the line for the other 20, then a
    // separator and two actions make 112. The files thus start at index 8 and the count line sits
    // at 108.
    ASSERT_EQ (menu.entries.size(), 6u + 2u + 100u + 1u + 3u);   // the rest counted on a line of its own
    EXPECT_EQ (menu.entries[108].text, juce::String::fromUTF8 ("(20 m\xc3\xa1s en la carpeta)"));
    EXPECT_FALSE (menu.entries[108].enabled);
    EXPECT_EQ (menu.entries[2].text, "Hielo");
    EXPECT_EQ (menu.entries[6].kind, MenuEntry::Kind::separator);
    EXPECT_EQ (menu.entries[7].kind, MenuEntry::Kind::sectionHeader);
    EXPECT_EQ (menu.entries[7].text, "Mis temas");

    for (int k = 0; k < 100; ++k)
    {
        const auto& e = menu.entries[8 + (size_t) k];
        EXPECT_EQ (e.id, 300 + k);
        EXPECT_EQ (e.text.fromFirstOccurrenceOf (" ", false, false).getIntValue(), k + 1) << e.text;
        // For k = 11 the entry is number 19 with id 311 and the text "tema 12", the theme applied
        // above, and no other file is ticked.
        EXPECT_EQ (e.ticked, k + 1 == 12) << e.text;
    }

    // A custom theme is active, so no palette may be ticked beside it, although one is still
    // stored as the fallback.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (menu.entries[(size_t) i].ticked);
    EXPECT_EQ (menu.entries.back().text, "Abrir la carpeta de temas");
    EXPECT_EQ (menu.entries[menu.entries.size() - 2].text, "Crear tema con estos colores...");
}

TEST_F (Themes, MenuResultsSelectThemes)
{
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Uno"), themeFile ("Uno.bvtema")));
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Dos"), themeFile ("Dos.bvtema")));
    // Files are listed by name and not by time of writing: Dos gets id 300 and Uno 301.
    const auto menu = buildThemesMenu (true);

    // Palette ids start at 200, file ids at 300 and actions at 400, so 203 is palette 3.
    EXPECT_EQ (handleThemesMenuResult (menu, 203), ThemesMenuFollowUp::coloursChanged);
    EXPECT_EQ (currentThemeSelection(), 3);
    EXPECT_EQ (readIntSetting ("tema", -1), 3);

    EXPECT_EQ (handleThemesMenuResult (menu, 301), ThemesMenuFollowUp::coloursChanged);
    EXPECT_EQ (customThemeFileName(), "Uno.bvtema");

    EXPECT_EQ (handleThemesMenuResult (menu, 400), ThemesMenuFollowUp::openThemeEditor);

    // 0 is what a dismissed menu returns. The others lie just outside the valid ranges: palettes
    // end at 205, the two files at 301, and the actions begin at 400.
    for (int id : { 0, 206, 302, 399, 199 })
        EXPECT_EQ (handleThemesMenuResult (menu, id), ThemesMenuFollowUp::nothing) << id;
    EXPECT_EQ (customThemeFileName(), "Uno.bvtema");

    // A theme file broken, or deleted, after the menu listed it: nothing
    // changes, and the editor is told, to say so.
    ASSERT_TRUE (themeFile ("Dos.bvtema").replaceWithText ("<TEMA nombre=\"Dos\""));
    ASSERT_TRUE (themeFile ("Uno.bvtema").deleteFile());
    // The menu keeps its own list of files, so an id still means the same file after the folder
    // has changed.
    EXPECT_EQ (menu.fileFor (300), themeFile ("Dos.bvtema"));

    for (int id : { 300, 301 })
        EXPECT_EQ (handleThemesMenuResult (menu, id), ThemesMenuFollowUp::themeNotLoaded) << id;
    // Uno stays the current theme even though its file is now gone, because a failed choice leaves
    // the loaded theme alone.
    EXPECT_EQ (customThemeFileName(), "Uno.bvtema");
}
