#include "persistence/FrameworkSettings.h"

#include "persistence/XmlReading.h"

#include <cstdio>

namespace framework_settings
{
    namespace
    {
        constexpr juce::int64 maxBytes = 1 << 20;
    }

    juce::File fileFor (const juce::String& applicationName)
    {
        // The wrapper's PropertiesFile options: folder "~/.config" on Linux,
        // suffix ".settings".
        return juce::File ("~/.config").getChildFile (applicationName + ".settings");
    }

    bool isSafeToRead (const juce::File& file)
    {
        if (! file.exists() && ! file.isSymbolicLink())
            return true;

        const auto xml = parseStoredXmlFile (file, maxBytes);

        if (xml == nullptr)
            return false;

        // The framework reads a value stored as an element by writing that
        // element as one line of text; it parses a value holding XML again
        // when it is read, and stores it as an element when it saves, for the
        // next start to write as one line.
        for (auto* value : xml->getChildIterator())
        {
            if (const auto* element = value->getFirstChildElement();
                element != nullptr && ! element->isTextElement() && ! frameworkWritesOnOneLine (*element))
                return false;

            if (const auto text = value->getStringAttribute ("val"); text.containsChar ('<'))
                if (const auto parsed = parseStoredXml (text); parsed == nullptr || ! frameworkWritesOnOneLine (*parsed))
                    return false;
        }

        return true;
    }

    std::optional<juce::File> setAsideIfUnsafe (const juce::File& file)
    {
        // An empty result covers both a file that passed and, below, one that could not be
        // renamed.
        if (isSafeToRead (file))
            return std::nullopt;

        auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");

        // With ".unreadable" already taken, the next names tried are ".unreadable-2" and
        // ".unreadable-3". Links are tested as well, because a rename would replace a dangling
        // one.
        for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
            aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (n));

        if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        {
            std::fprintf (stderr, "PELK: %s cannot be read safely and cannot be moved aside; it is left as it is\n",
                          file.getFullPathName().toRawUTF8());
            return std::nullopt;
        }

        std::fprintf (stderr, "PELK: %s could not be read safely; moved aside as %s, starting from the defaults\n",
                      file.getFullPathName().toRawUTF8(), aside.getFileName().toRawUTF8());
        return aside;
    }
}
