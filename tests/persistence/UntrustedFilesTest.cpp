// Hostile files and names through the real readers and writers, in a private
// home: every case ends in a clear result, the user's other data stays as it
// was, and nothing is read or written outside PELK's folders.
//
// The file name sorts after ThemesTest.cpp on purpose: run as one binary, the
// theme tests expect a process in which no theme was loaded yet.

#include "PersistenceFixture.h"
#include "StateTestSupport.h"
#include "tests/support/SanitizerSlowdown.h"

#include "platform/FileLock.h"
#include "persistence/FileWriting.h"
#include "persistence/FolderFiles.h"
#include "persistence/UserPresets.h"
#include "persistence/XmlReading.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace state_test;

namespace
{
    class UntrustedFiles : public PersistenceTest
    {
    protected:
        static juce::String themeText (const juce::String& name = "Bosque")
        {
            return "<BVTEMA version=\"1\" nombre=\"" + name + "\" fondo=\"#0b1311\" panel=\"#131d1a\" placa=\"#1c2a26\" acento=\"#2fc08a\""
                   " destacado=\"#eef5f1\" texto=\"#c3d0ca\" rotulos=\"#7d8a85\" secundario=\"#86928d\"/>";
        }

        static juce::String presetText (float pushDb)
        {
            return "<PELK><PARAM id=\"empuje\" value=\"" + juce::String (pushDb) + "\"/></PELK>";
        }

        // Settings as the framework's own properties file wrote them.
        void writeSettingsText (const juce::String& values)
        {
            writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n");
        }

        static StoredSettings storedSettings()
        {
            StoredSettings values;
            EXPECT_EQ (readSettingsFile (values), SettingsFileState::read);
            return values;
        }

        // Every entry of a folder, hidden ones included.
        static juce::StringArray entriesOf (const juce::File& folder)
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
                names.add (f.getFileName());
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
                names.addIfNotAlreadyThere (f.getFileName());
            names.sort (false);
            return names;
        }

        static void makeFifo (const juce::File& f)
        {
            ASSERT_TRUE (f.getParentDirectory().createDirectory());
            ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
        }

        static void makeLink (const juce::File& link, const char* target)
        {
            ASSERT_TRUE (link.getParentDirectory().createDirectory());
            ASSERT_EQ (::symlink (target, link.getFullPathName().toRawUTF8()), 0);
        }
    };

    // A bounded run: a reader that blocks or grows without bound fails the test
    // instead of hanging it.
    template <typename Fn>
    double secondsFor (Fn&& fn)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        fn();
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
}

TEST_F (UntrustedFiles, SettingsValuesAreTextAndStayText)
{
    const char* values[] = {
        "<a>x<?p?>y.bvtema",   // made the framework's parser loop inside its lock
        "<b x='1'/>",          // came back as a child element
        "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/></PROPERTIES>",
        "&amp; &#1; \"q\" 'a' ]]> <!-- -->",
        "  two\r\nlines\tand spaces  ",
        "M\xc3\xa1ster \xe2\x88\x92 \xf0\x9f\x8e\xb5",
        "",
    };

    for (const char* raw : values)
    {
        const auto value = juce::String::fromUTF8 (raw);
        SCOPED_TRACE (raw);
        ASSERT_TRUE (writeSetting ("temaPropio", value));
        EXPECT_EQ (readStringSetting ("temaPropio", "absent"), value);
        EXPECT_EQ (storedSettings().size(), 1);
    }

    // A theme file with such a name is a legal file here: applying it stores the
    // name as text, and the stored name is then refused as not plain.
    ASSERT_TRUE (writeSetting ("lang", 1));
    const auto oddTheme = childFileIn (themesFolder(), "<a>x<?p?>y.bvtema");
    writeText (oddTheme, themeText());
    EXPECT_TRUE (applyThemeFile (oddTheme));
    EXPECT_EQ (readStringSetting ("temaPropio"), "<a>x<?p?>y.bvtema");
    loadThemeFromSettings();
    EXPECT_EQ (currentThemeSelection(), 0);
    EXPECT_EQ (readIntSetting ("lang", -1), 1);

    // Values the framework once stored as child elements read as their text,
    // and are written back as text.
    writeSettingsText ("  <VALUE name=\"old\"><b x=\"1\"/></VALUE>\n  <VALUE name=\"tips\" val=\"0\"/>\n");
    ASSERT_TRUE (writeSetting ("lang", 0));
    EXPECT_EQ (readStringSetting ("old"), "<b x=\"1\"/>");
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    for (const auto* e : xml->getChildIterator())
        EXPECT_EQ (e->getNumChildElements(), 0) << e->toString();
}

