#include <gtest/gtest.h>

#include "persistence/XmlReading.h"

TEST (StoredXml, NestingIsCountedWithoutUnderestimating)
{
    const struct
    {
        const char* text;
        int depth; // the smallest limit that lets the text through
    } cases[] = {
        { "<?xml version=\"1.0\"?>\r\n<PELK a=\"1\"><PARAM id=\"x\" value=\"1\"/><PARAM/></PELK>", 1 },
        { "<a><b><c/></b></a>", 2 },
        { "<a><b></b><b></b></a>", 2 },
        { "<a><!-- <b><c><d> --></a>", 1 },
        { "<a><![CDATA[ <b><c><d> ]]></a>", 1 },
        { "<a x=\"/>\" y='<b>'><c></c></a>", 2 },  // quoted markup is no markup
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a><b/></a>", 1 },
        { "<a><b><!-- unterminated <c><d>", 2 },
        { "<a <b <c", 3 },                        // broken tags still count
        { "<a x=\"unterminated><b><c>", 1 },
        { "</a></a><a><b>", 2 },                  // stray closings do not lower the count below zero
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_TRUE (xmlNestingWithin (c.text, c.depth));
        EXPECT_FALSE (xmlNestingWithin (c.text, c.depth - 1));
    }
}

TEST (StoredXml, DeepDocumentsAreRefusedBeforeParsing)
{
    // Deep enough to overflow the stack inside the framework's parser.
    EXPECT_EQ (parseStoredXml (juce::String::repeatedString ("<a>", 200000)), nullptr);
    EXPECT_EQ (parseStoredXml ("<a>" + juce::String::repeatedString ("<b>", 64) + juce::String::repeatedString ("</b>", 64) + "</a>"), nullptr);
    EXPECT_NE (parseStoredXml (juce::String::repeatedString ("<b>", 64) + juce::String::repeatedString ("</b>", 64)), nullptr);
}
