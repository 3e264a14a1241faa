#include <gtest/gtest.h>

#include "persistence/XmlReading.h"

#include <cstring>
#include <limits>

TEST (StoredXml, OnlyPlainMarkupReachesTheParser)
{
    // Outside the plain subset, the framework's parser loops, recurses without
    // bound, or steps over a quote or a "<" and reads a different structure
    // from the one checked.
    const struct
    {
        const char* text;
        bool safe;
    } cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PELK a=\"1\">\r\n  <PARAM id=\"x\" value=\"1\"/>\r\n</PELK>\r\n", true },
        { "<?xml version=\"1.0\"?><?other x?><!-- note --><a><![CDATA[ <b> ]]><!-- c --></a>\n<!-- end -->", true },
        { "<a x='1' y = \"<?p?> /> &amp;&LT;&#233;&#xE9;&#x10FFFF;\">t &gt; &quot;</a>", true }, // quotes hide markup
        { "<a>x<?p?>y</a>", false },                            // the parser would loop forever
        { "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false }, // declarations are not stored
        { "<a>&e;</a>", false },                                 // entities other than the five
        { "<a x=\"&#1\"/><b/>", false },                         // a reference runs on past the quote
        { "<a x=\"&#x\"/>", false },
        { "<a>&#0;</a>", false },
        { "<a>&#xD800;</a>", false },
        { "<a>&#x110000;</a>", false },
        { "<a>&#1234567890123;</a>", false },
        { "<a x=1/>", false },                                   // unquoted: the parser stops mid-tag
        { "<a x=\"1\"y=\"2\"/>", false },
        { "<a <!-- c --> x=\"1\"/>", false },
        { "< a/>", false },
        { "<a/><b/>", false },                                   // a second document element
        { "x<a/>", false },
        { "<a x=\"1/>", false },                                 // never closed
        { "<a><!-- x</a>", false },
        { "<a><![CDATA[ x</a>", false },
        { "<a><b></a>", false },
        { "<a>", false },
        { "", false },
        { "<\xc3\xa9/>", false },                                // names are ASCII
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlIsSafeForParser (juce::String::fromUTF8 (c.text), 8), c.safe) << c.text;

    // Nesting is bounded by its real depth, not by the number of elements.
    EXPECT_TRUE (xmlIsSafeForParser ("<a><b/><c></c></a>", 2));
    EXPECT_FALSE (xmlIsSafeForParser ("<a><b><c/></b></a>", 2));
    EXPECT_TRUE (xmlIsSafeForParser ("<a><b x=\"></b></b></b>\"></b></a>", 2));
    const auto flat = "<PELK>" + juce::String::repeatedString ("<PARAM id=\"x\" value=\"1\"/>", 5000) + "</PELK>";
    const auto parsed = parseStoredXml (flat);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getNumChildElements(), 5000);

    // Size is bounded in bytes.
    const auto big = "<a x=\"" + juce::String::repeatedString ("y", (int) maxStoredXmlBytes) + "\"/>";
    EXPECT_TRUE (xmlIsSafeForParser (big, 8));
    EXPECT_EQ (parseStoredXml (big), nullptr);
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
