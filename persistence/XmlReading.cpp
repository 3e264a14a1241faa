#include "persistence/XmlReading.h"

#include "persistence/FileReading.h"

#include <charconv>
#include <cmath>
#include <cstring>

bool isValidUtf8 (const char* bytes, std::size_t size)
{
    // Well-formed UTF-8 as RFC 3629 defines it. The framework's own check looks
    // at the byte pattern only, and lets through overlong forms, surrogates and
    // code points past U+10FFFF, which it then decodes and writes back as
    // different bytes.
    const auto* t = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = t + size;

    while (t < end)
    {
        const unsigned lead = *t++;

        if (lead < 0x80)
            continue;

        int continuations = 0;
        unsigned low = 0x80, high = 0xbf; // bounds of the first continuation byte

        // c0 and c1 could only start overlong two-byte forms, and 80 to bf are continuation bytes,
        // so none of them may lead a character.
        if (lead >= 0xc2 && lead <= 0xdf)
            continuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuations = 2;
            low = lead == 0xe0 ? 0xa0u : 0x80u;  // no overlong forms
            high = lead == 0xed ? 0x9fu : 0xbfu; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuations = 3;
            low = lead == 0xf0 ? 0x90u : 0x80u;  // no overlong forms
            high = lead == 0xf4 ? 0x8fu : 0xbfu; // nothing past U+10FFFF
        }
        else
            return false;

        // The loop step resets the bounds, because only the first continuation byte can have
        // narrower ones. For E0 80 80 the low bound is a0 and the first 80 is refused; for E2 82
        // AC both later bytes lie within 80 to bf. A sequence cut off by the end fails on t == end
        // before *t is read.
        for (int i = 0; i < continuations; ++i, ++t, low = 0x80, high = 0xbf)
            if (t == end || *t < low || *t > high)
                return false;
    }

    return true;
}

bool isValidUtf8Text (const juce::String& text)
{
    const char* t = text.toRawUTF8();
    return isValidUtf8 (t, std::strlen (t));
}

//==============================================================================
namespace
{
    /** Walks the markup of a document as the framework's parser reads it, for
        the plain subset only: anything outside it stops the walk. */
    class PlainXmlScanner
    {
    public:
        PlainXmlScanner (const char* text, size_t size) : t (text), n (size) {}

        // Takes one piece of markup or one run of text per round. Each round moves pos forward or
        // returns false, so the loop ends. depth counts the open elements: <a><b/></a> takes it
        // through 1, 1 and 0.
        bool documentIsPlain (int maxDepth)
        {
            int depth = 0;
            bool rootSeen = false;

            while (pos < n)
            {
                if (t[pos] != '<')
                {
                    // Outside the document element skipWhiteSpace fails when it moves nothing, so
                    // stray text there is refused. Inside, skipText advances at least one
                    // character or fails on a bad reference.
                    if (depth > 0 ? ! skipText() : ! skipWhiteSpace())
                        return false;

                    continue;
                }

                // The two longer prefixes have to be tested before "<!", which matches them as
                // well and would refuse comments and CDATA sections.
                if (startsWith ("<!--"))
                {
                    // The offset 4 starts the search behind "<!--", so that "<!-->" does not count
                    // as closed by its own dashes.
                    if (! skipPast ("-->", 4))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (depth == 0 || ! skipPast ("]]>", 9))
                        return false;
                }
                else if (startsWith ("<!"))
                {
                    return false; // declarations
                }
                else if (startsWith ("<?"))
                {
                    // Only before the document element: an instruction after
                    // text inside an element makes the parser loop forever.
                    if (rootSeen || ! skipPast ("?>", 2))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    // Only the depth is counted; the name in a closing tag is not compared with
                    // the opening one.
                    if (depth == 0 || ! skipPast (">", 2))
                        return false;

                    --depth;
                }
                else
                {
                    if (depth == 0 && rootSeen)
                        return false; // a second document element

                    bool opensElement = false;

                    if (! readTag (opensElement))
                        return false;

                    rootSeen = true;

                    // An element's depth counts whether or not it holds children.
                    if (depth + 1 > maxDepth)
                        return false;

                    // With maxDepth 32, a tag read at depth 31 may still open an element; at depth
                    // 32 even <a/> has been refused by now.
                    if (opensElement)
                        ++depth;
                }
            }

            // Fails for text without any element, the empty text included, and for text that ends
            // inside an open element.
            return rootSeen && depth == 0;
        }

    private:
        const char* t;
        size_t n;
        // Index of the next unread byte, at most n. A helper that succeeds leaves it just behind
        // what it read; after a failure the scan stops, so its place no longer matters.
        size_t pos = 0;

