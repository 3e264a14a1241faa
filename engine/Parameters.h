#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameter identifiers, their order and the host-facing layout. */
namespace ParamIDs
{
    /** Each parameter's place in host order, which is the order everywhere:
        host, state blob, presets, the raw-value table. */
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
        iBypass,
        numIndices
    };

    inline constexpr int count = numIndices;

    /** The IDs, indexed by Index: the one table the names below and every list
        of parameters are read from. */
    inline constexpr const char* all[] = { "empuje", "techo", "entrada", "efecto", "curva",
                                           "clip0", "salida", "calidad", "delta", "bypass" };

    inline constexpr const char* empuje = all[iEmpuje];
    inline constexpr const char* techo = all[iTecho];
    inline constexpr const char* entrada = all[iEntrada];
    inline constexpr const char* efecto = all[iEfecto];
    inline constexpr const char* curva = all[iCurva];
    inline constexpr const char* clip0 = all[iClip0];
    inline constexpr const char* salida = all[iSalida];
    inline constexpr const char* calidad = all[iCalidad];
    inline constexpr const char* delta = all[iDelta];
    inline constexpr const char* bypass = all[iBypass];

    constexpr bool sameText (const char* a, const char* b)
    {
        while (*a != 0 && *a == *b)
            ++a, ++b;

        return *a == *b;
    }

    constexpr bool everyIdNamedOnce()
    {
        for (int i = 0; i < count; ++i)
        {
            if (all[i][0] == 0)
                return false;

            for (int j = i + 1; j < count; ++j)
                if (sameText (all[i], all[j]))
                    return false;
        }

        return true;
    }

    static_assert (sizeof (all) / sizeof (all[0]) == count, "one ID for each index");
    static_assert (everyIdNamedOnce(), "IDs are distinct and not empty");
}

/** Quality choices: oversampling factor 2^index. */
inline constexpr int numQualities = 5;

/** Builds the ten parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
