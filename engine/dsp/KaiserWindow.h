#pragma once

#include <cmath>

/** The Kaiser window, shared by the filters that are designed with it. */
namespace kaiser
{
    /** Zeroth-order modified Bessel function of the first kind. */
    inline double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 80 && term > sum * 1e-17; ++k)
        {
            const auto f = x / (2.0 * k);
            term *= f * f;
            sum += term;
        }

        return sum;
    }

    /** The window at r, from -1 to 1 across it (0 at the centre). */
    inline double window (double r, double beta) noexcept
    {
        return besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    }
}
