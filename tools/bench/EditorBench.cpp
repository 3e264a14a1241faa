// The editor's 33 ms timer tick with the repaints it asks for, drawn by the
// software renderer into an image of the window's size: 900 x 520 and
// 1800 x 1040 (the largest window). The views are live: the processor runs
// loud material with the editor open, the wave history is full, and before
// each tick 33 ms more audio is processed (outside the timing), so the tick
// drains real records and the meters, readouts and curve dot move; the gain
// reduction trace and bar follow the limiter. With the loudness panel shown in
// the curve's place, its figures and its minute of history are live too.

#include "editor/EditorLayout.h"
#include "editor/PelkAudioProcessorEditor.h"
#include "shell/PelkAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int tickSamples = 1584; // 33 ms

    void setParam (PelkAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    /** Feeds the processor one tick's worth of a loud, moving signal. */
    struct Feeder
    {
        explicit Feeder (PelkAudioProcessor& p) : processor (p) {}

        PelkAudioProcessor& processor;
        juce::AudioBuffer<float> block { 2, tickSamples };
        juce::MidiBuffer midi;
        uint32_t seed = 1;
        int64_t t = 0;

        void tick()
        {
            for (int i = 0; i < tickSamples; ++i, ++t)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = (float) seed / 4294967296.0f - 0.5f;
                const float beat = std::exp (-(float) (t % 24000) / 6000.0f);
                const float tone = 0.5f * std::sin ((float) t * 0.0072f);
                block.setSample (0, i, beat * (tone + 0.4f * noise));
                block.setSample (1, i, beat * (tone - 0.4f * noise));
            }

            processor.processBlock (block, midi);
        }
    };

    void editorTimerTick (benchmark::State& state)
    {
        static juce::ScopedJuceInitialiser_GUI framework;

        const int width = (int) state.range (0);
        const bool loudnessPanel = state.range (1) != 0;
        PelkAudioProcessor processor;
        processor.getViewState().setLoudnessViewShown (loudnessPanel);
        setParam (processor, "empuje", 9.0f);
        setParam (processor, "techo", -1.0f);
        processor.prepareToPlay (rate, tickSamples);

        PelkAudioProcessorEditor editor (processor.editorParts());
        editor.setSize (width, juce::roundToInt (width / EditorLayout::aspectRatio));

        // Fill the wave history (4096 records, about 10 s) and the loudness
        // history (a minute) before timing.
        Feeder feeder (processor);
        for (int i = 0; i < 1900; ++i)
        {
            feeder.tick();
            editor.getContent().timerCallback();
        }

        // What one tick repaints: the curve and wave views and the meter panel,
        // in window pixels.
        const float scale = (float) editor.getWidth() / (float) EditorLayout::designWidth;
        juce::RectangleList<int> dirty;
        for (auto r : { EditorLayout::curveView, EditorLayout::waveView, EditorLayout::meterPanel })
            dirty.add (r.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());

        juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            state.PauseTiming();
            feeder.tick();
            state.ResumeTiming();

            editor.getContent().timerCallback();
            juce::Graphics g (window);
            g.reduceClipRegion (dirty);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (window.getPixelAt (400, 200));
        }

        state.SetLabel (juce::String (editor.getWidth()).toStdString() + " x " + juce::String (editor.getHeight()).toStdString()
                        + (loudnessPanel ? ", loudness panel" : ", curve"));
    }
}

BENCHMARK (editorTimerTick)->ArgsProduct ({ { 900, 1800 }, { 0, 1 } })->ArgNames ({ "width", "loudness" })->Unit (benchmark::kMillisecond);
