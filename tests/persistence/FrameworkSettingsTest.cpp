// The framework's settings file for the standalone application: checked before
// the framework's own parser reads it, set aside when that parser would hang,
// crash or read it wrongly.

#include <gtest/gtest.h>

#include <string>

#include <juce_data_structures/juce_data_structures.h>

#include "persistence/FrameworkSettings.h"

namespace
{
    std::string deepNesting (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += "<a>";
        for (int i = 0; i < levels; ++i)
            s += "</a>";
        return s;
    }
}

TEST (FrameworkSettings, WhatTheFrameworkWritesIsReadAndHostileFilesAreSetAside)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("PELK.settings");

    // The file as the framework itself writes it: an XML value becomes an element.
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "PELK";
        options.filenameSuffix = ".settings";
        juce::PropertiesFile written (file, options);
        written.setValue ("audioSetup", juce::String ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>"));
        written.setValue ("filterState", juce::String ("VC2!AQAAAAAA"));
        ASSERT_TRUE (written.saveIfNeeded());
    }

    EXPECT_TRUE (framework_settings::isSafeToRead (file)) << file.loadFileAsString();
    EXPECT_FALSE (framework_settings::setAsideIfUnsafe (file).has_value());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (framework_settings::isSafeToRead (folder.getFile().getChildFile ("missing.settings")));

    const struct
    {
        const char* what;
        std::string bytes;
    } hostile[] = {
        { "a value holding a processing instruction", "<PROPERTIES><VALUE name=\"audioSetup\" val=\"x&lt;?p?&gt;y\"/></PROPERTIES>" },
        { "200 000 nested elements", "<PROPERTIES>" + deepNesting (200000) + "</PROPERTIES>" },
        { "more than a megabyte", "<PROPERTIES><VALUE name=\"a\" val=\"" + std::string (1100000, 'x') + "\"/></PROPERTIES>" },
        { "binary", std::string ("\x00\xff\xfe<PRO\x01", 8) },
        { "a processing instruction among the values", "<PROPERTIES><?p?><VALUE name=\"a\" val=\"1\"/></PROPERTIES>" },
    };

    for (const auto& h : hostile)
    {
        SCOPED_TRACE (h.what);
        ASSERT_TRUE (file.replaceWithData (h.bytes.data(), h.bytes.size()));
        EXPECT_FALSE (framework_settings::isSafeToRead (file));

        const auto aside = framework_settings::setAsideIfUnsafe (file);
        ASSERT_TRUE (aside.has_value());
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (aside->getSize(), (juce::int64) h.bytes.size()); // kept whole, for the user to look at
    }

    // Each one went to a name of its own.
    EXPECT_TRUE (folder.getFile().getChildFile ("PELK.settings.unreadable").existsAsFile());
    EXPECT_TRUE (folder.getFile().getChildFile ("PELK.settings.unreadable-5").existsAsFile());
}
