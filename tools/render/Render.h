#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Parameters.h"
#include "engine/dsp/CeilingSchedule.h"
#include "tools/render/CodecCheck.h"
#include "tools/render/DemoMix.h"
#include "tools/render/Dither.h"
#include "tools/render/SafeOutput.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PelkAudioProcessor;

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

        int bits = 0;                     // --bits 16 or 24: integers with dither; 0 writes 24 bits rounded, as before
        std::optional<Dither::Mode> dither; // --dither; TPDF when --bits is given without it
        std::optional<double> rate;       // --rate: the input resampled to this rate before PELK
        std::vector<CodecChoice> codecs;    // --codecs: lossy round trips measured after the render
        bool codecSafe = false;           // --codec-safe: lower the working ceiling until every decode holds techo
        bool codecSafeWhole = false;      // --codec-safe=global: lowered for the whole file, not only where a decode goes over
        std::vector<CeilingPlace> ceilingPlaces; // where --codec-safe lowers the ceiling, in the input's frames
        int jobs = 0;                     // --jobs: files of a batch rendered at once; 0 is one per core

        std::optional<double> targetLufs; // --target-lufs: the integrated loudness to reach
        juce::File report;                // --report: where the JSON report goes (none when empty)

        // A batch: several inputs rendered into outDir (set when --out-dir is given).
        juce::Array<juce::File> inputs;
        juce::File outDir;

        bool help = false;    // -h or --help given as an option (not as another option's value)
        bool version = false; // --version
        bool parameters = false; // --parameters
        juce::File demo;      // --make-demo: where the demo mix goes (nothing is rendered)

        bool isBatch() const { return outDir != juce::File(); }
    };

    /** One render of a loudness target search, with the push it was given. */
    struct Pass
    {
        float pushDb = 0.0f, inputDb = 0.0f, outputDb = 0.0f;
        double outputLufs = -HUGE_VAL, outputTruePeakDb = -HUGE_VAL;
    };

    /** How far a target search may move its one push coordinate: the push (empuje)
        over its range, then the input gain (entrada) above the user's value, or the output
        gain (salida) below it for targets under the input. */
    struct PushRange
    {
        float pushMaxDb = ParamIDs::info (ParamIDs::iEmpuje).maximum;
        float baseInputDb = 0.0f, inputMaxDb = ParamIDs::info (ParamIDs::iEntrada).maximum;
        float baseOutputDb = 0.0f, outputMinDb = ParamIDs::info (ParamIDs::iSalida).minimum;

        double lowest() const { return (double) outputMinDb - baseOutputDb; }
        double highest() const { return (double) pushMaxDb + inputMaxDb - baseInputDb; }

        /** The push at coordinate x: x >= 0 is pushDb (then inputDb), x < 0 lowers outputDb. */
        Pass at (double x) const;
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

        std::vector<std::pair<juce::String, float>> parameters; // every parameter's value as rendered

        // Filled when a target was asked for.
        std::optional<double> targetLufs;
        bool targetReached = false;
        std::vector<Pass> passes;

        // Filled when codecs were asked for: the decodes of the final output, and
        // with --codec-safe the ceiling asked for, the passes it took and the
        // loudness the lower working ceiling (ceilingDb) cost.
        std::vector<CodecReading> codecReadings;
        std::vector<CeilingPlace> codecSafePlaces; // the local mode's places, in frames
        double requestedCeilingDb = 0.0;
        int codecPasses = 0;
        double codecSafeCostLu = 0.0;
        bool codecsHeld = true;
    };

    /** Whether the output has an integrated loudness: the standard's gate leaves
        nothing to measure in silence or in less than one 400 ms block. */
    inline bool hasIntegratedLoudness (const Figures& f)
    {
        return std::isfinite (f.outputLufs);
    }

    /** Every codec's decode at most this far above techo counts as held; --codec-safe
        aims for none above techo at all, which leaves the margin to other decoders. */
    inline bool codecHeld (const CodecReading& r, double ceilingDb)
    {
        return r.truePeakDb <= ceilingDb + 0.05;
    }

    /** Exit codes of pelk-render. */
    enum ExitCode
    {
        exitOk = 0,
        exitFailed = 1,          // nothing written for this input (or for some input of a batch)
        exitUsage = 2,
        exitTargetMissed = 3,    // rendered, but the loudness target lies out of reach (or the output has no integrated
                                 // loudness to meet it with); the closest result was written
        exitReportFailed = 4     // rendered (every output written), but the report could not be written
    };

    /** The most files of a batch rendered at once. */
    inline constexpr int maxJobs = 64;

    /** Within this many LU of the target counts as reached. */
    constexpr double targetTolerance = 0.1;

    /** Checks the output path before anything is rendered (the input is checked when it is opened):
        outputProblem(), then the format the output's name asks for. */
    std::optional<juce::String> validate (const Options&);

    /** The factory preset (Options::preset), then the --set values, in the order given;
        an unknown preset is refused, naming the factory presets. */
    std::optional<juce::String> applySettings (PelkAudioProcessor&, const Options&);

    /** One render per input of a batch, each with its output path in the output folder. */
    std::vector<Options> batchJobs (const Options&);

    /** Why the report cannot go where it was asked to: onto an input or an
        output of the run, or onto something that is not a regular file (a
        folder, a device, a pipe, a link), which is left as it is. */
    std::optional<juce::String> reportPathProblem (const juce::File& report, const std::vector<Options>& jobs);

    /** The report as strict JSON (RFC 8259): every control character escaped as
        \uXXXX (the framework's writer puts out "\a", which is not JSON), line
        ends LF, two spaces of indentation. Objects, arrays, strings, numbers,
        booleans and null; a non-finite number is written as null. */
    juce::String toJson (const juce::var& value);

    /** Writes the report as a whole or not at all, by writeOutputFile(). */
    bool writeTextAtomically (const juce::File& file, const juce::String& text);

    /** Why a batch cannot be rendered without destroying a file: an output that
        is one of the batch's inputs, or two inputs rendered to one output.
        Nothing when every output is a file of its own. */
    std::optional<juce::String> batchCollision (const std::vector<Options>& jobs);

    /** Renders; on failure nothing is written and the error is returned.
        For inputs longer than 30 seconds, progress (0..1) is called now and then (once per pass).
        With a target, passes are rendered until the output's loudness is within targetTolerance
        of it; passDone is called after each. An unreachable target writes the closest result
        and leaves figures.targetReached false. */
    std::optional<juce::String> renderFile (const Options&, Figures& figures, const std::function<void (double)>& progress,
                                            const std::function<void (const Pass&)>& passDone = nullptr,
                                            const std::function<void (const Figures&)>& codecPassDone = nullptr);

    /** The report as one JSON object: the figures, or the error when the render failed. */
    juce::var reportObject (const Options&, const Figures&, const std::optional<juce::String>& error);

    /** The limiter's promise: the output's true peak (TruePeakMeter, 16x band-limited
        reconstruction) at most this far above techo. */
    inline constexpr double ceilingToleranceDb = 0.05;

    inline bool ceilingHeld (const Figures& f)
    {
        return f.outputTruePeakDb <= f.ceilingDb + ceilingToleranceDb;
    }
}