        bool startsWith (const char* prefix) const
        {
            const auto length = std::strlen (prefix);
            return pos + length <= n && std::memcmp (t + pos, prefix, length) == 0;
        }

        bool skipPast (const char* terminator, size_t from)
        {
            const auto length = std::strlen (terminator);

            // The bound keeps memcmp inside the text, also when pos + from already lies past the
            // end.
            for (size_t i = pos + from; i + length <= n; ++i)
            {
                if (std::memcmp (t + i, terminator, length) == 0)
                {
                    pos = i + length;
                    return true;
                }
            }

            return false;
        }

        static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        bool skipWhiteSpace()
        {
            const auto start = pos;

            while (pos < n && isSpace (t[pos]))
                ++pos;

            // Callers need to know whether anything was skipped: readTag for the gap before an
            // attribute, documentIsPlain to refuse other characters.
            return pos > start;
        }

        bool readName()
        {
            const auto start = pos;

            while (pos < n && isNameChar (t[pos]))
                ++pos;

            return pos > start;
        }

        bool skipText()
        {
            while (pos < n && t[pos] != '<')
            {
                if (t[pos] == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            return true;
        }

        // One entity or character reference, starting at the '&'.
        bool readReference()
        {
            // The semicolon is part of each name, so "&amp" without one matches nothing here and
            // is refused below for want of a '#'.
            for (const char* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            {
                const auto length = std::strlen (entity);

                if (pos + 1 + length <= n && juce::String (t + pos + 1, length).equalsIgnoreCase (entity))
                {
                    pos += 1 + length;
                    return true;
                }
            }

            if (pos + 1 >= n || t[pos + 1] != '#')
                return false;

            size_t i = pos + 2;
            const bool hex = i < n && (t[i] == 'x' || t[i] == 'X');
            i += hex ? 1 : 0;

            // For "&#xE9;" i now stands at the E, and the loop computes 14 * 16 + 9 = 233, the
            // same code as "&#233;".
            const auto digitsStart = i;
            juce::int64 code = 0;

            for (; i < n && t[i] != ';'; ++i)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) t[i])
                                      : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);

                // The digit limits keep code from overflowing: eight hexadecimal digits reach at
                // most 0xffffffff, twelve decimal ones 999999999999. Leading zeros count towards
                // the limit.
                if (digit < 0 || i - digitsStart >= (hex ? 8u : 12u))
                    return false;

                code = code * (hex ? 16 : 10) + digit;
            }

            // i == n means that no semicolon came. Surrogates are refused because they are not
            // characters of their own, and zero because it would end a string early.
            if (i == n || i == digitsStart || code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            pos = i + 1;
            return true;
        }

        // Expects pos on the opening quote and leaves it behind the matching one. The other kind
        // of quote, '<' and '>' are ordinary characters inside the value, so a '>' there does not
        // end the tag.
        bool readQuotedValue()
        {
            const char quote = t[pos++];

            while (pos < n && t[pos] != quote)
            {
                if (t[pos] == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            if (pos == n)
                return false;

            ++pos;
            return true;
        }

        // "<name attributes>" or "<name attributes/>", starting at the '<'.
        bool readTag (bool& opensElement)
        {
            ++pos;

            if (! readName())
                return false;

            for (int attributes = 0;; ++attributes)
            {
                // White space is optional before '>' and "/>" but required before an attribute, so
                // the result is kept until it is known which follows: a="1"b="2" is refused.
                const bool spaced = skipWhiteSpace();

                if (pos >= n)
                    return false;

                if (t[pos] == '>')
                {
                    ++pos;
                    opensElement = true;
                    return true;
                }

                if (t[pos] == '/')
                {
                    if (pos + 1 >= n || t[pos + 1] != '>')
                        return false;

                    pos += 2;
                    opensElement = false;
                    return true;
                }

                // attributes holds the number already read, so a tag with 64 of them can still
                // close, while the start of a 65th is refused.
                if (! spaced || attributes == maxStoredXmlAttributes || ! readName())
                    return false;

                skipWhiteSpace();

                if (pos >= n || t[pos] != '=')
                    return false;

                ++pos;
                skipWhiteSpace();

                if (pos >= n || (t[pos] != '"' && t[pos] != '\''))
                    return false;

                if (! readQuotedValue())
                    return false;
            }
        }
    };
}

bool xmlIsSafeForParser (const juce::String& text, int maxDepth)
{
    // Markup is ASCII, and UTF-8 never has ASCII bytes inside a multi-byte
    // character: the bytes can be scanned directly.
    const char* t = text.toRawUTF8();
    return PlainXmlScanner (t, std::strlen (t)).documentIsPlain (maxDepth);
}

std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text)
{
    // The order matters: the length test bounds the work of the two scans, and the structural scan
    // relies on valid UTF-8. A text of exactly 1048576 bytes still passes.
    if (text.getNumBytesAsUTF8() > maxStoredXmlBytes || ! isValidUtf8Text (text)
        || ! xmlIsSafeForParser (text, maxStoredXmlDepth))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseStoredXmlBytes (const void* bytes, std::size_t size)
{
    // An empty file's bytes may have no storage at all: memchr must not see
    // that null pointer.
    if (size == 0)
        return {};

    const auto* text = static_cast<const char*> (bytes);

    if (std::memchr (text, 0, size) != nullptr || ! isValidUtf8 (text, size))
        return {};

    return parseStoredXml (juce::String::fromUTF8 (text, (int) size));
}

std::unique_ptr<juce::XmlElement> parseStoredXmlFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto stored = readBoundedFile (file, maxBytes);

    if (stored.outcome != BoundedRead::Outcome::read)
        return {};

    return parseStoredXmlBytes (stored.bytes.getData(), stored.bytes.getSize());
}

//==============================================================================
namespace
{
    // What the writer puts out for one attribute: ' name="escaped value"'.
    int writtenLength (const juce::String& name, const juce::String& value)
    {
        juce::XmlElement alone ("a");
        alone.setAttribute (name, value);
        const auto written = alone.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()); // <a .../>
        return (int) written.getNumBytesAsUTF8() - 4;
    }

