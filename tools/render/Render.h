#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** Runs PELK over an audio file: the command-line renderer's work, apart from
    argument parsing and printing so that it can be tested directly. */
namespace render
{
    struct Options
    {
        juce::File input, output;
        std::vector<std::pair<juce::String, float>> settings; // parameter ID, value in its own units
        juce::String preset;                                  // factory preset name, empty for none
        bool floatOutput = false;                             // 32-bit float instead of 24-bit
        int blockSize = 512;
    };

    struct Figures
    {
        double inputLufs = -HUGE_VAL, outputLufs = -HUGE_VAL;
        double inputTruePeakDb = -HUGE_VAL, outputTruePeakDb = -HUGE_VAL;
        double maxGainReductionDb = 0.0;
        double ceilingDb = 0.0;                               // techo as rendered
        bool ceilingApplies = true;                           // false with delta or bypass on
        int latency = 0;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
        int channels = 0;
        juce::int64 nonFiniteSamples = 0; // NaNs and infinities in the input, replaced by 0
        juce::StringArray warnings;       // e.g. a truncated input
    };

    /** Parses IN OUT [--set id=value ...] [--preset NAME] [--float].
        Returns an error message, or nothing when the options are usable. */
    std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& out);

    /** Checks the output path before anything is rendered (the input is checked when it is opened). */
    std::optional<juce::String> validate (const Options&);

    /** Renders; on failure nothing is written and the error is returned.
        For inputs longer than 30 seconds, progress (0..1) is called now and then. */
    std::optional<juce::String> renderFile (const Options&, Figures& figures, const std::function<void (double)>& progress);

    /** Makes SIGINT, SIGTERM and SIGHUP remove a render's temporary output before the process ends. */
    void removeTemporaryOutputOnSignals();

    /** The limiter's promise: the output's true peak by the standard's meter at most
        this far above techo. */
    inline constexpr double ceilingToleranceDb = 0.05;

    inline bool ceilingHeld (const Figures& f)
    {
        return f.outputTruePeakDb <= f.ceilingDb + ceilingToleranceDb;
    }

    /** Writes a short synthetic mix (drums, bass, chords) to make a demo with. */
    std::optional<juce::String> writeDemoMix (const juce::File& file, double seconds);
}
