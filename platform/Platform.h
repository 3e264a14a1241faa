#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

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

    /** Shows a folder in the desktop's file browser; does nothing when the
        folder does not exist. Returns at once (the browser runs on its own).
        On Linux `xdg-open` gets the path as one argument, without a shell, so
        no character in the path is read as shell syntax; elsewhere the
        framework's File::startAsProcess.
    */
    void openFolder (const juce::File& folder);

    using FolderOpener = std::function<void (const juce::File&)>;

    /** Replaces what openFolder() does (tests use it to see the call without
        starting a file browser); an empty function brings back the default.
        Returns the opener that was in use. Message thread.
    */
    FolderOpener setFolderOpener (FolderOpener opener);

    /** For the standalone application: a request to terminate (SIGTERM, as
        sent when a desktop session ends or by `kill`; SIGINT; SIGHUP) becomes
        the application's ordinary quit, which saves what a quit from the
        window saves. The returned timer watches for it on the message thread
        while it lives; a second signal ends the process at once. Nothing on
        Windows. Message thread.
    */
    std::unique_ptr<juce::Timer> quitOnTerminationRequest();
}
