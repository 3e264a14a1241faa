// Whole-processor cost: real-time factor at 48 kHz stereo in 512-sample blocks,
// per quality, with the analysis gate closed (no view) and open (editor shown);
// the heap one prepared instance holds; and the AVX-512 kernel set against AVX2.

#include "shell/PelkAudioProcessor.h"
#include "engine/ShaperSection.h"
#include "engine/dsp/BandLimitFilter.h"
#include "engine/dsp/LoudnessStatistics.h"
#include "engine/dsp/VectorKernels.h"

#include "tools/bench/LoudMaterial.h"
#include "tools/bench/WideKernels.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace
{
    // Registers Google Benchmark functions that push one fixed stretch of loud stereo material
    // through a plug-in processor, or through one section of it, in blocks. Each timing benchmark
    // sets up and prepares its subject before the timed loop, then refills a work block ahead of
    // every call, because processing overwrites the block in place. The plain timings let the
    // library divide audio seconds by wall time. The comparisons add up their own clock readings
    // and form ratios from the sums, so both sides come from the same iterations. The preferred
    // kernel set is not tied to one processor, so the code that changes it also resets it.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // 94 * 512 = 48128 frames, which is 1.003 s at 48 kHz but only about 0.50 s at 96 kHz. The
    // counters therefore compute the audio length from the frame count and the sample rate instead
    // of assuming one second per iteration.
    constexpr int blocks = 94; // about one second per iteration

    // Takes value in the parameter's own units and normalises it, since the host-facing setter
    // expects 0 to 1. The id must name an existing parameter, because the pointer is used without
    // a check.
    void setParam (PelkAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    /** One second of the material through p, block by block. */
    void processSecond (PelkAudioProcessor& p, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& block,
                        juce::MidiBuffer& midi)
    {
        // The source needs two channels of at least blocks * blockSize frames. On return the block
        // holds the output of the last call only.
        for (int b = 0; b < blocks; ++b)
        {
            // The block is both input and output, so it must be refilled every time; otherwise the
            // next call would process the previous result instead of the material.
            block.copyFrom (0, 0, source, 0, b * blockSize, blockSize);
            block.copyFrom (1, 0, source, 1, b * blockSize, blockSize);
            p.processBlock (block, midi);
        }
    }

    // Times the loop as a whole, so the copies into the block, and the draining of the records
    // when the gate is open, count towards the result along with processBlock.
    void wholeProcessor (benchmark::State& state)
    {
        const int quality = (int) state.range (0);
        const bool gateOpen = state.range (1) != 0;

        PelkAudioProcessor p;
        // The parameters are set ahead of prepareToPlay so that they are already in place when the
        // processor prepares itself.
        setParam (p, "calidad", (float) quality);
        setParam (p, "empuje", 12.0f);
        p.prepareToPlay (rate, blockSize);
        // Setting the flag directly stands for a shown editor, so no window has to be created for
        // the open-gate case.
        p.feeds.editorOpen = gateOpen;

        const auto source = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        WaveRecord records[256];

        for (auto _ : state)
        {
            processSecond (p, source, block, midi);

            // Nothing else consumes the wave records here, so the benchmark takes the reader's
            // part and empties the feed after every pass, up to 256 records at a time, until a
            // read returns none.
            if (gateOpen)
                while (p.feeds.readWaveRecords (records, 256) > 0) {}

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        const double audioSeconds = (double) state.iterations() * blocks * blockSize / rate;
        // With kIsRate the library divides this value by the elapsed time. For example, 40
        // iterations are 40.1 s of audio, and if they take 0.8 s the counter shows about 50 times
        // real time.
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        // The shift turns the quality index into the factor shown in the label: 0 gives x1, 2
        // gives x4 and 4 gives x16.
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + (gateOpen ? " gate open" : " gate closed")).toStdString());
    }

    /** The whole processor (window closed) on the AVX-512 kernel set against the same
        processor on the AVX2 set, timed alternately in one run: avx512_over_avx2 is the
        ratio of their times. Each runs with its set preferred, so that a section built
        while it plays takes that set too. */
    void avx512AgainstAvx2 (benchmark::State& state)
    {
        const WideKernels sets;
        // runOn has already marked the benchmark as skipped, so it must return before the loop;
        // past this point both kernel pointers are non-null.
        if (! sets.runOn (state))
            return;

        const int quality = (int) state.range (0);
        // Prefers the given set before constructing, so that the processor is built and prepared
        // under it. The preference stays in force afterwards, which is why timed sets it again
        // before each run.
        const auto makeProcessor = [&] (const VectorKernels* kernels)
        {
            preferKernels (kernels);
            auto p = std::make_unique<PelkAudioProcessor>();
            setParam (*p, "calidad", (float) quality);
            setParam (*p, "empuje", 12.0f);
            p->prepareToPlay (rate, blockSize);
            return p;
        };

        auto onAvx2 = makeProcessor (sets.avx2);
        auto onAvx512 = makeProcessor (sets.avx512);
        const auto source = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        double avx2Seconds = 0.0, avx512Seconds = 0.0;

        const auto timed = [&] (PelkAudioProcessor& p, const VectorKernels* kernels)
        {
            // Switched before the clock starts, so the switch itself is not part of the
            // measurement. The block copies inside processSecond are, equally for both sets.
            preferKernels (kernels);
            const auto start = std::chrono::steady_clock::now();
            processSecond (p, source, block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        for (auto _ : state)
        {
            const double a = timed (*onAvx2, sets.avx2);
            const double b = timed (*onAvx512, sets.avx512);
            avx2Seconds += a;
            avx512Seconds += b;
            // The benchmark is registered with manual time, so each iteration has to report its
            // own duration; here it is the sum of both runs.
            state.SetIterationTime (a + b);
        }

        // The last timed call left the AVX-512 set preferred. Clearing that keeps the choice from
        // carrying over into benchmarks that run later in the same process.
        preferKernels (nullptr);
        const double audioSeconds = (double) state.iterations() * blocks * blockSize / rate;
        state.counters["avx2_x_realtime"] = audioSeconds / avx2Seconds;
        state.counters["avx512_x_realtime"] = audioSeconds / avx512Seconds;
        // Below 1 means AVX-512 is faster: 0.016 s against 0.020 s gives 0.8.
        state.counters["avx512_over_avx2"] = avx512Seconds / avx2Seconds;
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality)).toStdString());
    }

    /** The whole processor (window closed) against the same chain without the band
        limit ahead of the limiter, the one stage it has that the chain before did not:
        the band limit's own cost on the same frames is timed in the same iterations,
        and before_ratio = P / (P - B) is the processor's cost against that chain. */
    void againstChainWithoutBandLimit (benchmark::State& state)
    {
        using clock = std::chrono::steady_clock;
        const int quality = (int) state.range (0);
        const auto sampleRate = (double) state.range (1);

        PelkAudioProcessor p;
        setParam (p, "calidad", (float) quality);
        setParam (p, "empuje", 12.0f);
        p.prepareToPlay (sampleRate, blockSize);

        const auto source = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::AudioBuffer<double> filtered (2, blockSize);
        juce::MidiBuffer midi;
        BandLimitFilter filter;
        filter.prepare (sampleRate, 2);
        clock::duration processorTime {}, bandLimitTime {};

        for (auto _ : state)
        {
            for (int b = 0; b < blocks; ++b)
            {
                block.copyFrom (0, 0, source, 0, b * blockSize, blockSize);
                block.copyFrom (1, 0, source, 1, b * blockSize, blockSize);

                // Copies the input to double before processBlock overwrites the block, so the
                // separate filter works on the unprocessed material. The conversion stays outside
                // both timed spans.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        filtered.setSample (ch, i, block.getSample (ch, i));

                const auto start = clock::now();
                p.processBlock (block, midi);
                // One reading ends the processor's span and starts the filter's, so the two spans
                // adjoin without overlapping.
                const auto middle = clock::now();
                filter.process (0, filtered.getWritePointer (0), blockSize);
                filter.process (1, filtered.getWritePointer (1), blockSize);
                const auto end = clock::now();

                processorTime += middle - start;
                bandLimitTime += end - middle;
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::DoNotOptimize (filtered.getReadPointer (0));
        }

        const auto processorSeconds = std::chrono::duration<double> (processorTime).count();
        const auto bandLimitSeconds = std::chrono::duration<double> (bandLimitTime).count();
        const double audioSeconds = (double) state.iterations() * blocks * blockSize / sampleRate;
        state.counters["x_realtime"] = audioSeconds / processorSeconds;
        state.counters["band_limit_share"] = bandLimitSeconds / processorSeconds;
        // With P = 10 s and B = 1 s this is 10 / 9 = 1.11, so the processor costs about 11 % more
        // than the chain without the stage. The formula needs P to be larger than B.
        state.counters["before_ratio"] = processorSeconds / (processorSeconds - bandLimitSeconds);
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + " at " + juce::String (sampleRate / 1000.0, 1)
                         + " kHz, gate closed, against the chain without the band limit").toStdString());
    }

    /** The whole processor with its window open against the same without the
        loudness panel's figures: what they add (a gating block and a short-term
        reading into the histograms, then the integrated figure and the range
        read from them, at every 100 ms block) is timed on the same blocks in the
        same iterations, over histograms holding an hour of readings, and
        before_ratio = P / (P - L). */
    void windowOpenAgainstWithoutLoudnessFigures (benchmark::State& state)
    {
        using clock = std::chrono::steady_clock;
        const int quality = (int) state.range (0);

        PelkAudioProcessor p;
        setParam (p, "calidad", (float) quality);
        setParam (p, "empuje", 12.0f);
        p.prepareToPlay (rate, blockSize);
        p.feeds.editorOpen = true;

        LoudnessStatistics statistics;
        statistics.prepare();
        uint32_t seed = 7;
        // A small linear congruential generator whose unsigned arithmetic wraps at 2^32. The
        // quotient lies in [0, 1), so readings fall in [-18, -10). The fixed seed makes every run
        // see the same sequence.
        const auto reading = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return -14.0 + 8.0 * ((double) seed / 4294967296.0 - 0.5);
        };
        // 36000 pairs are 3600 s at ten readings a second. Filling them in before the loop keeps
        // this work out of the timing.
        for (int i = 0; i < 36000; ++i)
            statistics.addMomentary (reading()), statistics.addShortTerm (reading());

        const auto source = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        WaveRecord records[256];
        clock::duration processorTime {}, figuresTime {};
        // The cast applies to rate before the division: 48000 / 10 = 4800 samples.
        const int samplesPerReading = (int) rate / 10;
        int sinceReading = 0;
        double sink = 0.0;

        for (auto _ : state)
        {
            for (int b = 0; b < blocks; ++b)
            {
                block.copyFrom (0, 0, source, 0, b * blockSize, blockSize);
                block.copyFrom (1, 0, source, 1, b * blockSize, blockSize);

                const auto start = clock::now();
                p.processBlock (block, midi);
                const auto middle = clock::now();

                // Carries the remainder from block to block and across iterations. After ten
                // blocks the count is 5120, so one reading is due and 320 samples remain; nine
                // blocks later it is 4928, leaving 128. Since a block is shorter than 4800
                // samples, the body runs at most once per block.
                for (sinceReading += blockSize; sinceReading >= samplesPerReading; sinceReading -= samplesPerReading)
                {
                    statistics.addMomentary (reading());
                    statistics.addShortTerm (reading());
                    // Summing the figures and handing the sum to DoNotOptimize keeps the compiler
                    // from discarding the calculations being timed.
                    sink += statistics.getIntegratedLufs() + statistics.getLoudnessRangeLu();
                }

                const auto end = clock::now();
                processorTime += middle - start;
                figuresTime += end - middle;
            }

            // Drained outside the clock readings, so it affects neither x_realtime nor
            // before_ratio, though the library's own time for the iteration includes it.
            while (p.feeds.readWaveRecords (records, 256) > 0) {}
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::DoNotOptimize (sink);
        }

        const auto processorSeconds = std::chrono::duration<double> (processorTime).count();
        const auto figuresSeconds = std::chrono::duration<double> (figuresTime).count();
        const double audioSeconds = (double) state.iterations() * blocks * blockSize / rate;
        state.counters["x_realtime"] = audioSeconds / processorSeconds;
        state.counters["before_ratio"] = processorSeconds / (processorSeconds - figuresSeconds);
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality)
                         + " gate open, against the same without the loudness panel's figures").toStdString());
    }

    /** The whole processor (window closed) with the automatic release against the
        same with the fixed one, block by block in the same iterations on the same
        loud material: auto_ratio = time with auto on / time with it off. */
    void automaticAgainstFixedRelease (benchmark::State& state)
    {
        using clock = std::chrono::steady_clock;
        const int quality = (int) state.range (0);
        const auto sampleRate = (double) state.range (1);
        PelkAudioProcessor processors[2];

        // The index doubles as the value of the "auto" parameter, so processor 0 and times[0]
        // belong to the fixed release and index 1 to the automatic one.
        for (int k = 0; k < 2; ++k)
        {
            setParam (processors[k], "calidad", (float) quality);
            setParam (processors[k], "empuje", 12.0f);
            setParam (processors[k], "auto", (float) k);
            processors[k].prepareToPlay (sampleRate, blockSize);
        }

        const auto source = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        clock::duration times[2] {};

        for (auto _ : state)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int k = 0; k < 2; ++k)
                {
                    // Refilled for each processor, not once per block, because the first one's
                    // output would otherwise become the second one's input.
                    block.copyFrom (0, 0, source, 0, b * blockSize, blockSize);
                    block.copyFrom (1, 0, source, 1, b * blockSize, blockSize);
                    const auto start = clock::now();
                    processors[k].processBlock (block, midi);
                    times[k] += clock::now() - start;
                }
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        const auto fixedSeconds = std::chrono::duration<double> (times[0]).count();
        const auto automaticSeconds = std::chrono::duration<double> (times[1]).count();
        const double audioSeconds = (double) state.iterations() * blocks * blockSize / sampleRate;
        state.counters["x_realtime_auto"] = audioSeconds / automaticSeconds;
        // A value of 1.05 means that the automatic release makes the whole processor 5 % slower.
        state.counters["auto_ratio"] = automaticSeconds / fixedSeconds;
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + " at " + juce::String (sampleRate / 1000.0, 1)
                         + " kHz, gate closed, auto on against off").toStdString());
    }

    /** The floor under the whole processor: one section alone (the framework's
        oversampler with its stages and a tanh per oversampled sample). */
    void sectionAlone (benchmark::State& state)
    {
        const int quality = (int) state.range (0);
        auto section = buildSection (quality, rate, blockSize);
        ShaperSettings settings;
        settings.pushDb = 6.0; // full tanh
        settings.effect = 1.0;
        // Applied once before the loop, so the timing covers processing with constant settings.
        section->shaper.apply (settings);

        auto audio = loudMaterial<float> (blockSize * blocks);
        juce::AudioBuffer<double> block (2, blockSize);

        for (auto _ : state)
        {
            for (int b = 0; b < blocks; ++b)
            {
                // The section works in double while the material is float, so samples are
                // converted one by one. This happens inside the timed loop and is part of the
                // reported figure.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, audio.getSample (ch, b * blockSize + i));

                // AudioBlock is a view that owns no samples, so the section writes its result
                // straight into block.
                section->process (juce::dsp::AudioBlock<double> (block));
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        const double audioSeconds = (double) state.iterations() * blocks * blockSize / rate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality) + " section alone").toStdString());
    }

    // Measures memory, not speed: it compares the allocator's count of bytes in use before and
    // after one processor is built and prepared at the given quality.
    void instanceMemory (benchmark::State& state)
    {
        const int quality = (int) state.range (0);
        size_t bytes = 0;

        for (auto _ : state)
        {
            const auto before = mallinfo2().uordblks;
            auto p = std::make_unique<PelkAudioProcessor>();
            setParam (*p, "calidad", (float) quality);
            p->prepareToPlay (rate, blockSize);
            // Read while p is still alive, as it is freed at the end of the iteration. Each pass
            // overwrites the value, so the last one is reported, and anything allocated once and
            // kept by the first pass is not counted in it.
            bytes = mallinfo2().uordblks - before;
            benchmark::DoNotOptimize (p.get());
        }

        state.counters["heap_kB"] = (double) bytes / 1024.0;
        state.SetLabel ((juce::String ("x") + juce::String (1 << quality)).toStdString());
    }
}

// Five qualities with the gate closed and open make ten runs. UseRealTime bases the rate counter
// on wall time instead of CPU time.
BENCHMARK (wholeProcessor)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->UseRealTime();
// MinTime counts the manually reported time, so iterations go on until the two sets together have
// run for about two seconds.
BENCHMARK (avx512AgainstAvx2)->Arg (0)->Arg (2)->Arg (4)->ArgName ("quality")->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (againstChainWithoutBandLimit)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 44100, 48000, 96000 } })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (windowOpenAgainstWithoutLoudnessFigures)->Arg (0)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (automaticAgainstFixedRelease)->ArgsProduct ({ { 0, 2, 4 }, { 44100, 48000, 96000 } })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (sectionAlone)->DenseRange (1, 4)->Unit (benchmark::kMillisecond)->UseRealTime();
// The count is fixed because the result is a size, and more iterations would not refine it as they
// do a timing.
BENCHMARK (instanceMemory)->DenseRange (0, 4)->Iterations (3);
