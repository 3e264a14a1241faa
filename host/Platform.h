#pragma once

#include <juce_core/juce_core.h>

/** The few facts that PELK takes from the operating system: where the user's
    files go and which language the user reads.
*/
namespace platform
{
    /** The user's documents folder: presets and themes live below it. */
    juce::File userDocumentsFolder();

    /** The folder that holds the maker's settings folder (Brosvendaker/Pelk.settings).
        On Linux this is the home folder, where the framework's settings files go
        by default; on Windows the roaming application-data folder.
    */
    juce::File applicationDataFolder();

    /** ISO 639 language code of the user's locale, lower case ("es", "en", ...);
        "en" when it cannot be determined.
        On Linux it comes from the process's locale variables, the first of
        LC_ALL, LC_MESSAGES and LANG that is set and not empty.
    */
    juce::String userLanguage();

    /** The language code of a POSIX locale name such as "es_ES.UTF-8@euro";
        "en" for an empty name. Exposed for the tests.
    */
    juce::String languageOfLocaleName (const juce::String& localeName);
}