TEST_F (UntrustedFiles, UnreadableSettingsAreKeptAsideNeverOverwritten)
{
    const auto cut = juce::String ("<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><VALUE name=\"x\" val=\"Mi tema ") + "\xc3";
    const struct
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        bool regular;
    } cases[] = {
        { "not XML", [] (const juce::File& f) { writeText (f, "lang=1"); }, true },
        { "deeply nested", [] (const juce::File& f) { writeText (f, "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 100000)); }, true },
        { "cut character", [&] (const juce::File& f) { ASSERT_TRUE (f.getParentDirectory().createDirectory()); ASSERT_TRUE (f.replaceWithData (cut.toRawUTF8(), std::strlen (cut.toRawUTF8()))); }, true },
        { "another document", [] (const juce::File& f) { writeText (f, "<BVTEMA nombre=\"x\"/>"); }, true },
        { "larger than 1 MiB", [] (const juce::File& f) { writeText (f, "<PROPERTIES><!--" + juce::String::repeatedString ("x", 1 << 20) + "--></PROPERTIES>"); }, true },
        { "a FIFO", [] (const juce::File& f) { makeFifo (f); }, false },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, false },
        { "a link to /dev/zero", [] (const juce::File& f) { makeLink (f, "/dev/zero"); }, false },
    };

    const auto folder = settingsFile().getParentDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        c.make (settingsFile());
        const auto before = c.regular ? settingsFile().loadFileAsString() : juce::String(); // a FIFO would block
        interfaceSettings().forgetCachedValues();

        const auto seconds = secondsFor ([&]
        {
            EXPECT_TRUE (interfaceSettings().tipsEnabled()); // defaults
            EXPECT_EQ (readStringSetting ("x", "none"), "none");
            EXPECT_TRUE (writeSetting ("lang", 1));
        });
        EXPECT_LT (seconds, 5.0 * sanitizerSlowdown);

        // The new file holds the one key; the old one is kept under another name.
        EXPECT_EQ (storedSettings().size(), 1);
        const auto aside = settingsFile().getSiblingFile ("Pelk.settings.unreadable");
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());

        if (c.regular)
        {
            EXPECT_EQ (aside.loadFileAsString(), before);
        }

        // A second unreadable file does not replace the first one kept aside.
        writeText (settingsFile(), "still not settings");
        EXPECT_TRUE (writeSetting ("tips", 0));
        EXPECT_EQ (settingsFile().getSiblingFile ("Pelk.settings.unreadable-2").loadFileAsString(), "still not settings");
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());
    }
}

TEST_F (UntrustedFiles, ManyKeysAndFlatStatesAreReadWhole)
{
    // The former element-count limit read 512 keys as no keys at all, and the
    // next write deleted them.
    juce::String values;
    for (int i = 0; i < 600; ++i)
        values << "  <VALUE name=\"k" << i << "\" val=\"" << i << "\"/>\n";
    writeSettingsText (values);

    EXPECT_EQ (readIntSetting ("k599", -1), 599);
    ASSERT_TRUE (writeSetting ("lang", 1));
    EXPECT_EQ (storedSettings().size(), 601);
    EXPECT_EQ (readIntSetting ("k0", -1), 0);

    // The largest settings file that is read at all, as keys: read and written
    // in bounded time.
    std::string most;
    int keys = 0;
    for (; most.size() < maxStoredXmlBytes * 3 / 4; ++keys)
        most += "<VALUE name=\"m" + std::to_string (keys) + "\" val=\"1\"/>";
    writeSettingsText (most);
    EXPECT_LT (secondsFor ([&]
    {
        EXPECT_EQ (readIntSetting ("m" + juce::String (keys - 1), -1), 1);
        EXPECT_TRUE (writeSetting ("lang", 0));
    }), 5.0 * sanitizerSlowdown);
    EXPECT_EQ (storedSettings().size(), keys + 1);

    // A write that would make the file too large to be read again fails and
    // leaves the file as it was.
    const auto before = settingsFile().loadFileAsString();
    EXPECT_FALSE (writeSetting ("big", juce::String::repeatedString ("x", (int) maxStoredXmlBytes / 2)));
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    // Likewise a blob with many elements besides the parameters.
    juce::String blob ("<PELK>");
    for (const auto& [id, x] : unusual())
        blob << "<PARAM id=\"" << id << "\" value=\"" << x << "\"/>";
    blob << juce::String::repeatedString ("<EXTRA/>", 600) << "</PELK>";
    PelkAudioProcessor p;
    const auto data = blobOf (blob);
    p.setStateInformation (data.getData(), (int) data.getSize());
    expectValues (p, unusual());

    // A root may carry as many properties as still fit, with the ones PELK
    // adds on saving (stateVersion, luTarget, uiW, uiH), into a blob that it
    // reads again.
    for (const int properties : { maxStoredXmlAttributes - 4, maxStoredXmlAttributes - 3 })
    {
        SCOPED_TRACE (properties);
        juce::String root ("<PELK");
        for (int i = 0; i < properties; ++i)
            root << " p" << i << "=\"" << i << "\"";
        const auto crowded = blobOf (root + "><PARAM id=\"empuje\" value=\"9\"/></PELK>");

        PelkAudioProcessor first, second;
        first.getViewState().setEditorSize (900, 520);
        first.setStateInformation (crowded.getData(), (int) crowded.getSize());
        const bool fits = properties <= maxStoredXmlAttributes - 4;
        EXPECT_FLOAT_EQ (value (first, "empuje"), fits ? 9.0f : 0.0f);

        juce::MemoryBlock saved;
        first.getStateInformation (saved);
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (value (second, "empuje"), fits ? 9.0f : 0.0f);
        EXPECT_EQ (second.getViewState().getEditorWidth(), 900);
    }
}

