#include "persistence/XmlReading.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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
    const char* t = text.toRawUTF8();
    const auto size = std::strlen (t);
    return size < (size_t) std::numeric_limits<int>::max() && juce::CharPointer_UTF8::isValidString (t, (int) size);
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
