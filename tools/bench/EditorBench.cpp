// The editor's 33 ms timer tick with the repaints it asks for, drawn by the
// software renderer into an image of the window's size: 900 x 520 and
// 1800 x 1040 (the largest window).

#include "editor/EditorLayout.h"
#include "editor/PelkAudioProcessorEditor.h"
#include "engine/PelkAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void editorTimerTick (benchmark::State& state)
    {
        static juce::ScopedJuceInitialiser_GUI framework;

        const int width = (int) state.range (0);
        PelkAudioProcessor processor;
        PelkAudioProcessorEditor editor (processor);
        editor.setSize (width, juce::roundToInt (width / EditorLayout::aspectRatio));

        // What one tick repaints: the curve and wave views and the meter panel,
        // in window pixels.
        const float scale = (float) editor.getWidth() / (float) EditorLayout::designWidth;
        juce::RectangleList<int> dirty;
        for (auto r : { EditorLayout::curveView, EditorLayout::waveView, EditorLayout::meterPanel })
            dirty.add (r.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());

        juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            editor.getContent().timerCallback();
            juce::Graphics g (window);
            g.reduceClipRegion (dirty);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (window.getPixelAt (400, 200));
        }

        state.SetLabel (juce::String (editor.getWidth()).toStdString() + " x " + juce::String (editor.getHeight()).toStdString());
    }
}

BENCHMARK (editorTimerTick)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
