// The AVX2 half-band sum against this machine's arithmetic. Each output of the sum
// costs one vector add and one fused multiply-add per tap, whatever the loads are
// arranged like; the bound is the same adds and multiply-adds on values already in
// registers, in enough independent chains that none waits for another. Both are
// timed alternately in one run; bound_share is the bound's time over the sum's, the
// share of the sum's time that no rearranging of its loads could take away.

#include "engine/dsp/VectorKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <cstdint>
#include <vector>

#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)

// The vectors never cross a call between differently compiled functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    typedef double vd __attribute__ ((vector_size (32)));

    /** count vector (add, multiply-add) pairs, eight chains side by side. The inputs
        pass through an empty asm statement every round, so that nothing is hoisted
        out of the loop or folded. */
    __attribute__ ((target ("avx2,fma"), noinline)) double arithmeticOnly (int64_t count)
    {
        vd a[8] {};
        vd x[4] { vd {} + 1.0e-3, vd {} + 2.0e-3, vd {} + 3.0e-3, vd {} + 4.0e-3 };
        vd y[2] { vd {} + 1.0e-4, vd {} + 2.0e-4 };
        const vd c = vd {} + 0.999;

        for (int64_t i = 0; i < count / 8; ++i)
        {
            asm volatile ("" : "+x" (x[0]), "+x" (x[1]), "+x" (x[2]), "+x" (x[3]), "+x" (y[0]), "+x" (y[1]));

            for (int k = 0; k < 8; ++k)
                a[k] = __builtin_ia32_vfmaddpd256 (c, x[k % 4] + y[k / 4], a[k]);
        }

        double sum = 0.0;
        for (const auto& v : a)
            sum += v[0] + v[1] + v[2] + v[3];
        return sum;
    }

    /** m of the design for one of the section's stage settings (transition width, -110 dB). */
    int tapPairsOf (double width)
    {
        auto design = juce::dsp::FilterDesign<double>::designFIRLowpassHalfBandEquirippleMethod (width, -110.0);
        return ((int) design->getFilterOrder() / 2 - 1) / 2;
    }

    template <typename Work>
    double secondsOf (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void halfBandSumAgainstArithmetic (benchmark::State& state)
    {
        const auto* kernels = avx2Kernels();

        if (kernels == nullptr)
        {
            state.SkipWithError ("this CPU runs no AVX2 with FMA");
            return;
        }

        const double width = (double) state.range (0) / 100.0;
        const int m = tapPairsOf (width);
        constexpr int n = 1024;
        constexpr int rounds = 64;
        const int span = 2 * m + 1;

        std::vector<double> x ((size_t) (span + n)), taps ((size_t) m + 1), out ((size_t) n);
        uint32_t seed = 1;
        for (auto* v : { &x, &taps })
            for (auto& value : *v)
            {
                seed = seed * 1664525u + 1013904223u;
                value = (double) seed / 4294967296.0 - 0.5;
            }

        // The same number of vector pairs as the sums do: n / 4 vectors, m + 1 taps.
        const int64_t pairs = (int64_t) rounds * (n / 4) * (m + 1);
        double sumSeconds = 0.0, boundSeconds = 0.0;

        for (auto _ : state)
        {
            const double sum = secondsOf ([&]
            {
                for (int r = 0; r < rounds; ++r)
                {
                    kernels->symmetricSum (x.data() + span, taps.data(), m, span, out.data(), n);
                    benchmark::ClobberMemory();
                }
            });

            const double bound = secondsOf ([&] { benchmark::DoNotOptimize (arithmeticOnly (pairs)); });
            sumSeconds += sum;
            boundSeconds += bound;
            state.SetIterationTime (sum + bound);
        }

        const double tapOutputs = (double) state.iterations() * rounds * n * (m + 1);
        state.counters["sum_ns_per_tap_output"] = sumSeconds / tapOutputs * 1.0e9;
        state.counters["bound_ns_per_tap_output"] = boundSeconds / tapOutputs * 1.0e9;
        state.counters["bound_share"] = boundSeconds / sumSeconds;
        state.SetLabel ("m = " + std::to_string (m));
    }
}

// Transition widths of the section's first stage (0.05 up, 0.06 down) and of the
// later ones (0.1 up, 0.12 down), in hundredths.
BENCHMARK (halfBandSumAgainstArithmetic)->Arg (5)->Arg (6)->Arg (10)->Arg (12)->ArgName ("width")
    ->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (1.0);

#endif
