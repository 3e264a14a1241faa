/*
 * These tests drive saving, loading, listing and choosing user presets against real files in a
 * presets folder below `home`. A test puts files there, either by saving from a processor or by
 * writing XML by hand, then acts through the store or the menu functions and compares parameter
 * values, preset name and folder content with what it expects. Refused input is checked by setting
 * a recognisable state first and proving that it survives. Several tests count on starting without
 * a presets folder.
 */
#include "PersistenceFixture.h"
#include "StateTestSupport.h"

#include "persistence/UserPresets.h"

#include <algorithm>
#include <sys/stat.h>

#include <csignal>
#include <sys/resource.h>

using namespace state_test;

namespace
{
    class UserPresets : public PersistenceTest
    {
    protected:
        // Builds a path and touches no disk, so a test can also name a missing file or one in a
        // subfolder.
        juce::File presetFile (const juce::String& name) const { return presetsFolder().getChildFile (name); }

        // `params` goes in as raw XML, so a caller can store malformed entries, and `root` allows
        // a well-formed file of the wrong kind. The stored name is always "Stored", which shows
        // whether a load takes its name from the file's content or from the file name.
        void writePreset (const juce::String& fileName, const juce::String& params, const juce::String& root = "PELK")
        {
            writeText (presetFile (fileName), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + " presetName=\"Stored\">" + params + "</" + root + ">");
        }

        static juce::String param (const char* id, const juce::String& value)
        {
            // The value is not escaped, so it must hold no quotes or markup. Starting with a
            // juce::String makes each + join text, as two char pointers cannot be added.
            return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
        }
    };

    // Keeps the order of the files, so comparing the result checks sorting as well as content.
    juce::StringArray namesOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getFileName());
        return names;
    }

    // A separator becomes "---", so one comparison covers the wording, the order and where the
    // groups divide.
    juce::StringArray texts (const MenuEntries& entries)
    {
        juce::StringArray t;
        for (const auto& e : entries)
            t.add (e.kind == MenuEntry::Kind::separator ? "---" : e.text);
        return t;
    }
}

TEST_F (UserPresets, FolderIsBelowTheDocumentsFolder)
{
    EXPECT_EQ (presetsFolder(), home.getChildFile ("Documents/Brosvendaker/Pelk/Presets"));
    EXPECT_FALSE (presetsFolder().exists()); // created only when needed
}

TEST_F (UserPresets, SaveThenLoadRestoresAllButCeilingBypassAndDelta)
{
    PelkAudioProcessor p;
    set (p, unusual());
    // Gives the processor an editor size before saving, so the check for a missing `uiW` has
    // something to catch.
    p.getViewState().setEditorSize (1000, 600);
    const auto file = presetFile ("Loud 2.pkpreset");
    ASSERT_TRUE (p.store.saveUserPreset (file));
    EXPECT_EQ (p.store.getPresetName(), "Loud 2");

    // The file: the framework's default XML text of the state tree, no editor size.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PELK")) << text;
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Loud 2");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    EXPECT_FALSE (xml->hasAttribute ("uiW"));
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
        ids.add (child->getStringAttribute ("id"));
    // All thirteen parameters are written, `techo`, `delta` and `bypass` among them. Leaving those
    // three alone is therefore the work of the load, not of the save.
    EXPECT_EQ (ids.joinIntoString (","), "empuje,techo,entrada,efecto,curva,clip0,salida,calidad,delta,bypass,liberacion,auto,enlace");

    PelkAudioProcessor other;
    // These three belong to the receiving processor and must outlast the load, so `expected` takes
    // them from here and the rest from `unusual()`.
    set (other, "techo", -9.0f);
    set (other, "bypass", 0.0f);
    set (other, "delta", 0.0f);
    // Moving to the second slot first lets the checks below see that a load neither empties slot 0
    // nor switches back to it.
    other.store.selectCompareSlot (1);
    ASSERT_TRUE (other.store.loadUserPreset (file));

    auto expected = unusual();
    expected["techo"] = -9.0f;
    expected["bypass"] = 0.0f;
    expected["delta"] = 0.0f;
    expectValues (other, expected);
    EXPECT_EQ (other.store.getPresetName(), "Loud 2");
    EXPECT_TRUE (other.store.compareSlots[0].isValid()); // slots keep what they hold
    EXPECT_EQ (other.store.currentCompareSlot, 1);

    // The name comes from the file name, not from what the file says.
    const auto renamed = presetFile ("Louder.pkpreset");
    // Moving leaves the content as it was, so the file still says "Loud 2" while the load must
    // answer "Louder".
    ASSERT_TRUE (file.moveFileTo (renamed));
    ASSERT_TRUE (other.store.loadUserPreset (renamed));
    EXPECT_EQ (other.store.getPresetName(), "Louder");
}

