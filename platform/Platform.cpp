/*
 * Answers questions about the user's folders and language, opens folders in the desktop's file
 * browser, and turns termination signals into an ordinary quit, with the system differences
 * settled at compile time. Opening a folder goes through a replaceable function held in one static
 * object, and falls back to the system's way when that is empty. The signal path has two halves
 * that share a flag: a handler that sets it and a timer that polls it.
 */
#include "platform/Platform.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/wait.h>
 #include <unistd.h>
#endif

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
        // Each cut leaves the text whole when its separator is missing, so "ca@valencia" passes
        // the first two and becomes "ca" at the third. The result is not checked against known
        // languages: "C.UTF-8" gives "c".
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
        // The order follows the precedence of the locale variables: LC_ALL overrides the other
        // two, and LANG is the last resort. A variable set to nothing counts as unset.
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
            if (const char* value = std::getenv (name); value != nullptr && *value != 0)
                return languageOfLocaleName (juce::String::fromUTF8 (value));

        return "en";
       #else
        return languageOfLocaleName (juce::SystemStats::getUserLanguage());
       #endif
    }

    //==============================================================================
    namespace
    {
       #if JUCE_LINUX || JUCE_BSD
        // xdg-open in a grandchild: the child exits at once and is reaped here,
        // so the host keeps no zombie; the grandchild belongs to init.
        void openWithXdgOpen (const juce::File& folder)
        {
            // Everything that allocates is done before the fork: in the child of a process with
            // several threads, another thread's lock on the allocator would never be released.
            const std::string path = folder.getFullPathName().toStdString();
            char program[] = "xdg-open";
            char* const argv[] = { program, const_cast<char*> (path.c_str()), nullptr };

            const pid_t child = ::fork();

            // The child and grandchild leave through _exit, which runs none of the host's exit
            // handlers and flushes none of its copied buffers.
            if (child == 0)
            {
                ::setsid();

                if (::fork() == 0)
                {
                    ::execvp (argv[0], argv);
                    ::_exit (127);
                }

                ::_exit (0);
            }

            // The wait is short, as the child exits right after its own fork. A signal can
            // interrupt it, and giving up then would leave the child unreaped. When the first fork
            // fails, nothing is opened.
            if (child > 0)
                while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR) {}
        }
       #endif

        void openWithSystem (const juce::File& folder)
        {
            // Keeps a path that names a file from being opened in whatever application handles it.
            if (! folder.isDirectory())
                return;

           #if JUCE_LINUX || JUCE_BSD
            openWithXdgOpen (folder);
           #else
            folder.startAsProcess();
           #endif
        }

        // Returned by reference, so that setFolderOpener can exchange the stored function in
        // place. Being local, it is constructed at first use, whatever the order of static
        // initialisation.
        FolderOpener& folderOpener()
        {
            static FolderOpener opener;
            return opener;
        }
    }

    void openFolder (const juce::File& folder)
    {
        // A replaced opener gets the folder as it is, without the isDirectory test that
        // openWithSystem makes.
        if (const auto& opener = folderOpener())
            opener (folder);
        else
            openWithSystem (folder);
    }

    FolderOpener setFolderOpener (FolderOpener opener)
    {
        return std::exchange (folderOpener(), std::move (opener));
    }

//==============================================================================
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
    // This type can be written whole from a signal handler, and volatile makes each poll read it
    // afresh. Nothing sets it back to 0.
    volatile std::sig_atomic_t terminationRequested = 0;

    void noteTerminationRequest (int)
    {
        terminationRequested = 1;
    }

    /** Polls the flag the signal handler sets: a handler may do nothing but
        that, so the quit itself starts on the message thread. */
    struct TerminationWatch final : juce::Timer
    {
        void timerCallback() override
        {
            if (terminationRequested == 0)
                return;

            // The flag stays set, so without this the quit would be requested again at each tick.
            stopTimer();

            // systemRequestedQuit leaves it to the application how to close. Without an
            // application object the request is dropped.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
}

std::unique_ptr<juce::Timer> quitOnTerminationRequest()
{
    struct sigaction action {};
    action.sa_handler = noteTerminationRequest;
    action.sa_flags = (int) SA_RESETHAND; // a second signal takes the default action
    sigemptyset (&action.sa_mask);

    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        sigaction (signalNumber, &action, nullptr);

    auto watch = std::make_unique<TerminationWatch>();
    // A signal is noticed after about 50 ms, once the message thread is free. The caller must keep
    // the timer: destroying it ends the polling but leaves the handlers installed, so a first
    // signal would then only set the flag.
    watch->startTimer (50);
    return watch;
}
#else
std::unique_ptr<juce::Timer> quitOnTerminationRequest()
{
    return nullptr;
}
#endif
}
