#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace render
{
    /** Lowest and highest sample rates the renderer takes. */
    inline constexpr double minSampleRate = 8000.0;
    inline constexpr double maxSampleRate = 768000.0;

    /** Reads the audio of a WAV (also RF64), AIFF/AIFC or FLAC file from front to back.

        The header's length fields are trusted only as far as the file bears them
        out: reading stops at the real end of the audio, whatever the header says.
        Opening checks the whole header (kind, encoding, channels, rate) and never
        allocates by a size read from the file. */
    class AudioInput
    {
    public:
        virtual ~AudioInput() = default;

        /** Opens a regular file and checks its header; on failure returns nullptr and
            sets `error` to a message that says what is wrong. */
        static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

        /** Reads up to `frames` frames into `dest` (one pointer per channel) as floats
            scaled to ±1. Returns the number read, fewer only at the end of the audio,
            or -1 on a read error or damaged data (see `error`). */
        virtual int read (float* const* dest, int frames) = 0;

        double sampleRate = 0.0;
        int channels = 0;
        juce::int64 claimedFrames = -1; // what the header claims; -1 when it does not say
        juce::int64 expectedFrames = 0; // best guess of the real length, for progress
        juce::String error;             // set when read() fails
        juce::String warning;           // set once the end is reached short of the claimed length

    protected:
        AudioInput() = default;
    };
}
