#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
    /** How replaceFile() treats the file it replaces. */
    struct FileReplace
    {
        /** The new file first takes the permission bits of the file it replaces, when
            there is one (POSIX). */
        bool keepPermissions = false;

        /** Tries this many times, a tenth of a second apart, before giving up: on
            Windows another program (a virus scanner, a sync client) may hold the
            target open for a moment. */
        int attempts = 1;
    };

    /** Puts `replacement`, a finished file in target's folder, in target's place in
        one step, so that whoever opens target finds the old file or the new one and
        never part of either: rename() on POSIX systems (a link at target is replaced
        by the file), the system's replace on Windows. When it fails nothing has
        moved: target is as it was, replacement still where it was (its owner removes
        it), and the reason is returned. Nothing is returned on success. */
    std::optional<juce::String> replaceFile (const juce::File& replacement, const juce::File& target, FileReplace how = {});
}