    // The writer starts a new line before an attribute once the attributes
    // written before it on the line take more than the wrap length.
    bool attributesStayOnOneLine (const juce::XmlElement& e)
    {
        const int wrapLength = juce::XmlElement::TextFormat().lineWrapLength;
        int lineLength = 0;

        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            if (lineLength > wrapLength)
                return false;

            lineLength += writtenLength (e.getAttributeName (i), e.getAttributeValue (i));
        }

        return true;
    }

    // An element written directly after text: at indentation 0, with line
    // ends (null ones) before every element child that does not directly
    // follow text and before the closing tag when the last child is an element.
    bool writesAfterText (const juce::XmlElement& e)
    {
        if (! attributesStayOnOneLine (e))
            return false;

        bool lastWasText = false;

        for (const auto* child : e.getChildIterator())
        {
            if (child->isTextElement())
            {
                lastWasText = true;
                continue;
            }

            if (! lastWasText || ! writesAfterText (*child))
                return false;

            lastWasText = false;
        }

        return e.getFirstChildElement() == nullptr || lastWasText;
    }
}

bool frameworkWritesOnOneLine (const juce::XmlElement& element)
{
    // Written without indentation: only children that directly follow text
    // are written as above.
    bool lastWasText = false;

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            lastWasText = true;
            continue;
        }

        if (! (lastWasText ? writesAfterText (*child) : frameworkWritesOnOneLine (*child)))
            return false;

        lastWasText = false;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes)
{
    // Requires at least one byte of text behind the eight header bytes, which also keeps both
    // four-byte reads inside the data.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // A stored length above 0x7fffffff turns negative in the cast and is refused here; fromUTF8
    // takes a negative size as a request to read up to a zero byte.
    if (length <= 0)
        return {};

    // With 100 bytes of data, a length of 50 gives 50 bytes of text, and a length of 200 gives the
    // 92 that are there.
    return parseStoredXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)));
}

double readStoredNumber (const juce::var& value, double fallback)
{
    if (! value.isString())
    {
        // A void var converts to 0, so it does not give the fallback.
        const double d = value;
        return std::isfinite (d) ? d : fallback;
    }

    const auto utf8 = value.toString().toStdString();
    const char* p = utf8.c_str();
    const char* const end = p + utf8.size();

    while (p != end && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    // from_chars takes a minus but no plus, and never reads a hexadecimal
    // form in the general format, as the framework does not.
    if (p != end && *p == '+' && (p + 1 == end || p[1] != '-'))
        ++p;

    // By now "+5" has become "5", while "+-5" keeps its plus, so from_chars rejects it and it
    // reads as 0, not as -5.
    double d = 0.0;
    const auto ec = std::from_chars (p, end, d, std::chars_format::general).ec;

    // "abc" ends here, while "3.5 dB" gives 3.5: from_chars stops at the first character it cannot
    // use, and the rest is not examined.
    if (ec == std::errc::invalid_argument)
        return 0.0;

    // from_chars accepts "inf" and "nan", so the finite test is needed besides the range error.
    if (ec != std::errc() || ! std::isfinite (d))
        return fallback;

    return d;
}
