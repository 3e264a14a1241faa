#pragma once

/** The inner loops that carry the oversampled section, compiled three times: for
    baseline x86-64 (SSE2), for AVX2 with FMA and for AVX-512 with FMA (eight doubles
    a vector). A set is chosen once, when a section is built; nothing looks at the CPU
    while audio runs. The AVX2 and AVX-512 sets fuse the same steps in the same order
    for every sample, so they give the same bits.
*/
struct VectorKernels
{
    /** out[i] = sum over j = 0..m of taps[j] * (x[i - span + j] + x[i - j]), for
        i = 0..n-1: the pairs of a symmetric filter, span = 2m + 1 for one of even
        length, 2m + 2 for one of odd length (its centre tap left to the caller).
        x must be readable from x[-span]. The terms are added in the order of j,
        starting from 0. */
    void (*symmetricSum) (const double* x, const double* taps, int m, int span, double* out, int n);

    /** out[i] = tanh (in[i]) to within a few units in the last place; odd, so -0
        stays -0; NaN passes through; +-inf give +-1. in and out may be the same. */
    void (*tanhBlock) (const double* in, double* out, int n);

    /** The curve stage over one channel, in place, with per-sample settings:
        t = drive * x, y = curveTransfer (t, amount, hardness), then the clip blended
        in by clip, and non-finite results written as 0. tanhScale holds
        amount / hardness, which the vector sets use in place of dividing. */
    void (*shapeBlock) (double* x, const double* drive, const double* amount, const double* hardness,
                        const double* tanhScale, const double* clip, int n);

    /** shapeBlock() with the same settings for every sample, as between ramps; the
        same results as shapeBlock() given runs of those values. */
    void (*shapeSteadyBlock) (double* x, double drive, double amount, double hardness, double tanhScale,
                              double clip, int n);

    /** out[i] = 10 log10 (in[i]) for in[i] > 1e-20, else -200 (a mean square as a
        level in dB). in and out may be the same. */
    void (*powerToDecibels) (const double* in, double* out, int n);

    /** out[i] = 10^(in[i] / 20) for |in[i]| up to 6000 dB. in and out may be the same. */
    void (*decibelsToGain) (const double* in, double* out, int n);

    // The true-peak detector's one-output forms, in single precision. Each set adds the
    // terms in the same order (given with each), so all of them give the same values
    // to the bit; none is contracted into fused multiply-adds.

    /** The 128-tap dot product of coefs with the window at w, newest being w[127]
        (handed over in a register): sixteen partial sums, term m in sum m % 16, folded
        as s[l] = (p[l] + p[4 + l]) + (p[8 + l] + p[12 + l]), then (s0 + s1) + (s2 + s3). */
    float (*peakHalfSample) (const float* coefs, const float* w, float newest);

    /** points[p] for p = 0..2: the 16-tap dot product of row p (coefs + 16 p) with
        history, newest being history[15]: four partial sums, term j in sum j % 4, then
        (s0 + s2) + (s1 + s3). */
    void (*peakPhasePoints) (const float* coefs, const float* history, float newest, float* points);

    /** The largest magnitude, from 0 up, of the factor - 1 dot products of the rows of
        48 / factor coefficients at coefs with x (factor 2 or 4), each summed as in
        peakPhasePoints(). */
    float (*peakStandard) (const float* coefs, const float* x, int factor);

    /** The peak tracker over the four triples (v0, v1, v2) .. (v3, v4, v5): for each, the
        vertex of the parabola through it when its middle is the largest in magnitude
        and its curvature (first - 2 middle) + last is not zero, and its last value's
        magnitude; the largest of those, each maximum taken as a > b ? a : b, over the
        pairs (0, 2) and (1, 3) and then between them. */
    float (*peakTriples) (float v0, float v1, float v2, float v3, float v4, float v5);

    const char* name;
};

const VectorKernels& baselineKernels() noexcept;

/** Plain loops over the C library's tanh, log10 and pow, one sample at a time: the
    reference the vector sets are measured against (the detector's forms one term at
    a time, in their fixed order). */
const VectorKernels& referenceKernels() noexcept;

/** Null when this build or this CPU has no AVX2 and FMA. */
const VectorKernels* avx2Kernels() noexcept;

/** Null when this build or this CPU has no AVX-512 (F, DQ, VL) with AVX2 and FMA. */
const VectorKernels* avx512Kernels() noexcept;

/** The fastest set this CPU runs, or the one preferKernels() was last given. */
const VectorKernels& bestKernels() noexcept;

/** Has bestKernels() return kernels from now on (null: the CPU's own choice again),
    so that benchmarks and tests can compare sets through whole processors. Stages
    take their set when prepared; those prepared before keep theirs. */
void preferKernels (const VectorKernels* kernels) noexcept;
