#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

/** Loud stereo material for the benchmarks, the same on every run: a tone with
    noise, added on the left and taken away on the right, computed in the
    sample type the benchmark feeds. */
template <typename Sample>
juce::AudioBuffer<Sample> loudMaterial (int numSamples)
{
    juce::AudioBuffer<Sample> audio (2, numSamples);
    uint32_t seed = 1;

    for (int i = 0; i < numSamples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const Sample noise = (Sample) seed / (Sample) 4294967296.0 - (Sample) 0.5;
        const Sample tone = (Sample) 0.5 * std::sin ((Sample) i * (Sample) 0.0072);
        audio.setSample (0, i, tone + (Sample) 0.4 * noise);
        audio.setSample (1, i, tone - (Sample) 0.4 * noise);
    }

    return audio;
}
