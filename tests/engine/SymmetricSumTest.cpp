#include "engine/dsp/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The symmetric sum of each kernel set against the same sum written out one term at
// a time, in the order the kernels promise: every output to the bit, whatever the
// number of taps (the vector loops keep terms across taps), the filter's parity and
// the block length.

namespace
{
    std::vector<double> randomValues (size_t n, uint32_t seed)
    {
        std::vector<double> v (n);
        for (auto& x : v)
        {
            seed = seed * 1664525u + 1013904223u;
            x = (double) seed / 4294967296.0 - 0.5;
        }
        return v;
    }

    std::vector<double> termByTerm (const double* x, const std::vector<double>& taps, int m, int span, int n, bool fused)
    {
        std::vector<double> out ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            double a = 0.0;
            for (int j = 0; j <= m; ++j)
            {
                const double pair = x[i - span + j] + x[i - j];
                a = fused ? std::fma (taps[(size_t) j], pair, a) : taps[(size_t) j] * pair + a;
            }
            out[(size_t) i] = a;
        }

        return out;
    }
}

TEST (SymmetricSum, EveryOutputIsTheOrderedSumToTheBit)
{
    std::vector<std::pair<const VectorKernels*, bool>> sets { { &referenceKernels(), false }, { &baselineKernels(), false } };
    if (auto* avx2 = avx2Kernels())
        sets.push_back ({ avx2, true });
    if (auto* avx512 = avx512Kernels())
        sets.push_back ({ avx512, true });

    for (const auto& [kernels, fused] : sets)
        for (int m : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 17, 18, 35 })
            for (int n : { 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 512 })
                for (int span : { 2 * m + 1, 2 * m + 2 })
                {
                    const auto x = randomValues ((size_t) (span + n), (uint32_t) (m * 1000 + n));
                    const auto taps = randomValues ((size_t) m + 1, (uint32_t) m + 7);
                    std::vector<double> out ((size_t) n);

                    kernels->symmetricSum (x.data() + span, taps.data(), m, span, out.data(), n);
                    const auto expected = termByTerm (x.data() + span, taps, m, span, n, fused);

                    ASSERT_EQ (std::memcmp (out.data(), expected.data(), sizeof (double) * (size_t) n), 0)
                        << kernels->name << " m " << m << " span " << span << " n " << n;
                }
}
