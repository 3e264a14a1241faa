// Cost of the per-sample DSP blocks. Items are stereo sample frames: host-rate frames for
// the limiter, oversampled frames for the curve stage; time_per_frame reads directly.

#include "engine/OutputStage.h"
#include "engine/dsp/BandLimitFilter.h"
#include "engine/dsp/CeilingLimiter.h"
#include "engine/dsp/CurveShaper.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
    // limiterRuns cuts this length into runs of TruePeakDetector::blockLength, so it has to stay a
    // multiple of that; otherwise the last run would reach past the end of the buffers.
    constexpr int blockFrames = 4096;

    // A 32-bit congruential generator scaled to [-amplitude, amplitude): the same seed gives the
    // same samples on every run, so timings compare like with like. A state of 0 maps to
    // -amplitude, 2147483648 to 0.
    std::vector<double> noise (int n, double amplitude, uint32_t seed)
    {
        std::vector<double> x ((size_t) n);

        for (auto& v : x)
        {
            // Relies on unsigned wrap-around at 2^32. From seed 1 the first state is 1015568748,
            // which at amplitude 2 becomes 2 * (0.4729 - 1), about -1.054.
            seed = seed * 1664525u + 1013904223u;
            v = amplitude * ((double) seed / 2147483648.0 - 1.0);
        }

        return x;
    }

    void reportPerFrame (benchmark::State& state, int framesPerIteration)
    {
        const auto frames = (int64_t) state.iterations() * framesPerIteration;
        state.SetItemsProcessed (frames);
        // The rate flag divides the frames by the elapsed seconds and the invert flag turns that
        // over into seconds per frame: 4096000 frames in 0.04096 s read as 10 ns.
        state.counters["time_per_frame"] = benchmark::Counter ((double) frames,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void runLimiter (benchmark::State& state, double amplitude, bool expectIdle)
    {
        CeilingLimiter limiter;
        limiter.prepare (48000.0, 12.0);
        limiter.apply ({ 0.0, -1.0, 60.0, 12.0, 1.0 });

        const auto left = noise (blockFrames, amplitude, 1u);
        const auto right = noise (blockFrames, amplitude, 2u);

        // Warm up past the counters that decide between idle and active.
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int i = 0; i < blockFrames; ++i)
            {
                auto a = left[(size_t) i], b = right[(size_t) i];
                limiter.process (a, b);
            }
        }

        // Checked after the warm-up of 3 * 4096 frames (256 ms at 48 kHz). An error set before the
        // timed loop keeps the loop from being entered, so a changed amplitude or setting shows up
        // as a failed run and not as a figure for the wrong mode.
        if (limiter.isIdle() != expectIdle)
            state.SkipWithError ("the limiter is not in the intended mode");

        for (auto _ : state)
        {
            double sum = 0.0;

            for (int i = 0; i < blockFrames; ++i)
            {
                auto a = left[(size_t) i], b = right[(size_t) i];
                sum += limiter.process (a, b) + a + b;
            }

            benchmark::DoNotOptimize (sum);
        }

        reportPerFrame (state, blockFrames);
    }

    void limiterIdle (benchmark::State& state)      { runLimiter (state, 0.25, true); }
    void limiterFull (benchmark::State& state)      { runLimiter (state, 2.0, false); }

    /** The limiter as the output stage runs it (runs of samples at once), alone or with
        the band limit ahead of it (the stage's limit() at unity output gain): the pair
        gives the cost of limiting against what it was without the band limit. */
    void limiterRuns (benchmark::State& state)
    {
        const bool withBandLimit = state.range (0) != 0;
        const auto amplitude = state.range (1) != 0 ? 2.0 : 0.25;
        const auto sourceLeft = noise (blockFrames, amplitude, 1u), sourceRight = noise (blockFrames, amplitude, 2u);
        // Processing is in place, so the untouched sources are kept to refill these: without that
        // the second iteration would limit material already limited by the first.
        auto left = sourceLeft, right = sourceRight;

        CeilingLimiter limiter;
        limiter.prepare (48000.0, 12.0);
        limiter.apply ({ 0.0, -1.0, 60.0, 12.0, 1.0 });

        OutputStage stage;
        stage.prepare (48000.0, 12.0);
        OutputStage::Settings settings;
        // The same five values as the bare limiter gets above; if they differed, the pair would no
        // longer show the band limit's cost alone.
        settings.limiter = { 0.0, -1.0, 60.0, 12.0, 1.0 };
        stage.reset (settings, false);

        for (auto _ : state)
        {
            left = sourceLeft;      // same size: a copy, no allocation
            right = sourceRight;

            if (withBandLimit)
                stage.limit (left.data(), right.data(), blockFrames);
            else
                for (int start = 0; start < blockFrames; start += TruePeakDetector::blockLength)
                    limiter.processBlock (left.data() + start, right.data() + start, TruePeakDetector::blockLength);

            // The two pointers escape to the library, and the clobber after them makes the
            // compiler treat the samples as read, so the writes cannot be dropped.
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        reportPerFrame (state, blockFrames);
        state.SetLabel (std::string (withBandLimit ? "band limit + limiter" : "limiter alone") + (amplitude > 1.0 ? ", limiting" : ", idle"));
    }

    void bandLimit (benchmark::State& state)
    {
        const auto sourceLeft = noise (blockFrames, 1.0, 3u), sourceRight = noise (blockFrames, 1.0, 4u);
        auto left = sourceLeft, right = sourceRight;
        BandLimitFilter filter;
        filter.prepare (48000.0, 2);

        for (auto _ : state)
        {
            left = sourceLeft;
            right = sourceRight;
            filter.process (0, left.data(), blockFrames);
            filter.process (1, right.data(), blockFrames);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        reportPerFrame (state, blockFrames);
    }

    void curveShaper (benchmark::State& state)
    {
        CurveShaper shaper;
        // 192 kHz is 48 kHz oversampled four times: a frame here is a quarter of a host frame, so
        // the cost per host frame at that factor is four times the figure.
        shaper.prepare (192000.0);
        ShaperSettings settings;
        settings.pushDb = 6.0;
        settings.effect = 0.3;
        settings.clip = state.range (0) != 0;
        shaper.apply (settings);

        const auto sourceLeft = noise (blockFrames, 1.0, 3u);
        const auto sourceRight = noise (blockFrames, 1.0, 4u);
        auto left = sourceLeft, right = sourceRight;

        for (auto _ : state)
        {
            left = sourceLeft;      // same size: a copy, no allocation
            right = sourceRight;
            shaper.process (left.data(), right.data(), blockFrames);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        reportPerFrame (state, blockFrames);
    }
}

BENCHMARK (limiterIdle)->Name ("CeilingLimiter/idle");
BENCHMARK (limiterFull)->Name ("CeilingLimiter/full");
// Four runs: the first argument switches the band limit, the second picks amplitude 0.25 or 2.0.
// Compare runs with the same second argument to read the band limit's cost.
BENCHMARK (limiterRuns)->Name ("CeilingLimiter/runs")->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
BENCHMARK (bandLimit)->Name ("BandLimitFilter/stereo");
BENCHMARK (curveShaper)->Name ("CurveShaper/process")->ArgName ("clip")->Arg (0)->Arg (1);
