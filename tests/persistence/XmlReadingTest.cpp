#include <gtest/gtest.h>

#include "persistence/XmlReading.h"

#include <cstring>
#include <limits>

TEST (StoredXml, MarkupIsCheckedBeforeTheParserSeesIt)
{
    const struct
    {
        const char* text;
        bool safe;
    } cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PELK a=\"1\">\r\n  <PARAM id=\"x\" value=\"1\"/>\r\n</PELK>\r\n", true },
        { "<?xml version=\"1.0\"?><?other x?><!-- note --><a><![CDATA[ text ]]></a>", true },
        { "<a>x<?p?>y</a>", false },                           // the parser would loop forever
        { "<a x=\"<?p?>\"/>", false },                          // no quoting rules: never fooled by them
        { "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false }, // declarations are not stored
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlIsSafeForParser (c.text, 8), c.safe) << c.text;

    // Every tag counts, whatever closes it, so nesting stays within the limit.
    EXPECT_TRUE (xmlIsSafeForParser ("<a><b/><c></c></a>", 3));
    EXPECT_FALSE (xmlIsSafeForParser ("<a><b/><c></c></a>", 2));
    EXPECT_FALSE (xmlIsSafeForParser ("<a x=\"/>\"><a x=\"/>\"><a x=\"/>\">", 2));
}

TEST (StoredXml, TextThatCouldTripTheParserIsRefused)
{
    // Deep enough to overflow the stack inside the framework's parser.
    EXPECT_EQ (parseStoredXml (juce::String::repeatedString ("<a>", 200000)), nullptr);

    // Text, then an instruction, then text: the framework's parser never returns.
    EXPECT_EQ (parseStoredXml ("<BVTEMA nombre=\"a\">x<?p?>y</BVTEMA>"), nullptr);

    // Cut or stray multi-byte characters make the parser read past the text;
    // overlong forms, surrogates and code points past U+10FFFF are read as
    // other characters and saved back as other bytes.
    for (const char* bytes : { "<PELK a=\"\xdf\"/>", "<PELK/>\xdf", "<PELK a=\"\xe2\x82\"/>", "<PELK>\xff</PELK>",
                               "<P\xc0\xad/>", "<PELK a=\"\xe0\x80\xaf\"/>", "<PELK a=\"\xed\xa0\x80\"/>",
                               "<PELK a=\"\xf4\x90\x80\x80\"/>", "<PELK a=\"\xf0\x8f\xbf\xbf\"/>" })
    {
        const auto text = juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
        EXPECT_FALSE (isValidUtf8Text (text)) << bytes;
        EXPECT_EQ (parseStoredXml (text), nullptr) << bytes;
    }

    EXPECT_NE (parseStoredXml (juce::String::fromUTF8 ("<PELK presetName=\"M\xc3\xa1ster \xe2\x88\x92 \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf\"/>")), nullptr);
}

TEST (StoredXml, NumbersAreReadAsTheFrameworkReadsThemWithoutItsOverflow)
{
    const struct
    {
        juce::var stored;
        double expected;
    } cases[] = {
        { "7.5", 7.5 },
        { " \t-3", -3.0 },
        { "+2e1", 20.0 },
        { "4abc", 4.0 },
        { "abc", 0.0 },  // not a number: 0, as before
        { "", 0.0 },
        { "1e9999999999", -1.0 }, // the framework's exponent overflows here
        { "-1e2147483648", -1.0 },
        { "1e-9999999999", -1.0 },
        { "nan", -1.0 },
        { "-inf", -1.0 },
        { 12.25, 12.25 },
        { std::numeric_limits<double>::quiet_NaN(), -1.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readStoredNumber (c.stored, -1.0), c.expected) << c.stored.toString();
}
