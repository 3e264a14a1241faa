#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace render
{
    /** A short synthetic mix (drums, bass, chords) to make a demo with. */
    juce::AudioBuffer<float> makeDemoMix (double seconds, double rate);

    /** Writes makeDemoMix() at 44.1 kHz as a 24-bit WAV file, by writeOutputFile(). */
    std::optional<juce::String> writeDemoMix (const juce::File& file, double seconds);
}
