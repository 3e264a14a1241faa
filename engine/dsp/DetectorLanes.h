#pragma once

// The true-peak detector's block stages over four lanes (GCC's generic vectors). Each lane is
// one output and adds its terms in exactly the order of the detector's one-output
// form, so every value is the same to the bit on any instruction set; nothing here
// may be contracted into fused multiply-adds.

#include <cstddef>

namespace detectorlanes
{
    // Four lanes: eight (AVX) measure slower on the build machine, which splits each
    // of them into two halves and pays for the unaligned loads across cache lines.
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef float UnalignedLanes __attribute__ ((vector_size (16), aligned (4), may_alias));
    typedef int LaneMask __attribute__ ((vector_size (16)));

    constexpr int width = 4;

    #define PELK_LANES_INLINE inline __attribute__ ((always_inline))

    PELK_LANES_INLINE Lanes load (const float* p) noexcept        { return *reinterpret_cast<const UnalignedLanes*> (p); }
    PELK_LANES_INLINE void store (float* p, Lanes v) noexcept      { *reinterpret_cast<UnalignedLanes*> (p) = v; }
    PELK_LANES_INLINE Lanes magnitude (Lanes x) noexcept           { return (Lanes) ((LaneMask) x & 0x7fffffff); }
    PELK_LANES_INLINE Lanes larger (Lanes a, Lanes b) noexcept     { return a > b ? a : b; }

    /** The half-sample values of the width * groups windows of taps samples starting at
        x + 0, 1, ...: partial sum m collects the terms m, m + 16, m + 32, ... in order;
        the sixteen are paired as ((s0 + s4) + (s8 + s12)), ... for each of the four
        starts, and those as (q0 + q1) + (q2 + q3). splat holds each coefficient width
        times over. */
    template <int taps, int groups>
    PELK_LANES_INLINE void halfSampleSums (const float* x, const float* splat, float* out) noexcept
    {
        constexpr auto count = (std::size_t) groups;
        Lanes partial[16][count];

        for (int m = 0; m < 16; ++m)
        {
            Lanes acc[count] {};

            for (int k = m; k < taps; k += 16)
            {
                const auto c = load (splat + width * k);

                for (std::size_t g = 0; g < count; ++g)
                    acc[g] = acc[g] + c * load (x + width * (int) g + k);
            }

            for (std::size_t g = 0; g < count; ++g)
                partial[m][g] = acc[g];
        }

        for (std::size_t g = 0; g < count; ++g)
        {
            Lanes quarter[4];

            for (int l = 0; l < 4; ++l)
                quarter[l] = (partial[l][g] + partial[4 + l][g]) + (partial[8 + l][g] + partial[12 + l][g]);

            store (out + width * (int) g, (quarter[0] + quarter[1]) + (quarter[2] + quarter[3]));
        }
    }

    /** Dot products of taps coefficients with the width * groups windows starting at
        x + 0, 1, ... (out[g] for those at x + width * g): four partial sums (terms
        j = l, l + 4, l + 8, ... in order), then (s0 + s2) + (s1 + s3). */
    template <int taps, int groups>
    PELK_LANES_INLINE void windowSums (const float* x, const float* splat, Lanes* out) noexcept
    {
        constexpr auto count = (std::size_t) groups;
        Lanes s[4][count];

        for (int l = 0; l < 4; ++l)
        {
            Lanes acc[count] {};

            for (int j = l; j < taps; j += 4)
            {
                const auto c = load (splat + width * j);

                for (std::size_t g = 0; g < count; ++g)
                    acc[g] = acc[g] + c * load (x + width * (int) g + j);
            }

            for (std::size_t g = 0; g < count; ++g)
                s[l][g] = acc[g];
        }

        for (std::size_t g = 0; g < count; ++g)
            out[g] = (s[0][g] + s[2][g]) + (s[1][g] + s[3][g]);
    }

    /** The peak tracker's candidate for the triple (first, middle, last): the vertex of
        the parabola through them when the middle is the largest in magnitude and the
        curvature is not zero, and |last|, whichever is larger. */
    PELK_LANES_INLINE Lanes trackerCandidate (Lanes first, Lanes middle, Lanes last) noexcept
    {
        const auto absMiddle = magnitude (middle);
        const auto absLast = magnitude (last);
        const auto middleIsLargest = (absMiddle >= magnitude (first)) & (absMiddle >= absLast);
        const auto e = (first - 2.0f * middle) + last;
        const auto d = last - first;
        const auto vertex = magnitude (middle - (d * d) / (8.0f * e));
        const Lanes none {};
        return larger ((middleIsLargest & (e != none)) ? vertex : none, absLast);
    }

    #undef PELK_LANES_INLINE
}
