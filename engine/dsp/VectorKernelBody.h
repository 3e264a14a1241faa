// The kernels' bodies, written once over GCC's generic vectors of doubles and compiled
// by each kernel source for its own instruction set and width (PELK_KERNEL_LANES, 4
// or 8 doubles; 4 when not given). Each includer wraps this file in a namespace of
// its own, so the compilations never merge. Include <cstring>, <cstdint> and, for
// eight lanes, <immintrin.h> before the namespace (VectorKernelTarget.h does).
//
// A lane's arithmetic is the same whatever the width: every output is computed by
// the same operations in the same order, so two sets with the same fusing give the
// same bits.

#ifndef PELK_KERNEL_LANES
 #define PELK_KERNEL_LANES 4
#endif

constexpr int lanes = PELK_KERNEL_LANES;

typedef double vd __attribute__ ((vector_size (8 * PELK_KERNEL_LANES)));
typedef double vdu __attribute__ ((vector_size (8 * PELK_KERNEL_LANES), aligned (8), may_alias));
typedef long long vl __attribute__ ((vector_size (8 * PELK_KERNEL_LANES)));

inline vd load (const double* p) noexcept          { return *reinterpret_cast<const vdu*> (p); }
inline void store (double* p, vd v) noexcept       { *reinterpret_cast<vdu*> (p) = v; }
inline vd splat (double x) noexcept                { return x - vd {}; } // x - 0 is x, -0 included

/** Whether any lane, or every lane, of a comparison's result is true (-1). */
#if PELK_KERNEL_LANES == 8
inline bool anyLane (vl mask) noexcept  { return ((mask[0] | mask[1]) | (mask[2] | mask[3])) | ((mask[4] | mask[5]) | (mask[6] | mask[7])); }
inline bool allLanes (vl mask) noexcept { return ((mask[0] & mask[1]) & (mask[2] & mask[3])) & ((mask[4] & mask[5]) & (mask[6] & mask[7])); }
#else
inline bool anyLane (vl mask) noexcept  { return (mask[0] | mask[1]) | (mask[2] | mask[3]); }
inline bool allLanes (vl mask) noexcept { return (mask[0] & mask[1]) & (mask[2] & mask[3]); }
#endif

// The larger functions over vectors are always inlined: a vector passed out of line would
// meet the compilations' differing conventions, and none is worth a call.

// The kernel sources are compiled without contraction into fused multiply-adds, so
// that a sample's arithmetic never depends on where the block was cut; the one
// place that wants FMA asks for it the same way in its vector and its scalar loops.
#if PELK_KERNEL_FMA
 #if PELK_KERNEL_LANES == 8
inline vd mulAdd (vd a, vd b, vd c) noexcept               { return (vd) _mm512_fmadd_pd ((__m512d) a, (__m512d) b, (__m512d) c); }
 #else
inline vd mulAdd (vd a, vd b, vd c) noexcept               { return __builtin_ia32_vfmaddpd256 (a, b, c); }
 #endif
inline double mulAdd (double a, double b, double c) noexcept { return __builtin_fma (a, b, c); }
#else
inline vd mulAdd (vd a, vd b, vd c) noexcept               { return a * b + c; }
inline double mulAdd (double a, double b, double c) noexcept { return a * b + c; }
#endif

inline vd mulAdd (vd a, vd b, double c) noexcept             { return mulAdd (a, b, splat (c)); }

constexpr double inverseFactorial (int k)
{
    double f = 1.0;
    for (int i = 2; i <= k; ++i)
        f *= (double) i;
    return 1.0 / f;
}

/** e^y for |y| <= 700: y = n ln2 + r with |r| <= ln2 / 2, e^r by its Taylor
    series to the 13th power (truncation below 1e-17), 2^n put in the exponent. */
inline __attribute__ ((always_inline)) vd expSmallRange (vd y) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // low bits zero: n * ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double shifter = 6755399441055744.0;       // 1.5 * 2^52: rounds to an integer

    const vd shifted = mulAdd (y, splat (log2e), shifter);
    const vd n = shifted - shifter;
    const vd r = mulAdd (n, splat (-ln2Lo), mulAdd (n, splat (-ln2Hi), y));

    // Estrin's scheme: the pairs, then pairs of pairs, side by side, so that the
    // chain of dependent steps is four deep instead of thirteen.
    const vd r2 = r * r;
    const vd r4 = r2 * r2;
    const vd r8 = r4 * r4;
    const vd q0 = r + 1.0;
    const vd q1 = mulAdd (r, splat (inverseFactorial (3)), 0.5);
    const vd q2 = mulAdd (r, splat (inverseFactorial (5)), inverseFactorial (4));
    const vd q3 = mulAdd (r, splat (inverseFactorial (7)), inverseFactorial (6));
    const vd q4 = mulAdd (r, splat (inverseFactorial (9)), inverseFactorial (8));
    const vd q5 = mulAdd (r, splat (inverseFactorial (11)), inverseFactorial (10));
    const vd q6 = mulAdd (r, splat (inverseFactorial (13)), inverseFactorial (12));
    const vd s0 = mulAdd (q1, r2, q0);
    const vd s1 = mulAdd (q3, r2, q2);
    const vd s2 = mulAdd (q5, r2, q4);
    const vd t0 = mulAdd (s1, r4, s0);
    const vd t1 = mulAdd (q6, r4, s2);
    const vd p = mulAdd (t1, r8, t0);

    const vl bits = ((vl) shifted - (vl) splat (shifter) + 1023) << 52;
    return p * (vd) bits;
}

