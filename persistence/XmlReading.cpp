#include "persistence/XmlReading.h"

#include <cstring>

namespace
{
    bool startsWithAt (const char* text, size_t size, size_t pos, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return pos + n <= size && std::memcmp (text + pos, prefix, n) == 0;
    }

    size_t find (const char* text, size_t size, size_t from, const char* what)
    {
        const auto n = std::strlen (what);

        for (size_t i = from; i + n <= size; ++i)
            if (std::memcmp (text + i, what, n) == 0)
                return i;

        return size;
    }
}

bool xmlNestingWithin (const juce::String& text, int maxDepth)
{
    // Markup is ASCII, and UTF-8 never has ASCII bytes inside a multi-byte
    // character: the bytes can be scanned directly.
    const char* t = text.toRawUTF8();
    const size_t size = text.getNumBytesAsUTF8();
    int depth = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (t[i] != '<')
            continue;

        if (startsWithAt (t, size, i, "<!--"))
        {
            i = find (t, size, i + 4, "-->") + 2;
            continue;
        }

        if (startsWithAt (t, size, i, "<![CDATA["))
        {
            i = find (t, size, i + 9, "]]>") + 2;
            continue;
        }

        if (i + 1 < size && (t[i + 1] == '!' || t[i + 1] == '?'))
            continue; // opens no element; whatever follows is still scanned

        if (i + 1 < size && t[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            continue;
        }

        // An opening tag: find its end, skipping quoted attribute values.
        size_t end = i + 1;
        char quote = 0;

        for (; end < size; ++end)
        {
            const char c = t[end];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>' || c == '<')
            {
                break;
            }
        }

        const bool selfClosing = end < size && t[end] == '>' && t[end - 1] == '/';

        if (! selfClosing && ++depth > maxDepth)
            return false;

        if (end < size && t[end] == '<')
            --end; // a '<' inside the tag is looked at again as a tag of its own
        i = end;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text)
{
    if (! xmlNestingWithin (text, maxStoredXmlNesting))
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
