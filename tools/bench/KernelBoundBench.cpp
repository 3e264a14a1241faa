// The half-band sum of each vector set (AVX2, AVX-512) against this machine's
// arithmetic at that set's width. Each output of the sum
// costs one vector add and one fused multiply-add per tap, whatever the loads are
// arranged like; the bound is the same adds and multiply-adds on values already in
// registers, in enough independent chains that none waits for another. Both are
// timed alternately in one run; bound_share is the bound's time over the sum's, the
// share of the sum's time that no rearranging of its loads could take away. And the
// per-sample kernels (tanh, the curve, dB and back) of the two sets against each other.

#include "engine/dsp/VectorKernels.h"
#include "tools/bench/WideKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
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
    typedef double vd8 __attribute__ ((vector_size (64)));

    /** count vector (add, multiply-add) pairs, eight chains side by side. The inputs
        pass through an empty asm statement every round, so that nothing is hoisted
        out of the loop or folded. */
    __attribute__ ((target ("avx2,fma"), noinline)) double arithmeticOnlyAvx2 (int64_t count)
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

    /** arithmeticOnlyAvx2() over vectors of eight doubles, in twelve chains: the
        multiply-add's latency is covered by fewer than that on the cores measured. */
    __attribute__ ((target ("avx512f,avx512dq,avx512vl,avx2,fma"), noinline)) double arithmeticOnlyAvx512 (int64_t count)
    {
        constexpr int chains = 12;
        vd8 a[chains] {};
        vd8 x[4] { vd8 {} + 1.0e-3, vd8 {} + 2.0e-3, vd8 {} + 3.0e-3, vd8 {} + 4.0e-3 };
        vd8 y[3] { vd8 {} + 1.0e-4, vd8 {} + 2.0e-4, vd8 {} + 3.0e-4 };
        const vd8 c = vd8 {} + 0.999;

        for (int64_t i = 0; i < count / chains; ++i)
        {
            asm volatile ("" : "+v" (x[0]), "+v" (x[1]), "+v" (x[2]), "+v" (x[3]), "+v" (y[0]), "+v" (y[1]), "+v" (y[2]));

            for (int k = 0; k < chains; ++k)
                a[k] = (vd8) _mm512_fmadd_pd ((__m512d) c, (__m512d) (x[k % 4] + y[k / 4]), (__m512d) a[k]);
        }

        double sum = 0.0;
        for (const auto& v : a)
            for (int k = 0; k < 8; ++k)
                sum += v[k];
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
        const bool wide = state.range (1) != 0;
        const auto* kernels = wide ? avx512Kernels() : avx2Kernels();
        const int lanes = wide ? 8 : 4;
        const auto arithmeticOnly = wide ? arithmeticOnlyAvx512 : arithmeticOnlyAvx2;

        if (kernels == nullptr)
        {
            state.SkipWithError (wide ? "this CPU runs no AVX-512" : "this CPU runs no AVX2 with FMA");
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

        // The same number of vector pairs as the sums do: n / lanes vectors, m + 1 taps.
        const int64_t pairs = (int64_t) rounds * (n / lanes) * (m + 1);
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
        state.SetLabel (std::string (kernels->name) + ", m = " + std::to_string (m));
    }

    /** The curve's and the push stage's per-sample kernels on the AVX-512 set against
        the AVX2 set, timed alternately in one run over the same 1024 samples:
        avx512_over_avx2 is the ratio of their times. */
    void laneKernelsAvx512AgainstAvx2 (benchmark::State& state)
    {
        const WideKernels sets;
        if (! sets.runOn (state))
            return;

        constexpr int n = 1024;
        constexpr int rounds = 64;
        std::vector<double> in ((size_t) n), out ((size_t) n);
        uint32_t seed = 3;
        for (auto& value : in)
        {
            seed = seed * 1664525u + 1013904223u;
            value = (double) seed / 4294967296.0 * 4.0 - 2.0;
        }

        const auto kernel = (int) state.range (0);
        const auto run = [&] (const VectorKernels& k)
        {
            return secondsOf ([&]
            {
                for (int r = 0; r < rounds; ++r)
                {
                    switch (kernel)
                    {
                        case 0: k.tanhBlock (in.data(), out.data(), n); break;
                        case 1: std::copy (in.begin(), in.end(), out.begin());
                                k.shapeSteadyBlock (out.data(), 2.0, 0.8, 1.5, 0.8 / 1.5, 0.5, n); break;
                        case 2: k.powerToDecibels (in.data(), out.data(), n); break;
                        default: k.decibelsToGain (in.data(), out.data(), n); break;
                    }
                    benchmark::ClobberMemory();
                }
            });
        };

        double avx2Seconds = 0.0, avx512Seconds = 0.0;

        for (auto _ : state)
        {
            const double a = run (*sets.avx2);
            const double b = run (*sets.avx512);
            avx2Seconds += a;
            avx512Seconds += b;
            state.SetIterationTime (a + b);
        }

        const double samples = (double) state.iterations() * rounds * n;
        state.counters["avx2_ns_per_sample"] = avx2Seconds / samples * 1.0e9;
        state.counters["avx512_ns_per_sample"] = avx512Seconds / samples * 1.0e9;
        state.counters["avx512_over_avx2"] = avx512Seconds / avx2Seconds;
        const char* names[] = { "tanhBlock", "shapeSteadyBlock", "powerToDecibels", "decibelsToGain" };
        state.SetLabel (names[std::min (kernel, 3)]);
    }
}

// Transition widths of the section's first stage (0.05 up, 0.06 down) and of the
// later ones (0.1 up, 0.12 down), in hundredths.
BENCHMARK (halfBandSumAgainstArithmetic)->ArgsProduct ({ { 5, 6, 10, 12 }, { 0, 1 } })->ArgNames ({ "width", "avx512" })
    ->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (laneKernelsAvx512AgainstAvx2)->DenseRange (0, 3)->ArgName ("kernel")
    ->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (1.0);

#endif
