#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

/** A parameter's current raw value in its own units, as the views read it while
    they paint: a missing parameter or a non-finite value (a host writing NaN)
    reads as the parameter's default, the same rule the audio thread follows. */
inline float parameterValue (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* parameter = state.getParameter (id);
    const auto* raw = state.getRawParameterValue (id);

    if (parameter == nullptr || raw == nullptr)
        return 0.0f;

    const float value = raw->load();
    return std::isfinite (value) ? value : parameter->convertFrom0to1 (parameter->getDefaultValue());
}
