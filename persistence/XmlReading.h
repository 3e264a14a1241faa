#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Parsing of stored XML (host blobs, preset and theme files).

    The framework's parser is not safe on hostile text, and a host project, a
    preset or a theme file is outside input:
    - it recurses once per nesting level, so a document nested some ten
      thousand levels deep overflows the stack;
    - text content followed by a processing instruction ("x<?p?>y" inside an
      element) makes it loop forever;
    - it steps over the end of a string that ends in a cut multi-byte character;
    - it goes on after an error, so a refusal by the parser comes too late.
    Stored documents are valid UTF-8, hold a dozen elements and nothing but a
    leading XML declaration and comments besides, so the bytes are checked
    before the parser sees them. The checks look at raw markup only (no quoting
    rules), so no reading of the text can slip past them.
*/
inline constexpr int maxStoredXmlElements = 512;

/** True when the text's bytes are valid UTF-8. A juce::String built from
    arbitrary bytes keeps them as they are. */
bool isValidUtf8Text (const juce::String& text);

/** True when the (valid UTF-8) text opens at most maxElements elements (every
    "<" that may start a tag counts, so nesting is bounded too), has no
    processing instruction after the first tag and no declarations ("<!"
    other than comments and CDATA). */
bool xmlIsSafeForParser (const juce::String& text, int maxElements);

/** The document element, or null when the text does not parse or is refused by
    the checks above. */
std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text);

/** The XML of a host blob in the framework's binary wrapper (magic "VC2!", a
    little-endian length > 0, the UTF-8 text, at most min(size - 8, length)
    bytes of it), read with the framework's rules and parsed by parseStoredXml. */
std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes);

/** Whether the framework's parser may be given this file: it is missing, or its
    text passes the same checks as parseStoredXml(). For files that the
    framework reads by itself (the settings file). */
bool isSafeToParse (const juce::File& file);

/** A number stored as text (an attribute of a blob, a preset or the settings
    file), read without the framework's text-to-number code, whose exponent
    overflows on text such as "1e9999999999". Leading whitespace and a sign are
    allowed; text that does not start with a number reads as 0, as the
    framework reads it. A value that is not finite, or lies outside the range
    of a double, gives the fallback. Numbers held as numbers pass through. */
double readStoredNumber (const juce::var& value, double fallback);
