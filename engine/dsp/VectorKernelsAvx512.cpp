#include "engine/dsp/VectorKernels.h"

#include "engine/dsp/DetectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__x86_64__) && defined (__GNUC__)
 #define PELK_HAS_AVX512_KERNELS 1
 #include <immintrin.h>
#else
 #define PELK_HAS_AVX512_KERNELS 0
#endif

#if PELK_HAS_AVX512_KERNELS
// Everything from here on is compiled for AVX-512 (F, DQ, VL) with FMA; it only runs
// after the check in avx512Kernels().
#if defined (__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx512f,avx512dq,avx512vl,avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx512f,avx512dq,avx512vl,avx2,fma")
#endif

// The vectors never cross a call between the compilations, so the differing
// argument-passing conventions that GCC warns of never meet. (GCC issues the
// warning at the end of the file, so it stays off for the whole file.)
#if ! defined (__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace avx512
{
// Eight doubles a vector, fused as in the AVX2 set and in the same order per sample,
// so the two give the same bits.
#define PELK_KERNEL_FMA 1
#define PELK_KERNEL_LANES 8
#include "engine/dsp/VectorKernelBody.h"
#include "engine/dsp/PeakKernelBody.h"
#undef PELK_KERNEL_LANES
#undef PELK_KERNEL_FMA
}


#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif
#endif

const VectorKernels* avx512Kernels() noexcept
{
#if PELK_HAS_AVX512_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                                  && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx2")
                                  && __builtin_cpu_supports ("fma");
    static const VectorKernels kernels { avx512::symmetricSum, avx512::tanhBlock, avx512::shapeBlock, avx512::shapeSteadyBlock,
                                          avx512::powerToDecibels, avx512::decibelsToGain,
                                          avx512::peakHalfSample, avx512::peakPhasePoints, avx512::peakStandard, avx512::peakTriples, "avx512" };
    return supported ? &kernels : nullptr;
#else
    return nullptr;
#endif
}
