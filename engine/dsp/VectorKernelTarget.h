// One kernel set's compilation, for the instruction set and width its source names
// before including this file (once, at file scope):
//
//   PELK_KERNEL_TARGET     the target string, e.g. "avx2,fma"
//   PELK_KERNEL_NAMESPACE  the namespace the set's functions go in
//   PELK_KERNEL_FMA        1 for fused multiply-adds where the bodies ask for them
//   PELK_KERNEL_LANES      doubles a vector (VectorKernelBody.h)
//
// The set's functions only run after its source's check of the CPU.

#include "engine/dsp/DetectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define PELK_KERNEL_PRAGMA(text) _Pragma (#text)

#if defined (__clang__)
 #define PELK_KERNEL_TARGET_PUSH(isa) PELK_KERNEL_PRAGMA (clang attribute push (__attribute__ ((target (isa))), apply_to = function))
 PELK_KERNEL_TARGET_PUSH (PELK_KERNEL_TARGET)
#else
 #pragma GCC push_options
 #define PELK_KERNEL_TARGET_PUSH(isa) PELK_KERNEL_PRAGMA (GCC target (isa))
 PELK_KERNEL_TARGET_PUSH (PELK_KERNEL_TARGET)
#endif

// The vectors never cross a call between the compilations, so the differing
// argument-passing conventions that GCC warns of never meet. (GCC issues the
// warning at the end of the file, so it stays off for the whole file.)
#if ! defined (__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace PELK_KERNEL_NAMESPACE
{
#include "engine/dsp/VectorKernelBody.h"
#include "engine/dsp/PeakKernelBody.h"
}

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#undef PELK_KERNEL_TARGET_PUSH
#undef PELK_KERNEL_PRAGMA