TEST_F (UntrustedFiles, StoredFilesAreReadOnlyWhenRegularAndSmall)
{
    const auto realPreset = presetsFolder().getChildFile ("Real.pkpreset");
    writeText (realPreset, presetText (5.0f));
    const auto realTheme = themesFolder().getChildFile ("Real.bvtema");
    writeText (realTheme, themeText());

    const struct
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        bool loads;
    } cases[] = {
        { "a FIFO", [] (const juce::File& f) { makeFifo (f); }, false },
        { "a link to /dev/zero", [] (const juce::File& f) { makeLink (f, "/dev/zero"); }, false },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, false },
        { "2 MiB", [] (const juce::File& f) { writeText (f, "<PELK><!--" + juce::String::repeatedString ("x", 2 << 20) + "--></PELK>"); }, false },
        { "a link to a stored file", [] (const juce::File& f) { makeLink (f, f.getSiblingFile (f.hasFileExtension ("bvtema") ? "Real.bvtema" : "Real.pkpreset").getFullPathName().toRawUTF8()); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto preset = presetsFolder().getChildFile ("Hostile.pkpreset");
        const auto theme = themesFolder().getChildFile ("Hostile.bvtema");
        c.make (preset);
        c.make (theme);

        PelkAudioProcessor p;
        const auto seconds = secondsFor ([&]
        {
            EXPECT_EQ (p.store.loadUserPreset (preset), c.loads);
            EXPECT_EQ (readThemeFile (theme).has_value(), c.loads);
        });
        EXPECT_LT (seconds, 5.0 * sanitizerSlowdown);
        EXPECT_FLOAT_EQ (value (p, "empuje"), c.loads ? 5.0f : 0.0f);

        preset.deleteRecursively();
        theme.deleteRecursively();
    }

    // The largest preset that is read at all parses in bounded time, even when
    // it is one element with some hundred thousand attributes.
    std::string manyAttributes ("<PELK");
    for (int i = 0; manyAttributes.size() < (size_t) maxPresetFileBytes - 100; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    writeText (presetsFolder().getChildFile ("Hostile.pkpreset"), manyAttributes + "/>");
    PelkAudioProcessor p;
    EXPECT_LT (secondsFor ([&] { p.store.loadUserPreset (presetsFolder().getChildFile ("Hostile.pkpreset")); }), 5.0 * sanitizerSlowdown);
    presetsFolder().getChildFile ("Hostile.pkpreset").deleteFile();

    EXPECT_EQ (presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (themesFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (UntrustedFiles, NamesNeverLeadOutOfTheirFolder)
{
    const auto folder = home.getChildFile ("folder");
    const struct
    {
        const char* name;
        bool inside;
    } names[] = {
        { "~borrador.bvtema", true }, { "~", true }, { "a~b", true }, { "..x", true }, { "x..", true },
        { "", false },                { ".", false }, { "..", false }, { "a/b", false }, { "/etc", false },
        { "~/x", false },             { "a\\b", false },
    };

    for (const auto& n : names)
    {
        const auto child = childFileIn (folder, n.name);
        EXPECT_EQ (child != juce::File(), n.inside) << n.name;

        if (n.inside)
        {
            EXPECT_EQ (child.getParentDirectory(), folder) << n.name;
            EXPECT_EQ (child.getFileName(), n.name);
        }
    }

    // A stored custom theme named "~borrador.bvtema" is read from the themes
    // folder, never from the working folder or a home folder.
    const auto decoyFolder = home.getChildFile ("cwd");
    writeText (childFileIn (decoyFolder, "~borrador.bvtema"), themeText ("Decoy"));
    writeText (childFileIn (themesFolder(), "~borrador.bvtema"), themeText ("Borrador"));
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (decoyFolder.setAsCurrentWorkingDirectory());
    ASSERT_TRUE (writeSetting ("temaPropio", "~borrador.bvtema"));
    loadThemeFromSettings();
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (customThemeFileName(), "~borrador.bvtema");
    EXPECT_EQ (currentThemeData().name, "~borrador");
    EXPECT_EQ (themeFileFor ("~borrador"), childFileIn (themesFolder(), "~borrador.bvtema"));

    // The save dialog proposes a file inside the presets folder, whatever the
    // preset name that came with a project.
    PelkAudioProcessor p;
    const struct
    {
        const char* presetName;
        const char* proposed;
    } proposals[] = { { "~/x", "~x.pkpreset" }, { "~borrador", "~borrador.pkpreset" }, { "~", "~.pkpreset" }, { "../x", "..x.pkpreset" } };

    for (const auto& c : proposals)
    {
        const auto blob = blobOf ("<PELK presetName=\"" + juce::String (c.presetName) + "\"/>");
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto proposal = presetSaveDialog (p.store, true).initialFile;
        EXPECT_EQ (proposal.getParentDirectory(), presetsFolder()) << c.presetName;
        EXPECT_EQ (proposal.getFileName(), c.proposed) << c.presetName;
    }

    EXPECT_EQ (entriesOf (home).joinIntoString ("|"), "Brosvendaker|Documents|cwd");
}

TEST_F (UntrustedFiles, CrashLeftoversAndNonUtf8NamesAreNotListed)
{
    // What a crash in the middle of a save leaves behind.
    for (const auto& target : { presetsFolder().getChildFile ("Loud.pkpreset"), themesFolder().getChildFile ("Loud.bvtema") })
    {
        const auto temp = temporaryFileFor (target);
        EXPECT_EQ (temp.getParentDirectory(), target.getParentDirectory());
        EXPECT_FALSE (temp.getFileName().matchesWildcard ("*" + target.getFileExtension(), true)) << temp.getFileName();
        writeText (temp, "<PELK/>");
    }

    // Latin-1 names, as archives made elsewhere unpack them.
    const auto rawFile = [] (const juce::File& folder, const char* name)
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << path;
        ::close (fd);
    };
    rawFile (presetsFolder(), "Caf\xe9.pkpreset");
    rawFile (themesFolder(), "Caf\xe9.bvtema");
    writeText (presetsFolder().getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9.pkpreset")), presetText (3.0f));
    writeText (themesFolder().getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9.bvtema")), themeText());

    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9");
    const auto presets = listUserPresets();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presetNameOf (presets[0]), cafe);
    const auto themes = listThemeFiles();
    ASSERT_EQ (themes.size(), 1);
    EXPECT_EQ (themes[0].getFileNameWithoutExtension(), cafe);

    PelkAudioProcessor p;
    EXPECT_TRUE (p.store.loadUserPreset (presets[0]));
    EXPECT_EQ (p.store.getPresetName(), cafe);
}

TEST_F (UntrustedFiles, AShortSettingsWriteKeepsTheWholeOldFile)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (writeSetting ("key" + juce::String (i), juce::String::repeatedString ("v", 20)));
    const auto original = settingsFile().loadFileAsString();

    // A write that stops short, as on a full disk (works for root too).
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 200;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const bool saved = writeSetting ("lang", 1);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (settingsFile().loadFileAsString(), original);
    EXPECT_EQ (entriesOf (settingsFile().getParentDirectory()).joinIntoString ("|"), "Pelk.settings|Pelk.settings.lock");
}

TEST_F (UntrustedFiles, TheSettingsLockTellsUnavailableFromTimedOut)
{
    const auto lockFile = settingsLockFile();
    ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());

    FileLock holder;
    ASSERT_EQ (holder.acquire (lockFile, 0), FileLock::Outcome::acquired);

    FileLock other;
    double seconds = 0;
    seconds = secondsFor ([&] { EXPECT_EQ (other.acquire (lockFile, 100), FileLock::Outcome::timedOut); });
    EXPECT_GE (seconds, 0.09);
    EXPECT_FALSE (other.isHeld());

    holder.release();
    EXPECT_EQ (other.acquire (lockFile, 0), FileLock::Outcome::acquired);

    // A lock file that cannot exist: its folder is a file.
    writeText (home.getChildFile ("notAFolder"), "x");
    FileLock nowhere;
    seconds = secondsFor ([&] { EXPECT_EQ (nowhere.acquire (home.getChildFile ("notAFolder/x.lock"), 1000), FileLock::Outcome::unavailable); });
    EXPECT_LT (seconds, 0.5);
}
