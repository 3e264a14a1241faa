// Own half-band stages against the framework's oversampler, timed in the same run:
// each iteration processes the same second of audio through the reference and
// through the own path, one after the other, so that drift in the machine's speed
// hits both alike. Counters: real-time factors of both and their ratio.

#include "shell/PelkAudioProcessor.h"
#include "engine/ShaperSection.h"

#include "tools/bench/LoudMaterial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // 94 blocks of 512 are 48128 samples, 1.003 s at 48 kHz; the real-time factors use this exact
    // product, not a rounded second.
    constexpr int blocks = 94; // about one second

    // Wall-clock time of one call. The steady clock never steps back, so a change of the system
    // time can't give a negative or inflated result.
    double secondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    /** Times reference and own work alternately; reports both and the speed-up. */
    void compare (benchmark::State& state, const std::function<void()>& reference, const std::function<void()>& own)
    {
        double referenceSeconds = 0.0, ownSeconds = 0.0;

        // One untimed run of each, so that first-call costs such as cold caches stay out of the
        // sums.
        reference();
        own();

        for (auto _ : state)
        {
            const double r = secondsOf (reference);
            const double o = secondsOf (own);
            referenceSeconds += r;
            ownSeconds += o;
            // The benchmarks are registered with UseManualTime, so each iteration must report its
            // own time. Both halves count, so the minimum time covers reference and own work
            // together.
            state.SetIterationTime (r + o);
        }

        // Audio seconds that each path processed, not the two added up. 100 iterations make 100.27
        // s; a path that needed 2 s for them runs at about 50 times real time. A speedup above 1
        // means the own path took less time.
        const double audioSeconds = (double) state.iterations() * blocks * blockSize / rate;
        state.counters["framework_x_realtime"] = audioSeconds / referenceSeconds;
        state.counters["own_x_realtime"] = audioSeconds / ownSeconds;
        state.counters["speedup"] = referenceSeconds / ownSeconds;
    }

    /** The section alone: oversampler and curve (full tanh) on 48 kHz stereo. */
    void sectionOwnVsFramework (benchmark::State& state)
    {
        const int quality = (int) state.range (0);
        // Only the own side changes with this argument; the reference is the framework path in
        // both cases.
        const auto path = state.range (1) != 0 ? SectionPath::automatic : SectionPath::baseline;

        auto reference = buildSection (quality, rate, blockSize, SectionPath::framework);
        auto own = buildSection (quality, rate, blockSize, path);

        ShaperSettings settings;
        settings.pushDb = 6.0;
        settings.effect = 1.0;
        reference->shaper.apply (settings);
        own->shaper.apply (settings);

        const auto source = loudMaterial<double> (blockSize * blocks);
        // Scratch block shared by both sections. It is refilled from the source before every call,
        // so nothing a section writes into it reaches the source or the other section's input.
        juce::AudioBuffer<double> block (2, blockSize);

        auto runOver = [&] (ShaperSection& section)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, source, ch, b * blockSize, blockSize);

                section.process (juce::dsp::AudioBlock<double> (block));
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
        };

        compare (state, [&] { runOver (*reference); }, [&] { runOver (*own); });
        // Quality is the exponent of the factor: 2 gives x4, 4 gives x16. The kernel name shows
        // which set the own section really ran with.
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + " section, "
                         + own->kernels->name).toStdString());
    }

    /** The whole processor, editor closed, 48 kHz stereo in 512-sample blocks. */
    void processorOwnVsFramework (benchmark::State& state)
    {
        const int quality = (int) state.range (0);

        auto makeProcessor = [&] (SectionPath path)
        {
            auto p = std::make_unique<PelkAudioProcessor>();
            p->setSectionPath (path);

            // Values are given in the parameter's own units and converted, because
            // setValueNotifyingHost takes the normalised 0 to 1 range. Path and parameters are in
            // place before prepareToPlay.
            for (auto [id, value] : { std::pair<const char*, float> { "calidad", (float) quality }, { "empuje", 12.0f } })
            {
                auto* param = p->parameters.getParameter (id);
                param->setValueNotifyingHost (param->convertTo0to1 (value));
            }

            p->prepareToPlay (rate, blockSize);
            return p;
        };

        auto reference = makeProcessor (SectionPath::framework);
        auto own = makeProcessor (SectionPath::automatic);

        const auto source = loudMaterial<double> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        auto runOver = [&] (PelkAudioProcessor& p)
        {
            for (int b = 0; b < blocks; ++b)
            {
                // Converted sample by sample, since the source is double and the processor is fed
                // float. This runs inside the timed work, at the same cost for both sides.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, (float) source.getSample (ch, b * blockSize + i));

                p.processBlock (block, midi);
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
        };

        compare (state, [&] { runOver (*reference); }, [&] { runOver (*own); });
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + " whole processor, editor closed").toStdString());
    }
}

BENCHMARK (sectionOwnVsFramework)->ArgsProduct ({ { 2, 4 }, { 1, 0 } })->ArgNames ({ "quality", "avx2" })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
// Qualities 0 to 4, labelled x1 to x16.
BENCHMARK (processorOwnVsFramework)->DenseRange (0, 4)->ArgName ("quality")
    ->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
