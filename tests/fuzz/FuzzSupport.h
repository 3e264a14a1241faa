#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer targets run on one thread that acts as the message thread of a
// fully initialised framework, as a host's main thread would.
#define PELK_FUZZ_INITIALISE_FRAMEWORK                                   \
    extern "C" int LLVMFuzzerInitialize (int*, char***)                  \
    {                                                                    \
        /* never destroyed: libFuzzer leaves through exit() */           \
        static auto* framework = new juce::ScopedJuceInitialiser_GUI();  \
        juce::ignoreUnused (framework);                                  \
        return 0;                                                        \
    }

/** A property that must hold for every input: a failure is a crash report
    that names the property. */
#define PELK_FUZZ_CHECK(condition)                                                     \
    do                                                                                 \
    {                                                                                  \
        if (! (condition))                                                             \
        {                                                                              \
            std::fprintf (stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

/** Puts the input into the file, an empty input as an empty file (which
    File::replaceWithData would delete instead). */
inline bool writeFuzzInput (const juce::File& file, const uint8_t* data, size_t size)
{
    if (! file.getParentDirectory().createDirectory() || ! file.deleteFile())
        return false;

    juce::FileOutputStream out (file);
    return out.openedOk() && out.write (data, size);
}
