#include "engine/dsp/VectorKernels.h"

#include "engine/dsp/DetectorLanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// The vectors never cross a call between the two compilations, so the differing
// argument-passing conventions that GCC warns of never meet. (GCC issues the
// warning at the end of the file, so it stays off for the whole file.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace baseline
{
#define PELK_KERNEL_FMA 0
#include "engine/dsp/VectorKernelBody.h"
#include "engine/dsp/PeakKernelBody.h"
#undef PELK_KERNEL_FMA
}


const VectorKernels& baselineKernels() noexcept
{
    static const VectorKernels kernels { baseline::symmetricSum, baseline::tanhBlock, baseline::shapeBlock, baseline::shapeSteadyBlock,
                                          baseline::powerToDecibels, baseline::decibelsToGain,
                                          baseline::peakHalfSample, baseline::peakPhasePoints, baseline::peakStandard, baseline::peakTriples, "baseline" };
    return kernels;
}

namespace
{
    std::atomic<const VectorKernels*> preferred { nullptr };
}

void preferKernels (const VectorKernels* kernels) noexcept
{
    preferred.store (kernels);
}

const VectorKernels& bestKernels() noexcept
{
    if (auto* k = preferred.load())
        return *k;

    if (auto* k = avx512Kernels())
        return *k;

    if (auto* k = avx2Kernels())
        return *k;

    return baselineKernels();
}
