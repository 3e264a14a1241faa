#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Parsing of stored XML (host blobs, preset, theme and settings files).

    The framework's parser is not safe on hostile text, and a host project, a
    preset, a theme or the settings file is outside input:
    - it recurses once per nesting level, so a document nested some ten
      thousand levels deep overflows the stack;
    - text content followed by a processing instruction ("x<?p?>y" inside an
      element) makes it loop forever;
    - it steps over the end of a string that ends in a cut multi-byte character;
    - a malformed character reference or an unquoted attribute value makes it
      step over the following character, a quote or a "<" included, so that
      it reads the rest of the text with a different structure;
    - it goes on after an error, so a refusal by the parser comes too late.
    The text is therefore checked before the parser sees it: valid UTF-8, at
    most maxStoredXmlBytes long, and written in the plain subset of XML that
    PELK and the framework write, in which the structure the check sees is the
    structure the parser builds. Within it, nesting is bounded by depth, not by
    the number of elements, and an element carries at most
    maxStoredXmlAttributes attributes: the framework looks attributes up one by
    one, so a single element with a hundred thousand of them takes seconds.
*/
inline constexpr int maxStoredXmlDepth = 32;
inline constexpr int maxStoredXmlAttributes = 64;
inline constexpr std::size_t maxStoredXmlBytes = 1 << 20;

/** True when the bytes are well-formed UTF-8 (RFC 3629): no overlong forms,
    surrogates or code points past U+10FFFF. */
bool isValidUtf8 (const char* bytes, std::size_t size);

/** True when the text's bytes are valid UTF-8. A juce::String built from
    arbitrary bytes keeps them as they are. */
bool isValidUtf8Text (const juce::String& text);

/** True when the (valid UTF-8) text keeps to the plain subset and nests at most
    maxDepth elements deep:
    - before the document element: white space, comments and processing
      instructions (the XML declaration); no declarations ("<!DOCTYPE" ...);
    - tags "<name", at most maxStoredXmlAttributes attributes name="value" or
      name='value' separated by white space, then ">" or "/>"; names of ASCII
      letters, digits and "_-:.";
    - inside elements: text, comments, CDATA sections, child elements and
      closing tags; no processing instructions;
    - references only as &amp; &lt; &gt; &quot; &apos; (any case) or as a
      decimal or hexadecimal character reference of a Unicode scalar value;
    - after the document element, white space and comments only.
    Every comment, section, tag and quoted value is closed. */
bool xmlIsSafeForParser (const juce::String& text, int maxDepth);

/** The document element, or null when the text does not parse or is refused by
    the checks above (or is longer than maxStoredXmlBytes). */
std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text);

/** The document element of stored bytes (a file's whole content): null when
    they hold a zero byte (the text would end early: the file is not what it
    seems), are not valid UTF-8, or are refused as above. Empty bytes give null. */
std::unique_ptr<juce::XmlElement> parseStoredXmlBytes (const void* bytes, std::size_t size);

/** The document element of a stored file read through readBoundedFile() with
    the given size limit; null when the file is missing, refused or not safe
    XML as above. */
std::unique_ptr<juce::XmlElement> parseStoredXmlFile (const juce::File& file, juce::int64 maxBytes);

/** Whether the framework's single-line writer (XmlElement::toString with
    TextFormat().singleLine(), which the framework's properties files use to
    read a value stored as an element) can write the element. That writer
    writes an element that directly follows text as if lines were on, with a
    null line end: it reads through a null pointer when such an element holds
    an element that does not directly follow text, ends in an element, or has
    attributes longer than the wrap length (60 characters) before its last
    one. This mirrors the writer's own rules (juce_XmlElement.cpp,
    writeElementAsText); nothing the framework or PELK builds has that shape,
    only a file written by hand. */
bool frameworkWritesOnOneLine (const juce::XmlElement& element);

/** The XML of a host blob in the framework's binary wrapper (magic "VC2!", a
    little-endian length > 0, the UTF-8 text, at most min(size - 8, length)
    bytes of it), read with the framework's rules and parsed by parseStoredXml. */
std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes);

/** A number stored as text (an attribute of a blob, a preset or the settings
    file), read without the framework's text-to-number code, whose exponent
    overflows on text such as "1e9999999999". Leading whitespace and a sign are
    allowed; text that does not start with a number reads as 0, as the
    framework reads it. A value that is not finite, or lies outside the range
    of a double, gives the fallback. Numbers held as numbers pass through. */
double readStoredNumber (const juce::var& value, double fallback);
