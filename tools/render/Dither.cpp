/*
 * Scales each float to integer steps, adds error feedback and noise as the mode asks, rounds,
 * clamps and shifts, using the scale, shift and channel states that prepare must set first.
 */
#include "tools/render/Dither.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr std::array<double, 3> shapingFilter { 1.623, -0.982, 0.109 };
}

void Dither::prepare (int bits, Mode newMode, int numChannels)
{
    mode = newMode;
    scale = std::ldexp (1.0, bits - 1);
    shift = 32 - bits;
    channels.assign ((size_t) std::max (0, numChannels), {});

    // The + 1 keeps channel 0's seed from being zero, a state xorshift can never leave.
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c].random = 0x9e3779b97f4a7c15ull * (c + 1);
}

double Dither::uniform (Channel& c) noexcept
{
    // xorshift64*: plenty for dither, and the same sequence on every system.
    c.random ^= c.random >> 12;
    c.random ^= c.random << 25;
    c.random ^= c.random >> 27;
    // The top 53 bits give a double in [0, 1), moved to [-0.5, 0.5).
    return (double) ((c.random * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53 - 0.5;
}

void Dither::process (int ch, float* x, int* out, int n) noexcept
{
    auto& c = channels[(size_t) ch];

    for (int i = 0; i < n; ++i)
    {
        double v = (double) x[i] * scale;

        if (mode == Mode::shaped)
            v -= shapingFilter[0] * c.errors[0] + shapingFilter[1] * c.errors[1] + shapingFilter[2] * c.errors[2];

        const double d = mode == Mode::none ? 0.0 : uniform (c) + uniform (c);
        const double q = std::clamp (std::round (v + d), -scale, scale - 1.0);

        if (mode == Mode::shaped)
        {
            c.errors[2] = c.errors[1];
            c.errors[1] = c.errors[0];
            c.errors[0] = q - v;
        }

        // Shifted as unsigned, which is well defined for negative samples: at 16 bits, -1 becomes
        // 0xffff0000.
        out[i] = (int) ((uint32_t) (int32_t) q << shift);
        x[i] = (float) (q / scale);
    }
}