/** Natural log of positive, finite, normal lanes: x = 2^e m with m in
    [sqrt(1/2), sqrt(2)), log m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172,
    by its series to s^21 (truncation below 1e-18). */
inline __attribute__ ((always_inline)) vd logPositive (vd x) noexcept
{
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double shifter = 6755399441055744.0;
    constexpr long long mantissaBits = 0x000fffffffffffffll;
    constexpr long long exponentOfOne = 0x3ff0000000000000ll;

    const vl bits = (vl) x;
    vl e = ((bits >> 52) & 0x7ff) - 1023;
    vd m = (vd) ((bits & mantissaBits) | exponentOfOne);

    const vl above = m > 1.41421356237309504880;
    m = above ? m * 0.5 : m;
    e = e - above; // a true lane compares as -1

    const vd ed = (vd) ((vl) splat (shifter) + e) - shifter;

    const vd s = (m - 1.0) / (m + 1.0);
    const vd s2 = s * s;
    vd p = splat (1.0 / 21.0);
    p = mulAdd (p, s2, 1.0 / 19.0);
    p = mulAdd (p, s2, 1.0 / 17.0);
    p = mulAdd (p, s2, 1.0 / 15.0);
    p = mulAdd (p, s2, 1.0 / 13.0);
    p = mulAdd (p, s2, 1.0 / 11.0);
    p = mulAdd (p, s2, 1.0 / 9.0);
    p = mulAdd (p, s2, 1.0 / 7.0);
    p = mulAdd (p, s2, 1.0 / 5.0);
    p = mulAdd (p, s2, 1.0 / 3.0);
    const vd logM = 2.0 * s + 2.0 * s * (s2 * p);

    return ed * ln2Hi + (ed * ln2Lo + logM);
}

/** tanh over the lanes. Below 0.625 a rational form x + x z P(z) / Q(z), z = x^2
    (Moshier's coefficients); above, 1 - 2 / (e^2|x| + 1), with |x| held at 20 where
    tanh is 1 to the last bit. Each lane picks its form before the one division.
    Worked on |x|, the sign put back at the end. */
inline __attribute__ ((always_inline)) vd tanhLanes (vd x) noexcept
{
    const vl signBit = (vl) splat (-0.0);
    const vd ax = (vd) ((vl) x & ~signBit);
    const vl small = ax < 0.625;

    // Each form only where some lane needs it; a lane's arithmetic is the same either way.
    const bool anySmall = anyLane (small);
    const bool allSmall = allLanes (small);
    vd numerator = splat (2.0), denominator = splat (1.0), z {};

    if (! allSmall)
    {
        const vd held = ax < 20.0 ? ax : splat (20.0);
        denominator = expSmallRange (held + held) + 1.0;
    }

    if (anySmall)
    {
        z = ax * ax;
        const vd p = (splat (-9.64399179425052238628e-1) * z - 9.92877231001918586564e1) * z - 1.61468768441708447952e3;
        const vd q = ((z + 1.12811678491632931402e2) * z + 2.23548839060100448583e3) * z + 4.84406305325125486048e3;
        numerator = small ? ax * (z * p) : numerator;
        denominator = small ? q : denominator;
    }

    const vd ratio = numerator / denominator;
    const vd magnitude = small ? ax + ratio : 1.0 - ratio;
    const vd result = (vd) ((vl) magnitude | ((vl) x & signBit));
    return x == x ? result : x;
}

#if PELK_KERNEL_FMA
/** One tap of symmetricSum() for two blocks of a vector's outputs each, the second
    one vector after the first. The first block's oldest term at tap j is the second
    block's at tap j - lanes, and the second block's newest term at tap j is the first
    block's at tap j - lanes: each load serves both blocks, a vector's width of taps
    apart, kept in olds and news (slot u = j % lanes) in between. Half the loads of a
    block apiece, the same sums. */
