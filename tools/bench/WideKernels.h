#pragma once

// The two vector sets a benchmark compares, AVX2 and AVX-512, or a skip.

#include "engine/dsp/VectorKernels.h"

#include <benchmark/benchmark.h>

struct WideKernels
{
    const VectorKernels* avx2 = avx2Kernels();
    const VectorKernels* avx512 = avx512Kernels();

    /** Whether this CPU runs both; when not, the benchmark is marked skipped. */
    bool runOn (benchmark::State& state) const
    {
        if (avx2 != nullptr && avx512 != nullptr)
            return true;

        state.SkipWithError ("this CPU runs no AVX-512");
        return false;
    }
};
