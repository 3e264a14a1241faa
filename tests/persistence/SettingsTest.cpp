#include "PersistenceFixture.h"

#include "platform/FileLock.h"
#include "platform/Platform.h"
#include "persistence/Settings.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"
#include "tests/support/SettingsChanges.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{
    class Settings : public PersistenceTest
    {
    protected:
        static void setLocale (const char* lcAll, const char* lcMessages = nullptr, const char* lang = nullptr)
        {
            const auto put = [] (const char* name, const char* value)
            {
                if (value != nullptr)
                    ::setenv (name, value, 1);
                else
                    ::unsetenv (name);
            };
            put ("LC_ALL", lcAll);
            put ("LC_MESSAGES", lcMessages);
            put ("LANG", lang);
            interfaceSettings().forgetCachedValues();
        }

        void TearDown() override
        {
            for (const auto& [name, value] : savedLocale)
                if (value.isNotEmpty())
                    ::setenv (name, value.toRawUTF8(), 1);
                else
                    ::unsetenv (name);
            PersistenceTest::TearDown();
        }

        void SetUp() override
        {
            for (auto* name : { "LC_MESSAGES", "LANG" })
                if (const char* v = std::getenv (name))
                    savedLocale.emplace_back (name, v);
                else
                    savedLocale.emplace_back (name, juce::String());
            PersistenceTest::SetUp();
        }

    private:
        std::vector<std::pair<const char*, juce::String>> savedLocale;
    };
}

TEST_F (Settings, FileIsWhereTheFrameworkPutsItByDefault)
{
    EXPECT_EQ (settingsFile(), home.getChildFile ("Brosvendaker/Pelk.settings"));
    EXPECT_EQ (settingsFile(), settingsOptions().getDefaultFile());
    EXPECT_EQ (settingsOptions().millisecondsBeforeSaving, -1);
    EXPECT_FALSE (settingsFile().exists()); // reading creates nothing
    EXPECT_TRUE (interfaceSettings().tipsEnabled());
    EXPECT_FALSE (settingsFile().exists());

    ASSERT_TRUE (writeSetting ("tips", 0));
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    EXPECT_EQ (xml->getChildByAttribute ("name", "tips")->getStringAttribute ("val"), "0");
}