TEST_F (UserPresets, MissingAndBrokenValuesFallBackToDefaults)
{
    // One file mixes a good value, an entry without a value, one that is not a number and one too
    // large for a double, which ends near 1.8e308. Bad entries must not make the whole load fail.
    writePreset ("Odd.pkpreset", param ("empuje", "8") + "<PARAM id=\"salida\"/>" + param ("efecto", "nan") + param ("entrada", "1e999"));

    PelkAudioProcessor p;
    // Starting from unusual values shows that parameters absent from the file are reset rather
    // than left as they were.
    set (p, unusual());
    ASSERT_TRUE (p.store.loadUserPreset (presetFile ("Odd.pkpreset")));

    EXPECT_FLOAT_EQ (value (p, "empuje"), 8.0f);
    EXPECT_FLOAT_EQ (value (p, "curva"), 0.0f);   // no PARAM: default
    EXPECT_FLOAT_EQ (value (p, "salida"), 0.0f);  // PARAM without value: 0
    EXPECT_FLOAT_EQ (value (p, "efecto"), 30.0f); // not finite: default
    EXPECT_FLOAT_EQ (value (p, "entrada"), 0.0f);
    // Also absent from the file. Its default is not 0, so this tells a real default from a missing
    // value read as 0, which `curva` above cannot do.
    EXPECT_FLOAT_EQ (value (p, "calidad"), 2.0f);
    EXPECT_EQ (p.store.getPresetName(), "Odd");
}

TEST_F (UserPresets, FilesThatAreNotPresetsChangeNothing)
{
    writeText (presetFile ("Text.pkpreset"), "just some text");
    // Well-formed and with a usable parameter; only the root element is wrong, so it has to be
    // refused for that alone.
    writePreset ("Other.pkpreset", param ("empuje", "8"), "OTHER");
    writeText (presetFile ("Empty.pkpreset"), "");
    // Never closed and nested 200000 deep: it must be turned away before a recursive parser uses
    // up the stack.
    writeText (presetFile ("Deep.pkpreset"), "<PELK>" + juce::String::repeatedString ("<PARAM>", 200000));
    ASSERT_TRUE (presetFile ("Folder.pkpreset").createDirectory());

    for (const auto* name : { "Text.pkpreset", "Other.pkpreset", "Empty.pkpreset", "Deep.pkpreset", "Folder.pkpreset", "Missing.pkpreset" })
    {
        SCOPED_TRACE (name);
        PelkAudioProcessor p;
        set (p, unusual());
        // Gives the processor a preset name for a failed load to lose. It changes parameters too,
        // so the snapshot has to be taken after it.
        p.store.applyFactoryPreset (2);
        const auto before = values (p);

        EXPECT_FALSE (p.store.loadUserPreset (presetFile (name)));
        expectValues (p, before);
        EXPECT_EQ (p.store.getPresetName(), "Al tope");
    }
}

