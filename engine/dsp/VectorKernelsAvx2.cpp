#include "engine/dsp/VectorKernels.h"

#include "engine/dsp/DetectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__x86_64__) && defined (__GNUC__)
 #define PELK_HAS_AVX2_KERNELS 1
#else
 #define PELK_HAS_AVX2_KERNELS 0
#endif

#if PELK_HAS_AVX2_KERNELS
// Everything from here on is compiled for AVX2 with FMA; it only runs after the
// check in avx2Kernels().
#if defined (__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma")
#endif

// The vectors never cross a call between the two compilations, so the differing
// argument-passing conventions that GCC warns of never meet. (GCC issues the
// warning at the end of the file, so it stays off for the whole file.)
#if ! defined (__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace avx2
{
#define PELK_KERNEL_FMA 1
#include "engine/dsp/VectorKernelBody.h"
#include "engine/dsp/PeakKernelBody.h"
#undef PELK_KERNEL_FMA
}


#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif
#endif

const VectorKernels* avx2Kernels() noexcept
{
#if PELK_HAS_AVX2_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    static const VectorKernels kernels { avx2::symmetricSum, avx2::tanhBlock, avx2::shapeBlock, avx2::shapeSteadyBlock,
                                          avx2::powerToDecibels, avx2::decibelsToGain,
                                          avx2::peakHalfSample, avx2::peakPhasePoints, avx2::peakStandard, avx2::peakTriples, "avx2" };
    return supported ? &kernels : nullptr;
#else
    return nullptr;
#endif
}
