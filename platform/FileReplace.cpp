/*
 * Moves a finished file over a target path, retrying up to a given number of attempts, and reports
 * failure as text and success as an empty optional.
 */
#include "platform/FileReplace.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <cerrno>
 #include <cstdio>
 #include <cstring>
#endif

namespace platform
{
    std::optional<juce::String> replaceFile (const juce::File& replacement, const juce::File& target, FileReplace how)
    {
        const auto to = target.getFullPathName();

       #if JUCE_WINDOWS
        for (int attempt = 1;; ++attempt)
        {
            if (replacement.replaceFileIn (target))
                return std::nullopt;

            // With attempts at 3 there are three tries and two pauses; 0 or less still gives one
            // try.
            if (attempt >= how.attempts)
                return "cannot move the result into " + to;

            juce::Thread::sleep (100);
        }
       #else
        const auto from = replacement.getFullPathName();

        // The mode is set before the rename, so the target never appears with other permissions. A
        // target that cannot be examined, such as a missing one, skips this step.
        if (struct stat st {}; how.keepPermissions && ::stat (to.toRawUTF8(), &st) == 0
                                 && ::chmod (from.toRawUTF8(), st.st_mode & 07777) != 0)
            return "cannot give the result the permissions of " + to + ": " + juce::String (std::strerror (errno));

        for (int attempt = 1;; ++attempt)
        {
            if (std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0)
                return std::nullopt;

            // Saved at once, before a later call can change errno.
            const auto reason = juce::String (std::strerror (errno));

            if (attempt >= how.attempts)
                return "cannot move the result into " + to + ": " + reason;

            juce::Thread::sleep (100);
        }
       #endif
    }
}
