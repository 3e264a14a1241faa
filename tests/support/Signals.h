#pragma once

// Deterministic test signals. The generator is written out here rather than taken from
// <random> so that every platform produces the same samples from the same seed.

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsignals
{
    constexpr double pi = 3.14159265358979323846;

    /** xorshift64* generator with a fixed seed. */
    class Random
    {
    public:
        explicit Random (uint64_t seed) : state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

        uint64_t nextBits()
        {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return state * 0x2545F4914F6CDD1Dull;
        }

        /** Uniform in [0, 1). */
        double uniform()            { return (double) (nextBits() >> 11) * (1.0 / 9007199254740992.0); }

        /** Uniform in [-1, 1). */
        double bipolar()            { return 2.0 * uniform() - 1.0; }

        /** Uniform integer in [lo, hi]. */
        int between (int lo, int hi)
        {
            return lo + (int) (nextBits() % (uint64_t) (hi - lo + 1));
        }

    private:
        uint64_t state;
    };

    inline std::vector<double> sine (int n, double sampleRate, double frequency, double amplitude, double phase = 0.0)
    {
        std::vector<double> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phase);

        return x;
    }

    /** Raised-cosine fade over the first and last `length` samples, so that a tone has no
        onset transient of its own. */
    inline std::vector<double> faded (std::vector<double> x, int length)
    {
        const auto n = (int) x.size();

        for (int i = 0; i < length && i < n; ++i)
        {
            const auto g = 0.5 - 0.5 * std::cos (pi * i / length);
            x[(size_t) i] *= g;
            x[(size_t) (n - 1 - i)] *= g;
        }

        return x;
    }

    /** Linear-phase low-pass (Blackman-windowed sinc, 255 taps), same length as x. */
    inline std::vector<double> lowPassed (const std::vector<double>& x, double sampleRate, double cutoffHz)
    {
        constexpr int half = 127;
        const auto fc = cutoffHz / sampleRate;
        std::vector<double> h (2 * half + 1);
        double sum = 0.0;

        for (int k = -half; k <= half; ++k)
        {
            const auto w = 0.42 + 0.5 * std::cos (pi * k / (half + 1)) + 0.08 * std::cos (2.0 * pi * k / (half + 1));
            const auto s = k == 0 ? 2.0 * fc : std::sin (2.0 * pi * fc * k) / (pi * k);
            h[(size_t) (k + half)] = w * s;
            sum += w * s;
        }

        const auto n = (int) x.size();
        std::vector<double> y ((size_t) n, 0.0);

        for (int i = 0; i < n; ++i)
        {
            double acc = 0.0;

            for (int k = -half; k <= half; ++k)
            {
                const auto j = i - k;

                if (j >= 0 && j < n)
                    acc += h[(size_t) (k + half)] * x[(size_t) j];
            }

            y[(size_t) i] = acc / sum;
        }

        return y;
    }

    /** Naive (aliased) square wave: every sample is +amplitude or -amplitude. */
    inline std::vector<double> square (int n, double sampleRate, double frequency, double amplitude)
    {
        std::vector<double> x ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto cycles = frequency * i / sampleRate;
            x[(size_t) i] = cycles - std::floor (cycles) < 0.5 ? amplitude : -amplitude;
        }

        return x;
    }

    /** Single-sample impulses every period samples, alternating in sign if asked. */
    inline std::vector<double> impulseTrain (int n, int period, double amplitude, bool alternate)
    {
        std::vector<double> x ((size_t) n, 0.0);
        double sign = 1.0;

        for (int i = period / 2; i < n; i += period)
        {
            x[(size_t) i] = sign * amplitude;

            if (alternate)
                sign = -sign;
        }

        return x;
    }

    inline std::vector<double> uniformNoise (int n, double amplitude, uint64_t seed)
    {
        Random random (seed);
        std::vector<double> x ((size_t) n);

        for (auto& v : x)
            v = amplitude * random.bipolar();

        return x;
    }

    /** Bursts of uniform white noise separated by digital silence. */
    inline std::vector<double> noiseBursts (int n, double sampleRate, double burstMs, double gapMs,
                                            double amplitude, uint64_t seed)
    {
        Random random (seed);
        std::vector<double> x ((size_t) n, 0.0);
        const auto burst = (int) (burstMs * 0.001 * sampleRate);
        const auto period = burst + (int) (gapMs * 0.001 * sampleRate);

        for (int i = 0; i < n; ++i)
            if (i % period < burst)
                x[(size_t) i] = amplitude * random.bipolar();

        return x;
    }
}
