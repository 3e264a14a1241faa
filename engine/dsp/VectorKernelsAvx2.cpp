/*
 * Compiles the shared kernel bodies for AVX2 with fused multiply-adds and hands the set out only
 * where both the build and the CPU support them; elsewhere the caller gets null.
 */
#include "engine/dsp/VectorKernels.h"

#if defined (__x86_64__) && defined (__GNUC__)
 #define PELK_HAS_AVX2_KERNELS 1
#else
 #define PELK_HAS_AVX2_KERNELS 0
#endif

#if PELK_HAS_AVX2_KERNELS
 #define PELK_KERNEL_TARGET "avx2,fma"
 #define PELK_KERNEL_NAMESPACE avx2
 #define PELK_KERNEL_FMA 1
 #include "engine/dsp/VectorKernelTarget.h"
#endif

const VectorKernels* avx2Kernels() noexcept
{
#if PELK_HAS_AVX2_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    // Entries follow the struct's field order; several share a signature, so the compiler would
    // accept two swapped ones.
    static const VectorKernels kernels { avx2::symmetricSum, avx2::tanhBlock, avx2::shapeBlock, avx2::shapeSteadyBlock,
                                          avx2::powerToDecibels, avx2::decibelsToGain,
                                          avx2::peakHalfSample, avx2::peakPhasePoints, avx2::peakStandard, avx2::peakTriples, "avx2" };
    return supported ? &kernels : nullptr;
#else
    return nullptr;
#endif
}
