// The true-peak detector's one-output sums and its tracker over four triples, in single
// precision over the detector's lanes (DetectorLanes.h, included before the
// namespace), compiled by each kernel source for its own instruction set (included
// after VectorKernelBody.h, in the same namespace). Every lane adds its terms in a
// fixed order, so each set gives the same value to the bit; the reference set spells
// out that order one term at a time.

using detectorlanes::Lanes;
using detectorlanes::larger;
using detectorlanes::load;

float peakHalfSample (const float* coefs, const float* w, float newest) noexcept
{
    // Sixteen partial sums, term m in sum m % 16, in four vectors.
    constexpr int taps = 128;
    Lanes acc[4] {};

    for (int k = 0; k < taps - 16; k += 16)
        for (int j = 0; j < 4; ++j)
            acc[j] = acc[j] + load (coefs + k + 4 * j) * load (w + k + 4 * j);

    // The newest sample was stored a moment ago: a vector load over it would wait
    // for the store, so the last four are gathered one by one.
    constexpr int k = taps - 16;

    for (int j = 0; j < 3; ++j)
        acc[j] = acc[j] + load (coefs + k + 4 * j) * load (w + k + 4 * j);

    acc[3] = acc[3] + load (coefs + k + 12) * Lanes { w[k + 12], w[k + 13], w[k + 14], newest }; // newest is w[k + 15]

    const Lanes s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

void peakPhasePoints (const float* coefs, const float* history, float newest, float* points) noexcept
{
    constexpr int length = 16;
    const Lanes last = { history[12], history[13], history[14], newest }; // newest is history[15]

    for (int p = 0; p < 3; ++p)
    {
        const auto* row = coefs + p * length;
        Lanes acc {};

        for (int k = 0; k < length - 4; k += 4)
            acc = acc + load (history + k) * load (row + k);

        // The newest value was stored a moment ago (see peakHalfSample).
        acc = acc + last * load (row + length - 4);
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
        Lanes acc {};

        for (int j = 0; j < length; j += 4)
            acc = acc + load (row + j) * load (x + j);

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
    const Lanes first = { v0, v1, v2, v3 };
    const Lanes middle = { v1, v2, v3, v4 };
    const Lanes last = { v2, v3, v4, v5 };

    Lanes m = detectorlanes::trackerCandidate (first, middle, last);
    m = larger (m, __builtin_shufflevector (m, m, 2, 3, 0, 1));
    m = larger (m, __builtin_shufflevector (m, m, 1, 0, 3, 2));
    return m[0];
}
