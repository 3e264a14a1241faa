/*
 * Lists named render setups that the golden test runs one by one through a fresh processor,
 * comparing the output with stored values.
 */
#pragma once

// The settings the golden files are rendered at; the loudness-cost test measures at the
// same settings.

#include <utility>
#include <vector>

namespace golden
{
    struct GoldenCase
    {
        // Also the stored file's base name: a renamed case no longer finds its values.
        const char* name;
        double rate;
        int channels;
        // Parameter ids and values, set in this order before prepareToPlay; those not listed stay
        // at their defaults.
        std::vector<std::pair<const char*, float>> settings;
    };

    inline std::vector<GoldenCase> cases()
    {
        return {
            { "x1-push12", 48000.0, 2, { { "calidad", 0.0f }, { "empuje", 12.0f } } },
            { "x4-push18-clip", 44100.0, 2, { { "calidad", 2.0f }, { "empuje", 18.0f }, { "clip0", 1.0f }, { "curva", 30.0f } } },
            { "x16-mono-gains", 96000.0, 1, { { "calidad", 4.0f }, { "empuje", 6.0f }, { "entrada", 3.0f }, { "salida", -2.0f }, { "techo", -1.5f } } },
            { "x2-delta", 48000.0, 2, { { "calidad", 1.0f }, { "empuje", 9.0f }, { "delta", 1.0f }, { "efecto", 80.0f }, { "curva", -40.0f } } },
        };
    }
}
