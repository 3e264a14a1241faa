/*
 * Computes each kernel with plain loops over single samples or terms. The curve forms go through
 * curveTransfer() and ignore the precomputed tanhScale. The detector forms collect partial sums in
 * small arrays before folding them, because single-precision addition depends on its order and the
 * grouping is part of the result. Nothing is kept between calls, so the caller supplies all past
 * samples.
 */
#include "engine/dsp/VectorKernels.h"

#include "engine/dsp/CurveShaper.h"

#include <algorithm>
#include <cmath>

namespace reference
{
    void symmetricSum (const double* x, const double* taps, int m, int span, double* out, int n) noexcept
    {
        // With m = 1 and span = 4, out[i] is taps[0] * (x[i - 4] + x[i]) + taps[1] * (x[i - 3] +
        // x[i - 1]); the centre, x[i - 2], is left out.
        for (int i = 0; i < n; ++i)
        {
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

            // With y = 1.5 and clip = 0.5 the result is 1.25. An infinite y becomes NaN here (inf
            // - inf) and a NaN passes through min and max, so the finite test has to come last.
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
        // The two branches meet at 1e-20, whose level is -200 dB; zero, negative and NaN inputs
        // fail the comparison and take the floor as well.
        for (int i = 0; i < n; ++i)
            out[i] = in[i] > 1.0e-20 ? 10.0 * std::log10 (in[i]) : -200.0;
    }

    void decibelsToGain (const double* in, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::pow (10.0, in[i] / 20.0);
    }

    // The newest sample is read from w[127], not from the unnamed argument, so the window must
    // already hold it.
    float peakHalfSample (const float* coefs, const float* w, float) noexcept
    {
        float partial[16] = {};

        for (int k = 0; k < 128; ++k)
            partial[k % 16] += coefs[k] * w[k];

        float s[4];

        for (int l = 0; l < 4; ++l)
            s[l] = (partial[l] + partial[4 + l]) + (partial[8 + l] + partial[12 + l]);

        return (s[0] + s[1]) + (s[2] + s[3]);
    }

    float dotOfFour (const float* a, const float* b, int length) noexcept
    {
        float s[4] = {};

        for (int j = 0; j < length; ++j)
            s[j % 4] += a[j] * b[j];

        return (s[0] + s[2]) + (s[1] + s[3]);
    }

    void peakPhasePoints (const float* coefs, const float* history, float, float* points) noexcept
    {
        for (int p = 0; p < 3; ++p)
            points[p] = dotOfFour (coefs + 16 * p, history, 16);
    }

    float peakStandard (const float* coefs, const float* x, int factor) noexcept
    {
        // Factor 2 gives one row of 24 coefficients, factor 4 three rows of 12.
        const int length = 48 / factor;
        float largest = 0.0f;

        for (int p = 1; p < factor; ++p)
            largest = std::max (largest, std::abs (dotOfFour (coefs + (p - 1) * length, x, length)));

        return largest;
    }

    float larger (float a, float b) noexcept
    {
        return a > b ? a : b;
    }

    float peakTriples (float v0, float v1, float v2, float v3, float v4, float v5) noexcept
    {
        const float v[] = { v0, v1, v2, v3, v4, v5 };
        float m[4];

        for (int i = 0; i < 4; ++i)
        {
            const auto first = v[i], middle = v[i + 1], last = v[i + 2];
            const bool middleIsLargest = std::abs (middle) >= std::abs (first) && std::abs (middle) >= std::abs (last);
            const auto e = (first - 2.0f * middle) + last;
            const auto d = last - first;
            // For 0, 1, 0.5: e = -1.5, d = 0.5 and the vertex is |1 + 0.25 / 12|, about 1.0208.
            // When e is 0 the division gives inf or NaN, which the selection below discards.
            const auto vertex = std::abs (middle - (d * d) / (8.0f * e));
            m[i] = larger (middleIsLargest && e != 0.0f ? vertex : 0.0f, std::abs (last));
        }

        return larger (larger (m[0], m[2]), larger (m[1], m[3]));
    }
}

const VectorKernels& referenceKernels() noexcept
{
    static const VectorKernels kernels { reference::symmetricSum, reference::tanhBlock, reference::shapeBlock, reference::shapeSteadyBlock,
                                         reference::powerToDecibels, reference::decibelsToGain,
                                         reference::peakHalfSample, reference::peakPhasePoints, reference::peakStandard, reference::peakTriples,
                                         "reference" };
    return kernels;
}
