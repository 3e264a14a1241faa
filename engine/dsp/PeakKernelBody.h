// The true-peak detector's one-output sums and its tracker over four triples, in single
// precision over GCC's generic vectors of four floats, compiled by each kernel source
// for its own instruction set (included after VectorKernelBody.h, in the same
// namespace). Every lane adds its terms in a fixed order, so each set gives the same
// value to the bit; the reference set spells out that order one term at a time.

typedef float vf __attribute__ ((vector_size (16)));
typedef float vfu __attribute__ ((vector_size (16), aligned (4), may_alias));
typedef int vi __attribute__ ((vector_size (16)));

inline vf loadFloats (const float* p) noexcept     { return *reinterpret_cast<const vfu*> (p); }
inline vf floatMagnitude (vf x) noexcept           { return (vf) ((vi) x & 0x7fffffff); }
inline vf largerFloats (vf a, vf b) noexcept       { return a > b ? a : b; }

float peakHalfSample (const float* coefs, const float* w, float newest) noexcept
{
    // Sixteen partial sums, term m in sum m % 16, in four vectors.
    constexpr int taps = 128;
    vf acc[4] {};

    for (int k = 0; k < taps - 16; k += 16)
        for (int j = 0; j < 4; ++j)
            acc[j] = acc[j] + loadFloats (coefs + k + 4 * j) * loadFloats (w + k + 4 * j);

    // The newest sample was stored a moment ago: a vector load over it would wait
    // for the store, so the last four are gathered one by one.
    constexpr int k = taps - 16;

    for (int j = 0; j < 3; ++j)
        acc[j] = acc[j] + loadFloats (coefs + k + 4 * j) * loadFloats (w + k + 4 * j);

    acc[3] = acc[3] + loadFloats (coefs + k + 12) * vf { w[k + 12], w[k + 13], w[k + 14], newest }; // newest is w[k + 15]

    const vf s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

void peakPhasePoints (const float* coefs, const float* history, float newest, float* points) noexcept
{
    constexpr int length = 16;
    const vf last = { history[12], history[13], history[14], newest }; // newest is history[15]

    for (int p = 0; p < 3; ++p)
    {
        const auto* row = coefs + p * length;
        vf acc {};

        for (int k = 0; k < length - 4; k += 4)
            acc = acc + loadFloats (history + k) * loadFloats (row + k);

        // The newest value was stored a moment ago (see peakHalfSample).
        acc = acc + last * loadFloats (row + length - 4);
        points[p] = (acc[0] + acc[2]) + (acc[1] + acc[3]);
    }
}

template <int factor>
float peakStandardOf (const float* coefs, const float* x) noexcept
{
    constexpr int length = 48 / factor;
    float largest = 0.0f;

    for (int p = 1; p < factor; ++p)
    {
        const auto* row = coefs + (p - 1) * length;
        vf acc {};

        for (int j = 0; j < length; j += 4)
            acc = acc + loadFloats (row + j) * loadFloats (x + j);

        largest = std::max (largest, std::abs ((acc[0] + acc[2]) + (acc[1] + acc[3])));
    }

    return largest;
}

float peakStandard (const float* coefs, const float* x, int factor) noexcept
{
    return factor == 4 ? peakStandardOf<4> (coefs, x) : peakStandardOf<2> (coefs, x);
}

float peakTriples (float v0, float v1, float v2, float v3, float v4, float v5) noexcept
{
    // The lanes are built in registers: going through memory would stall on the
    // stores just made.
    const vf first = { v0, v1, v2, v3 };
    const vf middle = { v1, v2, v3, v4 };
    const vf last = { v2, v3, v4, v5 };

    const vf absMiddle = floatMagnitude (middle);
    const vf absLast = floatMagnitude (last);
    const vi middleIsLargest = (absMiddle >= floatMagnitude (first)) & (absMiddle >= absLast);
    const vf e = (first - 2.0f * middle) + last;
    const vf d = last - first;
    const vf vertex = floatMagnitude (middle - (d * d) / (8.0f * e));
    const vf none {};

    vf m = largerFloats ((middleIsLargest & (e != none)) ? vertex : none, absLast);
    m = largerFloats (m, __builtin_shuffle (m, vi { 2, 3, 0, 1 }));
    m = largerFloats (m, __builtin_shuffle (m, vi { 1, 0, 3, 2 }));
    return m[0];
}