template <int u>
inline __attribute__ ((always_inline)) void symmetricTap (const double* taps, int j, const double* oldest, const double* newest,
                                                         vd (&olds)[lanes], vd (&news)[lanes], vd& a0, vd& a1) noexcept
{
    const vd c = splat (taps[j]);
    const vd old = load (oldest + j + lanes);
    const vd fresh = load (newest - j);
    a0 = mulAdd (c, olds[u] + fresh, a0);
    a1 = mulAdd (c, old + news[u], a1);
    olds[u] = old;
    news[u] = fresh;
}

/** Taps j, j + 1, .. j + lanes - 1 from slot u on, the first count of them. */
template <int u>
inline __attribute__ ((always_inline)) void symmetricTaps (const double* taps, int j, int count, const double* oldest, const double* newest,
                                                          vd (&olds)[lanes], vd (&news)[lanes], vd& a0, vd& a1) noexcept
{
    if constexpr (u < lanes)
        if (u < count)
        {
            symmetricTap<u> (taps, j + u, oldest, newest, olds, news, a0, a1);
            symmetricTaps<u + 1> (taps, j, count, oldest, newest, olds, news, a0, a1);
        }
}
#endif

void symmetricSum (const double* x, const double* taps, int m, int span, double* out, int n) noexcept
{
    int i = 0;

   #if PELK_KERNEL_FMA
    // Both blocks' sums and the terms kept for a vector's width of taps stay in
    // registers: 2 * lanes + 2 of the sixteen (AVX2) or thirty-two (AVX-512).
    for (; i + 2 * lanes <= n; i += 2 * lanes)
    {
        const double* oldest = x + i - span;
        const double* newest = x + i;
        vd olds[lanes], news[lanes];

        for (int u = 0; u < lanes; ++u)
        {
            olds[u] = load (oldest + u);
            news[u] = load (newest + lanes - u);
        }

        vd a0 {}, a1 {};
        int j = 0;

        for (; j + lanes <= m + 1; j += lanes)
            symmetricTaps<0> (taps, j, lanes, oldest, newest, olds, news, a0, a1);

        symmetricTaps<0> (taps, j, m + 1 - j, oldest, newest, olds, news, a0, a1);

        store (out + i, a0);
        store (out + i + lanes, a1);
    }
   #endif

    for (; i + 4 * lanes <= n; i += 4 * lanes)
    {
        const double* oldest = x + i - span;
        const double* newest = x + i;
        vd a0 {}, a1 {}, a2 {}, a3 {};

        for (int j = 0; j <= m; ++j)
        {
            const vd c = splat (taps[j]);
            const double* o = oldest + j;
            const double* w = newest - j;
            a0 = mulAdd (c, load (o) + load (w), a0);
            a1 = mulAdd (c, load (o + lanes) + load (w + lanes), a1);
            a2 = mulAdd (c, load (o + 2 * lanes) + load (w + 2 * lanes), a2);
            a3 = mulAdd (c, load (o + 3 * lanes) + load (w + 3 * lanes), a3);
        }

        store (out + i, a0);
        store (out + i + lanes, a1);
        store (out + i + 2 * lanes, a2);
        store (out + i + 3 * lanes, a3);
    }

    for (; i + lanes <= n; i += lanes)
    {
        vd a {};

        for (int j = 0; j <= m; ++j)
            a = mulAdd (splat (taps[j]), load (x + i - span + j) + load (x + i - j), a);

        store (out + i, a);
    }

    for (; i < n; ++i)
    {
        double a = 0.0;

        for (int j = 0; j <= m; ++j)
            a = mulAdd (taps[j], x[i - span + j] + x[i - j], a);

        out[i] = a;
    }
}


template <vd (*f) (vd) noexcept>
inline void overLanes (const double* in, double* out, int n) noexcept
{
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        store (out + i, f (load (in + i)));

    if (i < n)
    {
        double padded[lanes] = {};
        std::memcpy (padded, in + i, sizeof (double) * (size_t) (n - i));
        store (padded, f (load (padded)));
        std::memcpy (out + i, padded, sizeof (double) * (size_t) (n - i));
    }
}

void tanhBlock (const double* in, double* out, int n) noexcept
{
    overLanes<tanhLanes> (in, out, n);
}

inline __attribute__ ((always_inline)) vd shapeLanes (vd x, vd drive, vd amount, vd hardness, vd tanhScale, vd clip) noexcept
{
    const vd t = drive * x;
    const vd curved = tanhLanes (hardness * t) * tanhScale + (1.0 - amount) * t;
    vd y = amount == 0.0 ? t : curved;

    const vd held = y > 1.0 ? splat (1.0) : (y < -1.0 ? splat (-1.0) : y);
    y = clip > 0.0 ? y + (held - y) * clip : y;

    return (y - y) == 0.0 ? y : splat (0.0);
}

