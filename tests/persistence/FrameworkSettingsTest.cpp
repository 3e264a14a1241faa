// The framework's settings file for the standalone application: checked before
// the framework's own parser reads it, set aside when that parser would hang,
// crash or read it wrongly.

#include <gtest/gtest.h>

#include <string>

#include <juce_data_structures/juce_data_structures.h>

#include "persistence/FrameworkSettings.h"
#include "tests/support/StandaloneWrapperSettings.h"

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
        { "empty", "" },
    };

    for (const auto& h : hostile)
    {
        SCOPED_TRACE (h.what);
        // Not replaceWithData, which deletes the file for no bytes.
        ASSERT_TRUE (file.deleteFile() && file.create() && file.appendData (h.bytes.data(), h.bytes.size()));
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

TEST (FrameworkSettings, ValuesTheFrameworkCannotWriteOnOneLineAreSetAside)
{
    // The framework reads a value stored as an element by writing the element
    // as one line of text, and stores a value that parses as XML as an element
    // when it saves. Its one-line writer reads through a null line end on an
    // element after text that holds an element not after text, ends in one, or
    // has attributes past the wrap length before its last: every start of the
    // application crashed on such a file. What passes the check goes through
    // the framework's own reading, saving and reading again.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("PELK.settings");
    const juce::String longAttribute = "first-attribute-with-a-long-name=\"and a value long enough to wrap\"";

    const struct
    {
        const char* what;
        juce::String values;
        bool safe;
    } cases[] = {
        { "an element after text holding an element", "<VALUE name=\"x\"><a>text<b><c/></b></a></VALUE>", false },
        { "the same under the audio set-up", "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\">text<b><c/></b></DEVICESETUP></VALUE>", false },
        { "the same inside a value, stored as an element on quit", "<VALUE name=\"x\" val=\"&lt;a&gt;text&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/>", false },
        { "the same inside the audio set-up's value", "<VALUE name=\"audioSetup\" val=\"&lt;D&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/D&gt;\"/>", false },
        { "an element after text ending in an element", "<VALUE name=\"x\"><a>t<b>u<c/></b></a></VALUE>", false },
        { "long attributes after text", "<VALUE name=\"x\"><a>t<b " + longAttribute + " second=\"1\"/></a></VALUE>", false },
        { "deeper down", "<VALUE name=\"x\"><a><b>t<c>u<d><e/></d>v</c>w</b></a></VALUE>", false },
        { "as the framework writes the audio set-up", "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Default ALSA Output (currently PulseAudio Sound Server)\" audioDeviceRate=\"48000.0\"/></VALUE>", true },
        { "elements after text, each followed by text", "<VALUE name=\"x\"><a>t<b>u<c/>v</b>w</a></VALUE>", true },
        { "an element before text", "<VALUE name=\"x\"><a x=\"1\"><b><c/></b>t</a></VALUE>", true },
        { "one long attribute after text", "<VALUE name=\"x\"><a>t<b " + longAttribute + "/></a></VALUE>", true },
        { "a value of mixed content the framework can write", "<VALUE name=\"x\" val=\"&lt;a&gt;t&lt;b/&gt;u&lt;/a&gt;\"/>", true },
        { "text first in the value's element", "<VALUE name=\"x\">text<b><c/></b></VALUE>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = "<PROPERTIES>" + c.values + "</PROPERTIES>";
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (framework_settings::isSafeToRead (file), c.safe);
    }

    // Only once every verdict above is right: a wrong "safe" would crash here.
    if (testing::Test::HasFailure())
        return;

    for (const auto& c : cases)
    {
        if (! c.safe)
            continue;

        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + c.values + "</PROPERTIES>"));
        runTheStandaloneWrapperOver (file);
        EXPECT_TRUE (framework_settings::isSafeToRead (file)) << file.loadFileAsString(); // what the framework wrote passes
    }
}