TEST_F (Settings, LanguageDefaultsToTheLocale)
{
    const struct
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool english;
    } cases[] = {
        { "es_ES.UTF-8", nullptr, nullptr, false },
        { "ES_mx", nullptr, nullptr, false },
        { "es", nullptr, nullptr, false },
        { "en_GB.UTF-8", nullptr, nullptr, true },
        { "C.UTF-8", nullptr, nullptr, true },
        { "", "es_AR.UTF-8", "en_US.UTF-8", false },  // empty LC_ALL falls through
        { nullptr, nullptr, "es_ES@euro", false },
        { nullptr, "de_DE", "es_ES", true },           // LC_MESSAGES before LANG
        { nullptr, nullptr, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        setLocale (c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ (interfaceSettings().isEnglish(), c.english);
    }

    // A stored choice wins over the locale.
    setLocale ("es_ES.UTF-8");
    writeSetting ("lang", 1);
    interfaceSettings().forgetCachedValues();
    EXPECT_TRUE (interfaceSettings().isEnglish());
}

TEST_F (Settings, ValuesAreReadOncePerProcess)
{
    setLocale ("es_ES.UTF-8");
    EXPECT_FALSE (interfaceSettings().isEnglish());

    writeSetting ("lang", 1); // as another host would
    writeSetting ("tips", 0);
    EXPECT_FALSE (interfaceSettings().isEnglish());

    interfaceSettings().setEnglish (true);
    interfaceSettings().setEnglish (false);
    EXPECT_FALSE (interfaceSettings().isEnglish());
    EXPECT_EQ (readIntSetting ("lang", -1), 0);

    EXPECT_FALSE (interfaceSettings().tipsEnabled());
    interfaceSettings().setTipsEnabled (true);
    EXPECT_TRUE (interfaceSettings().tipsEnabled());
    EXPECT_EQ (readIntSetting ("tips", -1), 1);
}

TEST_F (Settings, StoredTextsReadAsTheirLeadingNumber)
{
    const struct
    {
        const char* stored;
        bool tips;
    } cases[] = { { "yes", false }, { "0", false }, { "1", true }, { "7", true }, { "-2", true }, { "3abc", true }, { "", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        writeSetting ("tips", c.stored);
        interfaceSettings().forgetCachedValues();
        EXPECT_EQ (interfaceSettings().tipsEnabled(), c.tips);
    }

    writeText (settingsFile(), "this is not a settings file");
    interfaceSettings().forgetCachedValues();
    EXPECT_TRUE (interfaceSettings().tipsEnabled()); // unreadable: defaults
}

TEST_F (Settings, ADamagedFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    // A file cut in the middle of "ó", as a short write leaves it.
    const char* cut = "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><VALUE name=\"temaPropio\" val=\"Mi tema \xc3";
    const auto cutCharacter = juce::String::fromUTF8 (cut, (int) std::strlen (cut));
    const juce::String damaged[] = {
        "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 200000), // deep enough to overflow the parser's stack
        cutCharacter,
        "", // an empty file, whose bytes have no storage at all
    };

    for (const auto& text : damaged)
    {
        settingsFile().deleteFile();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().create()); // replaceWithData would delete the file for no bytes
        ASSERT_TRUE (settingsFile().appendData (text.toRawUTF8(), std::strlen (text.toRawUTF8())));
        interfaceSettings().forgetCachedValues();

        EXPECT_TRUE (interfaceSettings().tipsEnabled());
        EXPECT_EQ (readStringSetting ("temaPropio", "none"), "none");

        EXPECT_TRUE (writeSetting ("lang", 1));
        EXPECT_EQ (readIntSetting ("lang", -1), 1);
        EXPECT_EQ (openSettings()->getAllProperties().size(), 1);
    }
}

TEST_F (Settings, AValueWithTextBeforeNestedElementsReadsWithoutTheFrameworksWriter)
{
    // The framework writes an element that follows text, and holds elements of
    // its own, through a null line end: read as text it would crash. Such a
    // value reads as its attribute; the other keys read as they are.
    writeText (settingsFile(), "<PROPERTIES><VALUE name=\"odd\" val=\"plain\"><a>text<b><c/></b></a></VALUE>"
                               "<VALUE name=\"wraps\" val=\"attributes\"><a>t<b first-attribute-with-a-long-name=\"and a value long enough to wrap\" second=\"1\"/></a></VALUE>"
                               "<VALUE name=\"shaped\"><a x=\"1\"><b/>t</a></VALUE><VALUE name=\"tips\" val=\"0\"/></PROPERTIES>");
    interfaceSettings().forgetCachedValues();

    StoredSettings values;
    ASSERT_EQ (readSettingsFile (values), SettingsFileState::read);
    EXPECT_EQ (values.get ("odd"), "plain");
    EXPECT_EQ (values.get ("wraps"), "attributes");
    EXPECT_EQ (values.get ("shaped"), "<a x=\"1\"><b/>t</a>");
    EXPECT_FALSE (interfaceSettings().tipsEnabled());
}

TEST_F (Settings, WritesKeepKeysTheyDoNotKnow)
{
    writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                               "  <VALUE name=\"futureKey\" val=\"42\"/>\n  <VALUE name=\"Tips\" val=\"keep case\"/>\n"
                               "  <VALUE name=\"tema\" val=\"3\"/>\n</PROPERTIES>\n");
    interfaceSettings().setTipsEnabled (false);

    const auto settings = openSettings();
    EXPECT_EQ (settings->getValue ("futureKey"), "42");
    EXPECT_EQ (settings->getValue ("Tips"), "keep case");
    EXPECT_EQ (settings->getIntValue ("tema"), 3);
    EXPECT_EQ (settings->getIntValue ("tips", -1), 0);
}

TEST_F (Settings, ListenersAreToldOfEachChoiceAndNotOfAPreview)
{
    // What the windows follow: each change told once, as what it is, with the
    // new value already in place; a theme previewed is no change.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        int language, tips, theme;
        std::function<bool()> holds;
    };

    auto& settings = interfaceSettings();
    const Case cases[] = {
        { "Spanish", [&] { settings.setEnglish (false); }, 1, 0, 0, [&] { return ! settings.isEnglish(); } },
        { "English", [&] { settings.setEnglish (true); }, 1, 0, 0, [&] { return settings.isEnglish(); } },
        { "tips off", [&] { settings.setTipsEnabled (false); }, 0, 1, 0, [&] { return ! settings.tipsEnabled(); } },
        { "palette", [] { selectBuiltInTheme (4); }, 0, 0, 1, [] { return currentThemeSelection() == 4; } },
        { "reload", [] { loadThemeFromSettings(); }, 0, 0, 1, [] { return currentThemeSelection() == 4; } },
        { "preview", [] { setCurrentColours ({ "Vista", builtInPalettes[1].colours }); }, 0, 0, 0,
          [] { return currentColour (ColourRoles::fondo) == builtInPalettes[1].colours[0]; } },
    };

    for (const auto& c : cases)
    {
        const SettingsChanges told;
        c.change();
        EXPECT_EQ (told.language, c.language) << c.what;
        EXPECT_EQ (told.tips, c.tips) << c.what;
        EXPECT_EQ (told.theme, c.theme) << c.what;
        EXPECT_TRUE (c.holds()) << c.what;
    }

    // A listener that left hears nothing more.
    SettingsChanges left;
    settings.removeListener (&left);
    settings.setEnglish (false);
    EXPECT_EQ (left.language, 0);
}

