#include "persistence/FileWriting.h"

bool writeXmlReplacingWhole (const juce::XmlElement& element, const juce::File& target)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    juce::MemoryOutputStream text;
    element.writeTo (text, {});

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || ! out.write (text.getData(), text.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write leaves no error status behind: check what reached the disk.
    if (temp.getFile().getSize() != (juce::int64) text.getDataSize())
        return false;

    return temp.overwriteTargetFileWithTemporary();
}
