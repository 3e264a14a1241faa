#include "engine/dsp/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The AVX-512 set fuses the same steps as the AVX2 set, in the same order for every
// sample, so the two give the same bits: the rendered files do not depend on which
// of them a machine runs. Every block length up to past two vectors, so that the
// padded tails of either width meet the other's full vectors.

namespace
{
    std::vector<double> spreadValues (size_t n, uint32_t seed, double scale)
    {
        std::vector<double> v (n);
        for (auto& x : v)
        {
            seed = seed * 1664525u + 1013904223u;
            x = ((double) seed / 4294967296.0 - 0.5) * scale;
        }
        return v;
    }

    bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (double) * a.size()) == 0;
    }
}

TEST (KernelSetAgreement, Avx512GivesTheBitsOfAvx2)
{
    const auto* avx2 = avx2Kernels();
    const auto* avx512 = avx512Kernels();

    if (avx2 == nullptr || avx512 == nullptr)
        GTEST_SKIP() << "this CPU runs no AVX-512";

    for (int n = 1; n <= 40; ++n)
    {
        // Lanes on both sides of tanh's switch between its forms, and non-finite ones.
        auto x = spreadValues ((size_t) n, (uint32_t) n, 8.0);
        if (n > 5)
        {
            x[1] = 0.3;
            x[3] = std::numeric_limits<double>::quiet_NaN();
            x[4] = -std::numeric_limits<double>::infinity();
        }

        const auto positive = spreadValues ((size_t) n, (uint32_t) n + 100, 2.0);
        std::vector<double> power ((size_t) n), decibels ((size_t) n);
        for (size_t k = 0; k < (size_t) n; ++k)
        {
            power[k] = std::pow (10.0, -22.0 + 24.0 * std::abs (positive[k]));
            decibels[k] = positive[k] * 3000.0;
        }

        const auto drive = spreadValues ((size_t) n, (uint32_t) n + 200, 4.0);
        auto amount = spreadValues ((size_t) n, (uint32_t) n + 300, 2.0);
        auto hardness = spreadValues ((size_t) n, (uint32_t) n + 400, 3.0);
        auto clip = spreadValues ((size_t) n, (uint32_t) n + 500, 2.0);
        std::vector<double> scale ((size_t) n);
        for (size_t k = 0; k < (size_t) n; ++k)
        {
            amount[k] = k % 5 == 0 ? 0.0 : std::abs (amount[k]);
            hardness[k] = 0.5 + std::abs (hardness[k]);
            clip[k] = k % 3 == 0 ? 0.0 : std::abs (clip[k]);
            scale[k] = amount[k] / hardness[k];
        }

        const auto run = [&] (const VectorKernels& k)
        {
            std::vector<std::vector<double>> results;
            std::vector<double> out ((size_t) n);

            k.tanhBlock (x.data(), out.data(), n);
            results.push_back (out);
            k.powerToDecibels (power.data(), out.data(), n);
            results.push_back (out);
            k.decibelsToGain (decibels.data(), out.data(), n);
            results.push_back (out);

            auto shaped = x;
            k.shapeBlock (shaped.data(), drive.data(), amount.data(), hardness.data(), scale.data(), clip.data(), n);
            results.push_back (shaped);

            for (double steadyClip : { 0.0, 0.4 })
                for (double steadyAmount : { 0.0, 0.7 })
                {
                    shaped = x;
                    k.shapeSteadyBlock (shaped.data(), 2.5, steadyAmount, 1.3, steadyAmount / 1.3, steadyClip, n);
                    results.push_back (shaped);
                }

            return results;
        };

        const auto expected = run (*avx2);
        const auto actual = run (*avx512);

        for (size_t r = 0; r < expected.size(); ++r)
            ASSERT_TRUE (sameBits (actual[r], expected[r])) << "result " << r << " n " << n;
    }
}
