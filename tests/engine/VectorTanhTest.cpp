#include "engine/dsp/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The curve's tanh against std::tanh, for every kernel set this CPU runs.

namespace
{
    std::vector<const VectorKernels*> kernelSets()
    {
        std::vector<const VectorKernels*> sets { &baselineKernels() };

        if (auto* avx2 = avx2Kernels())
            sets.push_back (avx2);

        if (auto* avx512 = avx512Kernels())

            sets.push_back (avx512);

        return sets;
    }
}

TEST (VectorTanh, WithinAFewUlpOfTheLibraryUpToForty)
{
    // An odd count, so the padded tail runs too; both signs; dense near 0.625, where
    // the rational form hands over to the exponential one.
    std::vector<double> x;
    for (int i = 0; i < 400001; ++i)
        x.push_back ((i % 2 == 0 ? 1.0 : -1.0) * 40.0 * std::pow ((double) i / 400000.0, 3.0));
    for (int i = -2000; i <= 2000; ++i)
        x.push_back (0.625 + i * 1.0e-7);

    for (const auto* k : kernelSets())
    {
        std::vector<double> y (x.size());
        k->tanhBlock (x.data(), y.data(), (int) x.size());

        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0)
                worst = std::max (worst, std::abs (y[i] - std::tanh (x[i])) / std::abs (std::tanh (x[i])));

        EXPECT_LT (worst, 1.0e-15) << k->name;
    }
}

TEST (VectorTanh, SpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();

    // Exact results expected: the odd symmetry keeps the sign of zero, tiny and
    // denormal inputs pass unchanged, and the tails saturate to exactly +-1.
    const double cases[][2] = {
        { 0.0, 0.0 }, { -0.0, -0.0 },
        { tiny, tiny }, { -tiny, -tiny }, { 1.0e-310, 1.0e-310 }, { -2.5e-308, -2.5e-308 }, { 1.0e-200, 1.0e-200 },
        { 20.0, 1.0 }, { -25.0, -1.0 }, { 40.0, 1.0 }, { 1.0e300, 1.0 }, { inf, 1.0 }, { -inf, -1.0 },
    };

    for (const auto* k : kernelSets())
    {
        for (const auto& c : cases)
        {
            double y = 123.0;
            k->tanhBlock (&c[0], &y, 1);
            EXPECT_EQ (y, c[1]) << k->name << " tanh(" << c[0] << ")";
            EXPECT_EQ (std::signbit (y), std::signbit (c[1])) << k->name << " tanh(" << c[0] << ")";
        }

        const double nan[] = { std::numeric_limits<double>::quiet_NaN(), 0.5 };
        double y[2] = {};
        k->tanhBlock (nan, y, 2);
        EXPECT_TRUE (std::isnan (y[0])) << k->name;
        EXPECT_DOUBLE_EQ (y[1], std::tanh (0.5)) << k->name;
    }
}
