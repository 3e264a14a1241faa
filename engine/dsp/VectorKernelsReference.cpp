/*
 * Runs the filter sum, the curve and the level conversions one sample at a time in scalar
 * arithmetic, and hands them out as a VectorKernels table. The functions share no state, and
 * callers reach them through the table's pointers. Results come from the C library and
 * curveTransfer(), so their last bits can differ from the vector sets'.
 */
#include "engine/dsp/VectorKernels.h"

#include "engine/dsp/CurveShaper.h"

#include <algorithm>
#include <cmath>

namespace reference
{
    void symmetricSum (const double* x, const double* taps, int m, int span, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            // With m = 1 and span = 3 the sum is taps[0] * (x[i - 3] + x[i]) + taps[1] * (x[i - 2]
            // + x[i - 1]). Later outputs read x[i] again as history, so out must not overlay x.
            double a = 0.0;

            for (int j = 0; j <= m; ++j)
                a += taps[j] * (x[i - span + j] + x[i - j]);

            out[i] = a;
        }
    }

    void tanhBlock (const double* in, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::tanh (in[i]);
    }

    void shapeBlock (double* x, const double* drive, const double* amount, const double* hardness,
                     const double*, const double* clip, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            auto y = curveTransfer (drive[i] * x[i], amount[i], hardness[i]);

            // With y = 1.5 and clip = 0.5 this gives 1.25. An infinite y becomes inf - inf, a NaN,
            // and so ends as 0 below, not as 1.
            if (clip[i] > 0.0)
                y += (std::min (std::max (y, -1.0), 1.0) - y) * clip[i];

            x[i] = std::isfinite (y) ? y : 0.0;
        }
    }

    void shapeSteadyBlock (double* x, double drive, double amount, double hardness, double, double clip, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            auto y = curveTransfer (drive * x[i], amount, hardness);

            if (clip > 0.0)
                y += (std::min (std::max (y, -1.0), 1.0) - y) * clip;

            x[i] = std::isfinite (y) ? y : 0.0;
        }
    }

    void powerToDecibels (const double* in, double* out, int n) noexcept
    {
        // Zero, negative and NaN inputs fail the comparison and get -200, the value the formula
        // itself reaches at 1e-20.
        for (int i = 0; i < n; ++i)
            out[i] = in[i] > 1.0e-20 ? 10.0 * std::log10 (in[i]) : -200.0;
    }

    void decibelsToGain (const double* in, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::pow (10.0, in[i] / 20.0);
    }
}

const VectorKernels& referenceKernels() noexcept
{
    static const VectorKernels kernels { reference::symmetricSum, reference::tanhBlock, reference::shapeBlock, reference::shapeSteadyBlock,
                                         reference::powerToDecibels, reference::decibelsToGain, "reference" };
    return kernels;
}
