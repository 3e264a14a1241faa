#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The settings file that the framework's standalone wrapper keeps for the
    standalone application (`~/.config/PELK.settings` on Linux: the audio device
    set-up and the plug-in's state). The wrapper reads it with the framework's
    own XML parser as it starts, before any of PELK's code runs; that parser
    spins on some values and overflows its stack on deep nesting, and the
    writer that turns a value stored as an element back into text reads
    through a null pointer on some shapes of mixed text and elements. The
    application's entry point checks the file first, as PELK's other stored
    files are checked, and sets aside a file that fails. */
namespace framework_settings
{
    /** Where the wrapper keeps the file for an application of this name. */
    juce::File fileFor (const juce::String& applicationName);

    /** True when the file is missing, or is a regular file of at most 1 MiB in
        PELK's plain XML form (persistence/XmlReading.h) whose every value that
        the wrapper reads as XML (any value holding a '<') is in that form too,
        and whose every value stored as an element, or holding one, the
        framework can write on one line (frameworkWritesOnOneLine). */
    bool isSafeToRead (const juce::File& file);

    /** Moves an unsafe file aside as "<name>.unreadable" (or "-2", "-3" ...),
        so that the wrapper starts from its defaults; says so on stderr.
        Returns where it went, or nothing when the file was left as it is. */
    std::optional<juce::File> setAsideIfUnsafe (const juce::File& file);
}
