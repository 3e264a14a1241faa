#pragma once

#include <juce_core/juce_core.h>

/** The one way PELK reads a stored file (preset, theme, settings).

    Only a regular file is read (a link to one is followed), and only when it
    holds at most maxBytes: a FIFO, a device, a folder or a file that is too
    large is refused without reading it, and the open never blocks. A file that
    grows while it is read is refused too: at most maxBytes + 1 bytes are read.
*/
struct BoundedRead
{
    enum class Outcome
    {
        read,     // bytes holds the whole file
        missing,  // nothing of that name (or the path is empty)
        refused   // not a regular file, too large, or could not be read
    };

    Outcome outcome = Outcome::missing;
    juce::MemoryBlock bytes;
};

BoundedRead readBoundedFile (const juce::File& file, juce::int64 maxBytes);
