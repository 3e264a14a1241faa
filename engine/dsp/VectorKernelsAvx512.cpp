#include "engine/dsp/VectorKernels.h"

#if defined (__x86_64__) && defined (__GNUC__)
 #define PELK_HAS_AVX512_KERNELS 1
#else
 #define PELK_HAS_AVX512_KERNELS 0
#endif

#if PELK_HAS_AVX512_KERNELS
// Eight doubles a vector on AVX-512 (F, DQ, VL), fused as in the AVX2 set and in the
// same order for every sample, so the two give the same bits.
 #define PELK_KERNEL_TARGET "avx512f,avx512dq,avx512vl,avx2,fma"
 #define PELK_KERNEL_NAMESPACE avx512
 #define PELK_KERNEL_FMA 1
 #define PELK_KERNEL_LANES 8
 #include "engine/dsp/VectorKernelTarget.h"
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