TEST_F (UserPresets, PresetNamesFollowTheFileNameRule)
{
    // `chosen` is what the user picks, `written` the file that must appear, and `name` the
    // resulting preset name. Only the last extension counts: "Mix.old" becomes "Mix.pkpreset",
    // while "a.b.pkpreset" keeps its first dot. With nothing before the dot, the whole file name
    // serves as the name.
    const struct
    {
        const char* chosen;
        const char* written;
        const char* name;
    } cases[] = {
        { "Mix.old", "Mix.pkpreset", "Mix" },
        { "Mix", "Mix.pkpreset", "Mix" },
        { "Mix.PKPRESET", "Mix.pkpreset", "Mix" }, // the listing matches the extension as written
        { "a.b.pkpreset", "a.b.pkpreset", "a.b" },
        { ".pkpreset", ".pkpreset", ".pkpreset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        PelkAudioProcessor p;
        const auto chosen = presetFile (c.chosen);
        ASSERT_TRUE (completePresetSave (p.store, chosen));

        const auto written = presetFile (c.written);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (p.store.getPresetName(), c.name);
        EXPECT_EQ (juce::parseXML (written)->getStringAttribute ("presetName"), c.name);

        PelkAudioProcessor loader;
        ASSERT_TRUE (loader.store.loadUserPreset (written));
        EXPECT_EQ (loader.store.getPresetName(), c.name);
        // Three cases write "Mix.pkpreset". Without this, a file left by an earlier case could
        // satisfy the existence check of a later one.
        written.deleteFile();
    }

    PelkAudioProcessor p;
    EXPECT_FALSE (completePresetSave (p.store, juce::File())); // cancelled dialog
}

TEST_F (UserPresets, ListIsNaturalCaseInsensitiveAndOnlyTopLevelPresets)
{
    EXPECT_TRUE (listUserPresets().isEmpty()); // no folder yet

    // "notes.txt" and "Beta.pkpreset.bak" must stay out because the preset extension has to come
    // last; a bare ".pkpreset" still counts.
    for (const auto* name : { "Preset 10.pkpreset", "preset 2.pkpreset", "Alpha.pkpreset", ".pkpreset", "notes.txt", "Beta.pkpreset.bak" })
        writeText (presetFile (name), "<PELK/>");
    writeText (presetFile ("Sub/Inner.pkpreset"), "<PELK/>");
    ASSERT_TRUE (presetFile ("Dir.pkpreset").createDirectory());

    // Only regular files, or links to them: a pipe would block whoever opens it, a
    // device is no preset.
    ASSERT_EQ (::mkfifo (presetFile ("Pipe.pkpreset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (presetFile ("Zeros.pkpreset"), true));
    // Links are judged by their target: this one leads to a regular file and is listed, the one to
    // the device is not.
    ASSERT_TRUE (presetFile ("Alpha.pkpreset").createSymbolicLink (presetFile ("Linked.pkpreset"), true));

    // Digits compare as numbers, so 2 comes before 10; by plain characters "Preset 10" would come
    // first, for its capital and for its 1.
    EXPECT_EQ (namesOf (listUserPresets()),
               juce::StringArray (".pkpreset", "Alpha.pkpreset", "Linked.pkpreset", "preset 2.pkpreset", "Preset 10.pkpreset"));
}

TEST_F (UserPresets, NamesSortWithTheirBaseLetterAndEnyeAfterN)
{
    // Written in an order of their own; listed with accents aside and Ñ after N.
    const char* names[] = { "Zeta", "\xc3\x91" "and\xc3\xba", "Oso", "\xc3\xa9" "lan", "Nube", "Eco", "\xc3\x81" "baco",
                            "Abeto", "\xc3\xb1" "u 10", "\xc3\xb1" "u 9" };

    for (const auto* name : names)
        writeText (presetFile (juce::String::fromUTF8 (name) + ".pkpreset"), "<PELK/>");

    juce::StringArray listed;
    for (const auto& f : listUserPresets())
        listed.add (f.getFileNameWithoutExtension());

    // "Ábaco" precedes "Abeto" because Á counts as A and the third letters decide. Both Ñ words
    // follow "Nube" and precede "Oso", with 9 before 10. The literals are split where needed
    // because a hex escape swallows any hex digit after it, such as the "a" of "and".
    EXPECT_EQ (listed.joinIntoString ("|"), juce::String::fromUTF8 ("\xc3\x81" "baco|Abeto|Eco|\xc3\xa9" "lan|Nube|\xc3\x91" "and\xc3\xba|"
                                                                    "\xc3\xb1" "u 9|\xc3\xb1" "u 10|Oso|Zeta"));
}

TEST_F (UserPresets, TheMenuListsAHundredFilesAndCountsTheRest)
{
    // Padding to three digits gives p000 to p129, so the hundredth file in the list is p099 and 30
    // are left over.
    for (int i = 0; i < 130; ++i)
        writeText (presetFile ("p" + juce::String (i).paddedLeft ('0', 3) + ".pkpreset"), "<PELK/>");

    const auto menu = buildPresetsMenu (true);
    EXPECT_EQ (menu.files.size(), 100);
    EXPECT_EQ (menu.files.getLast().getFileName(), "p099.pkpreset");

    const auto more = std::find_if (menu.entries.begin(), menu.entries.end(), [] (const MenuEntry& e) { return e.id == PresetsMenuIds::moreFiles; });
    ASSERT_NE (more, menu.entries.end());
    EXPECT_EQ (more->text, "(30 more in the folder)");
    EXPECT_FALSE (more->enabled);
    // The note stands directly after the last listed file, whose identifier is the first one plus
    // 99.
    EXPECT_EQ ((more - 1)->id, PresetsMenuIds::firstUserFile + 99);
    // The position found in the English menu is reused for the Spanish one, so both must have the
    // same layout.
    EXPECT_EQ (buildPresetsMenu (false).entries[(size_t) (more - menu.entries.begin())].text, juce::String::fromUTF8 ("(30 m\xc3\xa1s en la carpeta)"));
}

TEST_F (UserPresets, AFailedWriteKeepsTheOldFileAndTheName)
{
    PelkAudioProcessor p;
    const auto file = presetFile ("Keep.pkpreset");
    ASSERT_TRUE (p.store.saveUserPreset (file));
    const auto original = file.loadFileAsString();

    set (p, "empuje", 11.0f);
    // Renames the state after the good save. If the failed save below took over the file's name,
    // "Keep" would show up in place of the factory name.
    p.store.applyFactoryPreset (0);

    // A write that stops short, as on a full disk (works for root too).
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 200;
    // With SIGXFSZ ignored, a write past 200 bytes fails with an error instead of ending the
    // process. The limit covers the whole process, so it should stay in force for the save alone.
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    // The result is kept and checked only after the restore, because a failing ASSERT here would
    // return with the limit still in place.
    const bool saved = p.store.saveUserPreset (file);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), original);
    EXPECT_EQ (p.store.getPresetName(), juce::String::fromUTF8 ("M\xc3\xa1ster suave"));
    // A leftover partial or temporary file would show up in this listing.
    EXPECT_EQ (namesOf (presetsFolder().findChildFiles (juce::File::findFiles, false)), juce::StringArray ("Keep.pkpreset"));

    // A folder that cannot be created.
    writeText (home.getChildFile ("blocked"), "a file, not a folder");
    EXPECT_FALSE (p.store.saveUserPreset (home.getChildFile ("blocked/x.pkpreset")));
    EXPECT_EQ (p.store.getPresetName(), juce::String::fromUTF8 ("M\xc3\xa1ster suave"));
}

TEST_F (UserPresets, MenuModelListsFactoryInitAndFilesInOrder)
{
    {
        const auto menu = buildPresetsMenu (true);
        EXPECT_EQ (texts (menu.entries), juce::StringArray ({ "Factory", "Gentle master", "Loud master", "Maxed out", "Bus",
                                                              "Init (default settings)", "---", "My presets", "(none yet)", "---",
                                                              "Save preset...", "Open the presets folder" }));
        // Headers and separators carry 0, factory presets count from 500, and 2 is the "(none
        // yet)" line, the one item that must be disabled.
        const int ids[] = { 0, 500, 501, 502, 503, 1, 0, 0, 2, 0, 3, 4 };
        for (size_t i = 0; i < menu.entries.size(); ++i)
        {
            EXPECT_EQ (menu.entries[i].id, ids[i]) << i;
            EXPECT_FALSE (menu.entries[i].ticked);
            if (menu.entries[i].kind == MenuEntry::Kind::item)
            {
                EXPECT_EQ (menu.entries[i].enabled, ids[i] != 2) << i;
            }
        }
        EXPECT_EQ (menu.entries[0].kind, MenuEntry::Kind::sectionHeader);
    }

    writeText (presetFile ("b 10.pkpreset"), "<PELK/>");
    writeText (presetFile ("B 9.pkpreset"), "<PELK/>");
    const auto menu = buildPresetsMenu (false);
    EXPECT_EQ (texts (menu.entries), juce::StringArray (juce::Array<juce::String> { juce::String::fromUTF8 ("De f\xc3\xa1" "brica"),
                                                          juce::String::fromUTF8 ("M\xc3\xa1ster suave"),
                                                          juce::String::fromUTF8 ("M\xc3\xa1ster fuerte"), "Al tope", "Bus",
                                                          "Init (valores por defecto)", "---", "Mis presets", "B 9", "b 10", "---",
                                                          "Guardar preset...", "Abrir la carpeta de presets" }));
    // User files are numbered from 1000 by sorted position, not by creation: "B 9" was written
    // second and still comes first.
    EXPECT_EQ (menu.entries[8].id, 1000);
    EXPECT_EQ (menu.entries[9].id, 1001);
}

TEST_F (UserPresets, MenuResultsCarryOutTheirEntry)
{
    writePreset ("A.pkpreset", param ("empuje", "3"));
    writePreset ("B.pkpreset", param ("empuje", "5"));
    // Built once and used throughout, so later identifiers resolve against this list even after
    // the files on disk change. A is 1000 and B is 1001.
    const auto menu = buildPresetsMenu (true);
    PelkAudioProcessor p;

    EXPECT_EQ (handlePresetsMenuResult (p.store, menu, 1001), PresetsMenuFollowUp::refreshLabel);
    EXPECT_FLOAT_EQ (value (p, "empuje"), 5.0f);
    EXPECT_EQ (p.store.getPresetName(), "B");

    handlePresetsMenuResult (p.store, menu, 502);
    EXPECT_FLOAT_EQ (value (p, "empuje"), 18.0f);

    handlePresetsMenuResult (p.store, menu, 1);
    EXPECT_FLOAT_EQ (value (p, "empuje"), 0.0f);
    EXPECT_EQ (p.store.getPresetName(), "");

    EXPECT_EQ (handlePresetsMenuResult (p.store, menu, 3), PresetsMenuFollowUp::showSaveDialog);

    // Dismissed, disabled or stale identifiers do nothing. A preset file
    // deleted while the menu was open, or one that is not a preset, changes
    // nothing either, and the editor is told, to say so.
    set (p, "empuje", 2.0f);
    // Apart from 0 and 2, these lie just outside a valid range: 499 and 504 around the four
    // factory presets, 999 and 1002 around the two files.
    for (int id : { 0, 2, 504, 499, 1002, 999 })
        EXPECT_EQ (handlePresetsMenuResult (p.store, menu, id), PresetsMenuFollowUp::refreshLabel) << id;

    presetFile ("A.pkpreset").deleteFile();
    // The root is left unclosed, so the file must be refused as a whole; a partial read would show
    // as 5 instead of 2.
    ASSERT_TRUE (presetFile ("B.pkpreset").replaceWithText ("<PELK><PARAM id=\"empuje\" value=\"5\">"));
    // The lookup answers from the menu's own list without asking the disk, so a deleted file still
    // has its path. An identifier past the end gives an empty File.
    EXPECT_EQ (menu.fileFor (1000), presetFile ("A.pkpreset"));
    EXPECT_EQ (menu.fileFor (1002), juce::File());

    for (int id : { 1000, 1001 })
        EXPECT_EQ (handlePresetsMenuResult (p.store, menu, id), PresetsMenuFollowUp::presetNotLoaded) << id;
    EXPECT_FLOAT_EQ (value (p, "empuje"), 2.0f);
    EXPECT_EQ (p.store.getPresetName(), "");
}

TEST_F (UserPresets, SaveDialogProposesTheNameInsideThePresetsFolder)
{
    PelkAudioProcessor p;
    auto dialog = presetSaveDialog (p.store, true);
    EXPECT_EQ (dialog.title, "Save preset");
    EXPECT_EQ (dialog.pattern, "*.pkpreset");
    // Without a preset name the proposal falls back to "Preset". Asking for the dialog also
    // creates the folder, as the next check shows.
    EXPECT_EQ (dialog.initialFile, presetsFolder().getChildFile ("Preset.pkpreset"));
    EXPECT_TRUE (presetsFolder().isDirectory());

    p.store.applyFactoryPreset (1);
    dialog = presetSaveDialog (p.store, false);
    EXPECT_EQ (dialog.title, "Guardar preset");
    EXPECT_EQ (dialog.initialFile, presetsFolder().getChildFile (juce::String::fromUTF8 ("M\xc3\xa1ster fuerte.pkpreset")));

    // A preset name from a host blob never points the proposal elsewhere.
    for (const char* name : { "../../evil", "/etc/evil", "sub/dir", "..", "Mix #2" })
    {
        SCOPED_TRACE (name);
        // The blob is a temporary that lives until the end of the full expression, so the pointer
        // stays valid throughout the call.
        p.setStateInformation (blobOf ("<PELK presetName=\"" + juce::String (name) + "\"/>").getData(),
                               (int) blobOf ("<PELK presetName=\"" + juce::String (name) + "\"/>").getSize());
        // The store keeps the name exactly as given, so turning it into a plain file name is left
        // to the dialog proposal.
        ASSERT_EQ (p.store.getPresetName(), name);
        const auto proposal = presetSaveDialog (p.store, true).initialFile;
        EXPECT_EQ (proposal.getParentDirectory(), presetsFolder()) << proposal.getFullPathName();
        EXPECT_TRUE (proposal.hasFileExtension ("pkpreset"));
    }
    // Relies on "Mix #2" being the last name in the loop, since the processor still holds it.
    EXPECT_EQ (presetSaveDialog (p.store, true).initialFile.getFileName(), "Mix #2.pkpreset"); // plain names stay as they are
}
