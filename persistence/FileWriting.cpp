#include "persistence/FileWriting.h"

#include "platform/FileReplace.h"

#include <cstdlib>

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

namespace
{
    // The file that a path leads to through symbolic links (the path itself when
    // it is none).
    juce::File fileBehindLinks (const juce::File& file)
    {
        if (! file.isSymbolicLink())
            return file;

       #if ! JUCE_WINDOWS
        // The system's own resolution, when the link leads to a file.
        if (char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
        {
            const juce::File behind (juce::String::fromUTF8 (resolved));
            std::free (resolved);
            return behind;
        }
       #endif

        // A link to a file not made yet: followed as written, as the system would
        // create it (at most 40 links, as the system follows).
        auto behind = file;

        for (int i = 0; i < 40 && behind.isSymbolicLink(); ++i)
            behind = behind.getLinkedTarget();

        return behind;
    }
}

bool writeBytesReplacingWhole (const void* data, size_t size, const juce::File& file)
{
    const auto target = fileBehindLinks (file);

    if (target == juce::File() || target.isDirectory() || target.isSymbolicLink())
        return false;

    juce::TemporaryFile temp (target, temporaryFileFor (target));
    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || ! out.write (data, size))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write leaves no error status behind: check what reached the disk.
    if (temp.getFile().getSize() != (juce::int64) size)
        return false;

    // As the framework's own replace of a temporary file tried: five times.
    platform::FileReplace how;
    how.attempts = 5;
    return ! platform::replaceFile (temp.getFile(), target, how).has_value();
}

bool writeXmlReplacingWhole (const juce::XmlElement& element, const juce::File& target)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, {});
    return writeBytesReplacingWhole (text.getData(), text.getDataSize(), target);
}
