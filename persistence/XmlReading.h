#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Parsing of stored XML (host blobs, preset and theme files).

    The framework's parser recurses once per nesting level, so a document nested
    some ten thousand levels deep overflows the stack: a corrupt or hostile
    project or preset would take the host down. Stored documents are only ever
    two levels deep; anything nested deeper than maxStoredXmlNesting is refused
    before it reaches the parser.
*/
inline constexpr int maxStoredXmlNesting = 64;

/** True when no element in the text can be nested deeper than maxDepth. The
    count errs on the deep side (tags inside comments and CDATA are skipped,
    anything else that may open an element counts). */
bool xmlNestingWithin (const juce::String& text, int maxDepth);

/** The document element, or null when the text does not parse or nests too deep. */
std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text);

/** The XML of a host blob in the framework's binary wrapper (magic "VC2!", a
    little-endian length > 0, the UTF-8 text, at most min(size - 8, length)
    bytes of it), read with the framework's rules and parsed by parseStoredXml. */
std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes);
