#pragma once

#include <juce_core/juce_core.h>

/** Writes an XML element to a file in the framework's default text format,
    through a temporary file in the same folder: the target is replaced only
    after the whole text is on disk, otherwise it stays as it was.

    Unlike the framework's own XmlElement::writeTo(File), a short write (disk
    full, size limit) counts as a failure instead of replacing the target with
    a truncated file. The temporary file is named ".<target name>.<random>.part",
    so a crash while saving leaves nothing that the preset or theme listings
    would show.

    A target that is a symbolic link is written through, as editors write: the
    file it leads to is replaced (its temporary file beside it), and the link
    stays a link.
*/
bool writeXmlReplacingWhole (const juce::XmlElement& element, const juce::File& target);

/** The same for bytes. */
bool writeBytesReplacingWhole (const void* data, size_t size, const juce::File& target);

/** The temporary file a write to `target` goes through (exposed for tests). */
juce::File temporaryFileFor (const juce::File& target);
