// Opening a folder in the desktop's file browser: the path reaches xdg-open as
// one argument, whatever characters it holds, and no shell reads it. A stand-in
// xdg-open, first on the PATH, records what it was given.

#include "PersistenceFixture.h"

#include "platform/Platform.h"

#if JUCE_LINUX || JUCE_BSD

class FolderOpener : public PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();

        if (const char* p = std::getenv ("PATH"))
            savedPath = p;

        const auto bin = home.getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto fake = bin.getChildFile ("xdg-open");
        ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$PELK_XDG_LOG\"\n", false, false, "\n"));
        ASSERT_TRUE (fake.setExecutePermission (true));

        log = home.getChildFile ("xdg-open.log");
        ::setenv ("PATH", (bin.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
        ::setenv ("PELK_XDG_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        ::unsetenv ("PELK_XDG_LOG");
        PersistenceTest::TearDown();
    }

    /** The stand-in's record, once it has written a whole line (it runs on its own). */
    juce::String waitForRecord()
    {
        for (int i = 0; i < 1000 && ! log.loadFileAsString().endsWithChar ('\n'); ++i)
            juce::Thread::sleep (10);

        return log.loadFileAsString();
    }

    juce::String savedPath;
    juce::File log;
};

TEST_F (FolderOpener, ThePathIsOneArgumentAndNeverShellSyntax)
{
    const auto marker = home.getChildFile ("ran");
    const auto folder = home.getChildFile ("Docs $(touch " + marker.getFileName() + ") `touch ran` \"q\" 'x' & ; (1)");
    ASSERT_TRUE (folder.createDirectory());
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (home.setAsCurrentWorkingDirectory()); // where the commands in the name would act

    platform::openFolder (home.getChildFile ("missing")); // a missing folder starts nothing
    platform::openFolder (folder);

    EXPECT_EQ (waitForRecord(), "1|" + folder.getFullPathName() + "\n");
    EXPECT_FALSE (marker.exists());
    workingFolder.setAsCurrentWorkingDirectory();
}

#endif
