/*
 * Finds the user's folders and language on the running platform, with a separate branch for Linux
 * and BSD; every call asks the system afresh and nothing is stored. Both language branches pass
 * the raw locale through languageOfLocaleName, so the result has the same form on each platform.
 */
#include "host/Platform.h"

#include <cstdlib>

namespace platform
{
    juce::File userDocumentsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    juce::File applicationDataFolder()
    {
       #if JUCE_LINUX || JUCE_BSD
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
       #else
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
       #endif
    }

    juce::String languageOfLocaleName (const juce::String& localeName)
    {
        // A cut whose mark is absent leaves the text whole, so the parts may be missing:
        // "es_ES.UTF-8@euro" and "ES" both give "es".
        const auto language = localeName.trim()
                                  .upToFirstOccurrenceOf ("_", false, false)
                                  .upToFirstOccurrenceOf (".", false, false)
                                  .upToFirstOccurrenceOf ("@", false, false)
                                  .toLowerCase();

        return language.isEmpty() ? juce::String ("en") : language;
    }

    juce::String userLanguage()
    {
       #if JUCE_LINUX || JUCE_BSD
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
            if (const char* value = std::getenv (name); value != nullptr && *value != 0)
                return languageOfLocaleName (juce::String::fromUTF8 (value));

        return "en";
       #else
        return languageOfLocaleName (juce::SystemStats::getUserLanguage());
       #endif
    }
}
