// pelk-editor-picture IN OUT.png [--loudness] [--set id=value ...]
//
// Runs PELK over an audio file with its editor open, the editor's timer
// ticking every 33 ms of audio as it would while the file plays, and saves
// the window as it looks at the end: meters, readouts, curve and waveform
// showing what the plug-in did to the last seconds of the file (with
// --loudness, the loudness panel in the curve's place). The theme and
// language are the ones the settings give (nothing is written to them).
// The picture is written as pelk-render writes its outputs: never over the
// input, a folder, a device or a read-only file, and whole or not at all.

#include "editor/PelkAudioProcessorEditor.h"
#include "shell/PelkAudioProcessor.h"
#include "tools/render/AudioInput.h"
#include "tools/render/Render.h"

#include <cstdio>

namespace
{
    const char* const usage = "usage: pelk-editor-picture IN OUT.png [--loudness] [--set id=value ...]\n";

    // Changes nothing unless the whole assignment is usable: a known id, an equals sign, digits
    // and signs only, and a value inside the parameter's range. A value out of range is refused
    // rather than clamped, so the picture shows the setting that was typed.
    bool applySetting (PelkAudioProcessor& p, const juce::String& assignment)
    {
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = p.parameters.getParameter (id);

        if (parameter == nullptr || ! assignment.containsChar ('=') || ! text.containsOnly ("0123456789.-"))
            return false;

        const float value = text.getFloatValue();
        const auto range = p.parameters.getParameterRange (id);

        if (value < range.start || value > range.end)
            return false;

        // The host-side value runs from 0 to 1, so the value in the parameter's own units is
        // converted first.
        parameter->setValueNotifyingHost (range.convertTo0to1 (value));
        return true;
    }

    void setLayout (PelkAudioProcessor& p, int channels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        p.setBusesLayout (layout);
    }

    int run (const juce::StringArray& args)
    {
        if (args.size() < 2)
        {
            std::fputs (usage, stderr);
            return 2;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto inFile = cwd.getChildFile (args[0]), outFile = cwd.getChildFile (args[1]);
        juce::String error;
        auto input = render::AudioInput::open (inFile, error);

        if (input == nullptr)
        {
            std::fprintf (stderr, "pelk-editor-picture: %s\n", error.toRawUTF8());
            return 1;
        }

        if (auto problem = render::outputProblem (outFile, { inFile }))
        {
            std::fprintf (stderr, "pelk-editor-picture: %s; nothing was written\n", problem->toRawUTF8());
            return 1;
        }

        PelkAudioProcessor processor;
        setLayout (processor, input->channels);

        for (int i = 2; i < args.size(); ++i)
        {
            if (args[i] == "--loudness")
            {
                processor.getViewState().setLoudnessViewShown (true);
                continue;
            }

            if (args[i] != "--set" || i + 1 >= args.size() || ! applySetting (processor, args[i + 1]))
            {
                std::fprintf (stderr, "pelk-editor-picture: cannot use %s\n%s", args[i].toRawUTF8(), usage);
                return 2;
            }

            ++i;
        }

        const int tick = juce::jmax (1, juce::roundToInt (input->sampleRate * 0.033));
        processor.prepareToPlay (input->sampleRate, tick);

        PelkAudioProcessorEditor editor (processor.editorParts());
        juce::AudioBuffer<float> block (input->channels, tick);
        juce::MidiBuffer midi;

        for (;;)
        {
            const int n = input->read (block.getArrayOfWritePointers(), tick);

            if (n < 0)
            {
                std::fprintf (stderr, "pelk-editor-picture: %s\n", input->error.toRawUTF8());
                return 1;
            }

            if (n == 0)
                break;

            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), input->channels, n);
            processor.processBlock (part, midi);
            editor.getContent().timerCallback();
        }

        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }

        const auto written = render::writeOutputFile (outFile, { inFile }, [&image] (std::unique_ptr<juce::OutputStream> out)
                                                      { return juce::PNGImageFormat().writeImageToStream (image, *out); });
        if (written.has_value())
        {
            std::fprintf (stderr, "pelk-editor-picture: %s\n", written->toRawUTF8());
            return 1;
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    render::removeTemporaryOutputOnSignals();
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