TEST_F (Settings, AFileWhereTheFolderShouldBeIsSaidAndTheChoiceHoldsForTheProcess)
{
    writeText (home.getChildFile ("Brosvendaker"), "a file where the settings folder should be");

    testing::internal::CaptureStderr();
    EXPECT_FALSE (writeSetting ("lang", 0));
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_NE (said.find ("\"lang\" was not saved: " + home.getChildFile ("Brosvendaker").getFullPathName().toStdString()
                          + " is a file, not a folder"), std::string::npos) << said;

    interfaceSettings().setEnglish (false);
    EXPECT_FALSE (interfaceSettings().isEnglish());
    interfaceSettings().setEnglish (true);
    EXPECT_TRUE (interfaceSettings().isEnglish());

    interfaceSettings().forgetCachedValues(); // as after a restart: the locale's default again
    setLocale ("es_ES.UTF-8");
    EXPECT_FALSE (interfaceSettings().isEnglish());
}

TEST_F (Settings, ProcessesWritingAtOnceLoseNoKeys)
{
    // Four processes of this user at once; then, when the tests run as root (as
    // under CI), four processes of a second user with a home of their own.
    // The second user once found the first user's lock in the shared temporary
    // folder, could not enter it and wrote unlocked.
    constexpr int processes = 4;
    constexpr int writesEach = 40;

    const auto runWriters = [&] (const juce::StringArray& asUser)
    {
        juce::OwnedArray<juce::ChildProcess> children;

        for (int i = 0; i < processes; ++i)
        {
            juce::StringArray args { PELK_SETTINGS_WRITER, "w" + juce::String (i) + "_", juce::String (writesEach) };
            args.addArray (asUser);
            auto* child = children.add (new juce::ChildProcess());
            ASSERT_TRUE (child->start (args)) << PELK_SETTINGS_WRITER;
        }

        for (auto* child : children)
        {
            ASSERT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (child->getExitCode(), 0u) << child->readAllProcessOutput();
        }

        const auto settings = openSettings();
        int missing = 0;

        for (int i = 0; i < processes; ++i)
            for (int k = 0; k < writesEach; ++k)
                if (settings->getIntValue ("w" + juce::String (i) + "_" + juce::String (k), -1) != k)
                    ++missing;

        EXPECT_EQ (missing, 0);
        EXPECT_EQ (settings->getIntValue ("lang", -1), 0);
        EXPECT_EQ (settings->getAllProperties().size(), processes * writesEach + 1);
    };

    ASSERT_TRUE (writeSetting ("lang", 0));
    runWriters ({});

    if (::geteuid() != 0)
        GTEST_SKIP() << "the second user needs root to be started";

    constexpr int nobody = 65534;
    const auto secondHome = juce::File::createTempFile ("pelk-second-home");
    ASSERT_TRUE (secondHome.createDirectory());
    ASSERT_EQ (::chown (secondHome.getFullPathName().toRawUTF8(), nobody, nobody), 0);

    ::setenv ("HOME", secondHome.getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE (writeSetting ("lang", 0));
    ASSERT_EQ (::chown (settingsFile().getParentDirectory().getFullPathName().toRawUTF8(), nobody, nobody), 0);
    ASSERT_EQ (::chown (settingsFile().getFullPathName().toRawUTF8(), nobody, nobody), 0);
    ASSERT_EQ (::chown (settingsLockFile().getFullPathName().toRawUTF8(), nobody, nobody), 0);

    runWriters ({ juce::String (nobody), juce::String (nobody), secondHome.getFullPathName() });

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    secondHome.deleteRecursively();
}

TEST_F (Settings, ProcessesLoseNoKeysWhileTheLockFileKeepsBeingRemoved)
{
    // Six processes write 200 keys each while something else removes the lock
    // file every 2 ms (a clean-up tool, a user). A process that opened the new
    // lock file while another still wrote under the removed one wrote
    // alongside it: some tens of keys were lost while every write reported
    // success. However the writes and removals interleave, none may be lost.
    constexpr int processes = 6;
    constexpr int writesEach = 200;
    ASSERT_TRUE (writeSetting ("lang", 0));

    const auto lockPath = settingsLockFile().getFullPathName().toStdString();
    std::atomic<bool> writing { true };
    std::atomic<int> removals { 0 };
    std::thread remover ([&]
    {
        while (writing)
        {
            if (::unlink (lockPath.c_str()) == 0)
                ++removals;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::OwnedArray<juce::ChildProcess> children;

    for (int i = 0; i < processes; ++i)
    {
        auto* child = children.add (new juce::ChildProcess());
        EXPECT_TRUE (child->start (juce::StringArray { PELK_SETTINGS_WRITER, "w" + juce::String (i) + "_", juce::String (writesEach) }));
    }

    for (auto* child : children)
    {
        const auto output = child->readAllProcessOutput();
        EXPECT_TRUE (child->waitForProcessToFinish (300000));
        EXPECT_EQ (child->getExitCode(), 0u) << output;
    }

    writing = false;
    remover.join();
    EXPECT_GT (removals.load(), processes) << "the lock file was hardly removed while the processes wrote";

    StoredSettings values;
    ASSERT_EQ (readSettingsFile (values), SettingsFileState::read);
    int missing = 0;

    for (int i = 0; i < processes; ++i)
        for (int k = 0; k < writesEach; ++k)
            if (values.get ("w" + juce::String (i) + "_" + juce::String (k)) != juce::String (k))
                ++missing;

    EXPECT_EQ (missing, 0) << "of " << processes * writesEach;
    EXPECT_EQ (values.size(), processes * writesEach + 1);
}

TEST_F (Settings, WritersRacingToMakeTheFolderAllSave)
{
    // The first writes of several processes at once, with no settings folder
    // yet: each one's mkdir may find the folder that another has just made,
    // which is no failure. (Threads here, to meet in that moment far more often
    // than processes starting at once would.)
    constexpr int writers = 8;
    constexpr int rounds = 40;
    int failed = 0;

    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().deleteRecursively());
        std::atomic<int> ready { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < writers; ++i)
            threads.emplace_back ([&, i]
            {
                ++ready;

                while (ready.load() < writers)
                    std::this_thread::yield();

                if (! writeSetting ("k" + juce::String (i), i))
                    ++failures;
            });

        for (auto& t : threads)
            t.join();

        failed += failures.load();
    }

    EXPECT_EQ (failed, 0) << "of " << writers * rounds << " first writes";
    EXPECT_EQ (openSettings()->getAllProperties().size(), writers);
}

TEST_F (Settings, ASettingsFileThatIsALinkIsWrittenThroughTheLink)
{
    // Settings kept elsewhere (a dotfiles folder) and linked in: a write
    // replaces the file the link leads to, whole, and the link stays. Links
    // as written absolute, relative and through a second link; one that leads
    // to no file yet makes it.
    const auto dotfiles = home.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());

    const struct
    {
        const char* what;
        juce::String linkText;
        juce::File behind;
        bool viaSecondLink, behindExists;
    } cases[] = {
        { "absolute", dotfiles.getChildFile ("a.settings").getFullPathName(), dotfiles.getChildFile ("a.settings"), false, true },
        { "relative", "../dotfiles/b.settings", dotfiles.getChildFile ("b.settings"), false, true },
        { "through a second link", dotfiles.getChildFile ("c-link").getFullPathName(), dotfiles.getChildFile ("c.settings"), true, true },
        { "to no file yet", "../dotfiles/d.settings", dotfiles.getChildFile ("d.settings"), false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile().deleteFile();

        if (c.behindExists)
        {
            writeText (c.behind, "<PROPERTIES><VALUE name=\"tema\" val=\"4\"/></PROPERTIES>");
        }

        if (c.viaSecondLink)
        {
            ASSERT_EQ (::symlink (c.behind.getFullPathName().toRawUTF8(), dotfiles.getChildFile ("c-link").getFullPathName().toRawUTF8()), 0);
        }

        ASSERT_EQ (::symlink (c.linkText.toRawUTF8(), settingsFile().getFullPathName().toRawUTF8()), 0);

        EXPECT_TRUE (writeSetting ("tips", 0));
        EXPECT_TRUE (settingsFile().isSymbolicLink());
        EXPECT_EQ (settingsFile().getNativeLinkedTarget(), c.linkText);

        StoredSettings values;
        ASSERT_EQ (readSettingsFile (values), SettingsFileState::read);
        EXPECT_EQ (values.get ("tips"), "0");
        EXPECT_TRUE (c.behind.loadFileAsString().contains ("name=\"tips\" val=\"0\"")) << "not written where the link leads";
        EXPECT_EQ (values.get ("tema", "none"), c.behindExists ? "4" : "none");
    }

    juce::Array<juce::File> leftOver;
    dotfiles.findChildFiles (leftOver, juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.part");
    EXPECT_TRUE (leftOver.isEmpty());
}

TEST_F (Settings, WritersThatCannotTakeTheLockWriteNothingAndSaySo)
{
    // The lock held elsewhere for longer than a writer waits: two writers at once
    // report failure and name the key, and the file keeps exactly what it held.
    // Once the lock is free, the same writes all arrive.
    ASSERT_TRUE (writeSetting ("lang", 0));
    const auto before = settingsFile().loadFileAsString();

    FileLock holder;
    ASSERT_EQ (holder.acquire (settingsLockFile(), 0), FileLock::Outcome::acquired);

    const auto runWriters = [] (juce::uint32 expectedExitCode)
    {
        juce::OwnedArray<juce::ChildProcess> children;

        for (int i = 0; i < 2; ++i)
        {
            auto* child = children.add (new juce::ChildProcess());
            ASSERT_TRUE (child->start (juce::StringArray { PELK_SETTINGS_WRITER, "w" + juce::String (i) + "_", "2" }));
        }

        for (auto* child : children)
        {
            const auto output = child->readAllProcessOutput();
            ASSERT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (child->getExitCode(), expectedExitCode) << output;

            if (expectedExitCode != 0)
            {
                EXPECT_TRUE (output.contains ("was not saved")) << output;
            }
        }
    };

    runWriters (1);
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    holder.release();
    runWriters (0);
    const auto settings = openSettings();
    EXPECT_EQ (settings->getAllProperties().size(), 5);
    EXPECT_EQ (settings->getIntValue ("w1_1", -1), 1);
}

TEST_F (Settings, ALockFileRemovedWhileHeldIsNoLongerCounted)
{
    // Someone removes the lock file while a process holds it: the next process
    // locks a new file under the same name. The first process's lock no longer
    // guards anything, and it can tell; a waiter that was queued on the removed
    // file must not count a lock on it either.
    const auto lockFile = settingsLockFile();
    ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());

    FileLock first;
    ASSERT_EQ (first.acquire (lockFile, 0), FileLock::Outcome::acquired);
    EXPECT_TRUE (first.isStillNamed (lockFile));

    // A waiter opens the file and waits on it.
    FileLock waiter;
    std::atomic<int> waited { -1 };
    std::thread waiting ([&] { waited = (int) waiter.acquire (lockFile, 20000); });

    const auto openCount = [&lockFile]
    {
        int count = 0;

        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            if (fd.getLinkedTarget().getFullPathName().startsWith (lockFile.getFullPathName()))
                ++count;

        return count;
    };

    while (openCount() < 2)
        std::this_thread::yield();

    ASSERT_TRUE (lockFile.deleteFile());
    EXPECT_FALSE (first.isStillNamed (lockFile));

    // The waiter gets the removed file's lock once it is let go, and must move on
    // to the file that the name holds now.
    first.release();
    waiting.join();
    ASSERT_EQ (waited.load(), (int) FileLock::Outcome::acquired);
    EXPECT_TRUE (waiter.isStillNamed (lockFile));

    FileLock third;
    EXPECT_EQ (third.acquire (lockFile, 0), FileLock::Outcome::timedOut);
}

TEST (PlatformLocale, LanguageOfALocaleName)
{
    const struct
    {
        const char* locale;
        const char* language;
    } cases[] = { { "es_ES.UTF-8", "es" }, { "pt_BR", "pt" }, { "de_DE@euro", "de" }, { "C", "c" },
                  { "C.UTF-8", "c" },      { "EN", "en" },    { "", "en" },            { " es ", "es" } };

    for (const auto& c : cases)
        EXPECT_EQ (platform::languageOfLocaleName (c.locale), c.language) << c.locale;
}
