#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "persistence/Settings.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"

#include <cstdlib>

/** Every test starts with a fresh, empty home folder of its own (settings,
    presets and themes all live below it) and no cached settings, and the real
    home folder is never touched, however the test binary is started. */
class PersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* h = std::getenv ("HOME"))
            savedHome = h;

        if (const char* l = std::getenv ("LC_ALL"))
            savedLocale = l;

        home = juce::File::createTempFile ("pelk-home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LC_ALL", "C.UTF-8", 1);

        interfaceSettings().forgetCachedValues();
        forgetLoadedTheme();
    }

    void TearDown() override
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);

        if (savedLocale.isNotEmpty())
            ::setenv ("LC_ALL", savedLocale.toRawUTF8(), 1);
        else
            ::unsetenv ("LC_ALL");

        home.setReadOnly (false, true);
        home.deleteRecursively();
        interfaceSettings().forgetCachedValues();
        forgetLoadedTheme();
    }

    static void writeText (const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8())); // bytes as given
    }

    juce::File home;

private:
    juce::String savedHome, savedLocale;
};
