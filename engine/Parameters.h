#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameter identifiers, names and the host-facing layout.

    The order of `ids` is the order everywhere: host, state blob, presets.
*/
namespace ParamIDs
{
    inline constexpr const char* empuje = "empuje";
    inline constexpr const char* techo = "techo";
    inline constexpr const char* entrada = "entrada";
    inline constexpr const char* efecto = "efecto";
    inline constexpr const char* curva = "curva";
    inline constexpr const char* clip0 = "clip0";
    inline constexpr const char* salida = "salida";
    inline constexpr const char* calidad = "calidad";
    inline constexpr const char* delta = "delta";
    inline constexpr const char* bypass = "bypass";

    inline constexpr int count = 10;
    inline constexpr const char* all[count] = { empuje, techo, entrada, efecto, curva, clip0, salida, calidad, delta, bypass };

    /** Index of each parameter in `all`, used to address the raw-value table. */
    enum Index
    {
        iEmpuje,
        iTecho,
        iEntrada,
        iEfecto,
        iCurva,
        iClip0,
        iSalida,
        iCalidad,
        iDelta,
        iBypass
    };
}

/** Quality choices: oversampling factor 2^index. */
inline constexpr int numQualities = 5;

/** Builds the ten parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