void shapeBlock (double* x, const double* drive, const double* amount, const double* hardness,
                 const double* tanhScale, const double* clip, int n) noexcept
{
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        store (x + i, shapeLanes (load (x + i), load (drive + i), load (amount + i), load (hardness + i),
                                  load (tanhScale + i), load (clip + i)));

    if (i < n)
    {
        // The last few samples in one padded vector: the same arithmetic as the rest.
        double lx[lanes] = {}, ld[lanes], la[lanes] = {}, lh[lanes], ls[lanes] = {}, lc[lanes] = {};
        std::fill (ld, ld + lanes, 1.0);
        std::fill (lh, lh + lanes, 1.0);
        const size_t bytes = sizeof (double) * (size_t) (n - i);
        std::memcpy (lx, x + i, bytes);
        std::memcpy (ld, drive + i, bytes);
        std::memcpy (la, amount + i, bytes);
        std::memcpy (lh, hardness + i, bytes);
        std::memcpy (ls, tanhScale + i, bytes);
        std::memcpy (lc, clip + i, bytes);
        store (lx, shapeLanes (load (lx), load (ld), load (la), load (lh), load (ls), load (lc)));
        std::memcpy (x + i, lx, bytes);
    }
}

/** shapeLanes() with one setting for every lane, as the curve runs between ramps:
    the same steps, less the ones that setting makes idle (the tanh when amount is 0,
    the clip when clip is 0), so the same results. Always inlined: a vector passed
    out of line would meet the two compilations' differing conventions. */
template <bool curve, bool clipped>
inline __attribute__ ((always_inline)) vd steadyShapeLanes (vd x, vd drive, vd oneLessAmount, vd hardness, vd tanhScale, vd clip) noexcept
{
    const vd t = drive * x;
    vd y = curve ? tanhLanes (hardness * t) * tanhScale + oneLessAmount * t : t;

    if (clipped)
    {
        const vd held = y > 1.0 ? splat (1.0) : (y < -1.0 ? splat (-1.0) : y);
        y = y + (held - y) * clip;
    }

    return (y - y) == 0.0 ? y : splat (0.0);
}

template <bool curve, bool clipped>
void steadyShapeRun (double* x, double drive, double amount, double hardness, double tanhScale, double clip, int n) noexcept
{
    const vd d = splat (drive), a = splat (1.0 - amount), h = splat (hardness), s = splat (tanhScale), c = splat (clip);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        store (x + i, steadyShapeLanes<curve, clipped> (load (x + i), d, a, h, s, c));

    if (i < n)
    {
        double padded[lanes] = {};
        const size_t bytes = sizeof (double) * (size_t) (n - i);
        std::memcpy (padded, x + i, bytes);
        store (padded, steadyShapeLanes<curve, clipped> (load (padded), d, a, h, s, c));
        std::memcpy (x + i, padded, bytes);
    }
}

void shapeSteadyBlock (double* x, double drive, double amount, double hardness, double tanhScale, double clip, int n) noexcept
{
    // amount == 0 picks the clean signal in shapeLanes(); a NaN amount curves.
    const bool curve = ! (amount == 0.0);
    const bool clipped = clip > 0.0;

    if (curve)
        clipped ? steadyShapeRun<true, true> (x, drive, amount, hardness, tanhScale, clip, n)
                : steadyShapeRun<true, false> (x, drive, amount, hardness, tanhScale, clip, n);
    else
        clipped ? steadyShapeRun<false, true> (x, drive, amount, hardness, tanhScale, clip, n)
                : steadyShapeRun<false, false> (x, drive, amount, hardness, tanhScale, clip, n);
}

inline __attribute__ ((always_inline)) vd powerToDecibelsLanes (vd x) noexcept
{
    constexpr double decibelsPerNeper = 4.34294481903251827651; // 10 / ln 10

    const vl audible = x > 1.0e-20;
    const vd safe = audible ? x : splat (1.0);
    const vd db = logPositive (safe) * decibelsPerNeper;
    return audible ? db : splat (-200.0);
}

inline __attribute__ ((always_inline)) vd decibelsToGainLanes (vd db) noexcept
{
    constexpr double nepersPerDecibel = 0.11512925464970228420; // ln 10 / 20

    const vd y = db * nepersPerDecibel;
    const vd held = y > 700.0 ? splat (700.0) : (y < -700.0 ? splat (-700.0) : y);
    return expSmallRange (held);
}

void powerToDecibels (const double* in, double* out, int n) noexcept
{
    overLanes<powerToDecibelsLanes> (in, out, n);
}

void decibelsToGain (const double* in, double* out, int n) noexcept
{
    overLanes<decibelsToGainLanes> (in, out, n);
}
