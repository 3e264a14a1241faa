#include "persistence/XmlReading.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
    bool startsWithAt (const char* text, size_t size, size_t pos, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return pos + n <= size && std::memcmp (text + pos, prefix, n) == 0;
    }
}

bool xmlIsSafeForParser (const juce::String& text, int maxElements)
{
    // Markup is ASCII, and UTF-8 never has ASCII bytes inside a multi-byte
    // character: the bytes can be scanned directly.
    const char* t = text.toRawUTF8();
    const size_t size = std::strlen (t);
    int elements = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (t[i] != '<')
            continue;

        const char next = i + 1 < size ? t[i + 1] : 0;

        if (next == '/')
            continue;

        if (next == '?')
        {
            if (elements > 0)
                return false;

            continue;
        }

        if (next == '!')
        {
            if (startsWithAt (t, size, i, "<!--") || startsWithAt (t, size, i, "<![CDATA["))
                continue;

            return false;
        }

        if (++elements > maxElements)
            return false;
    }

    return true;
}

bool isValidUtf8Text (const juce::String& text)
{
    // Well-formed UTF-8 as RFC 3629 defines it. The framework's own check looks
    // at the byte pattern only, and lets through overlong forms, surrogates and
    // code points past U+10FFFF, which it then decodes and writes back as
    // different bytes.
    const auto* t = reinterpret_cast<const unsigned char*> (text.toRawUTF8());

    while (*t != 0)
    {
        const unsigned lead = *t++;

        if (lead < 0x80)
            continue;

        int continuations = 0;
        unsigned low = 0x80, high = 0xbf; // bounds of the first continuation byte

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

        for (int i = 0; i < continuations; ++i, ++t, low = 0x80, high = 0xbf)
            if (*t < low || *t > high) // also stops at the terminating zero
                return false;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text)
{
    if (! isValidUtf8Text (text) || ! xmlIsSafeForParser (text, maxStoredXmlElements))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    return parseStoredXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)));
}

bool isSafeToParse (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;

    const auto text = file.loadFileAsString();
    return isValidUtf8Text (text) && xmlIsSafeForParser (text, maxStoredXmlElements);
}

double readStoredNumber (const juce::var& value, double fallback)
{
    if (! value.isString())
    {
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

    double d = 0.0;
    const auto ec = std::from_chars (p, end, d, std::chars_format::general).ec;

    if (ec == std::errc::invalid_argument)
        return 0.0;

    if (ec != std::errc() || ! std::isfinite (d))
        return fallback;

    return d;
}
