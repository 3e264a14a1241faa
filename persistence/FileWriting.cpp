/*
 * Replaces files by writing a sibling temporary file, checking it, and moving it over the target.
 * XML is first rendered in memory and then takes the same path as bytes.
 */
#include "persistence/FileWriting.h"

juce::File temporaryFileFor (const juce::File& target)
{
    // Hidden, and ending in ".part": no listing pattern ("*.pkpreset",
    // "*.bvtema") can match it.
    for (;;)
    {
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + "."
                                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                      + ".part");
        if (! candidate.exists())
            return candidate;
    }
}

bool writeBytesReplacingWhole (const void* data, size_t size, const juce::File& target)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // Deletes its file when it goes out of scope, so the early returns below leave no partial file
    // behind.
    juce::TemporaryFile temp (target, temporaryFileFor (target));
    {
        // The inner scope closes the stream before the size is checked and the file is moved.
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || ! out.write (data, size))
            return false;

        // Pushes out the stream's buffered bytes, so that the status below covers them too.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write leaves no error status behind: check what reached the disk.
    if (temp.getFile().getSize() != (juce::int64) size)
        return false;

    return temp.overwriteTargetFileWithTemporary();
}

bool writeXmlReplacingWhole (const juce::XmlElement& element, const juce::File& target)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, {});
    return writeBytesReplacingWhole (text.getData(), text.getDataSize(), target);
}
