#include "tools/render/CodecSafe.h"

#include "tools/render/AudioInput.h"

#include <algorithm>
#include <cmath>

namespace render
{
    namespace
    {
        /** What every codec asked for says of the input's channels and rate (after
            --rate), before anything is rendered. */
        std::optional<juce::String> refusedCodec (const Options& o)
        {
            juce::String error;
            const auto input = AudioInput::open (o.input, error);

            if (input == nullptr)
                return std::nullopt; // the render says why

            const double rate = o.rate.value_or (input->sampleRate);

            for (const auto& choice : o.codecs)
                if (auto refusal = codecRefusal (choice, input->channels, rate))
                    return *refusal + "; nothing was rendered";

            return std::nullopt;
        }

        /** The rendered file (not yet in place) through every codec asked for. */
        std::optional<juce::String> measureCodecs (const Options& o, const juce::File& rendered, Figures& fig)
        {
            juce::String error;
            auto written = AudioInput::open (rendered, error);

            if (written == nullptr)
                return "cannot read back the render of " + o.output.getFullPathName() + ": " + error;

            juce::AudioBuffer<float> audio (written->channels, (int) std::max ((juce::int64) 1, fig.frames));
            const int got = written->read (audio.getArrayOfWritePointers(), audio.getNumSamples());

            if (got < 0)
                return "cannot read back the render of " + o.output.getFullPathName() + ": " + written->error;

            audio.setSize (written->channels, got, true);
            fig.codecReadings.clear();

            for (const auto& choice : o.codecs)
            {
                CodecReading reading;

                if (auto err = measureThroughCodec (choice, audio, written->sampleRate, reading))
                    return err;

                fig.codecReadings.push_back (reading);
            }

            return std::nullopt;
        }

        double worstDecode (const Figures& fig)
        {
            double worst = -HUGE_VAL;

            for (const auto& r : fig.codecReadings)
                worst = std::max (worst, r.truePeakDb);

            return worst;
        }
    }

    std::optional<juce::String> renderThroughCodecs (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& rendered,
                                                     const RenderOnce& renderOnce,
                                                     const std::function<void (const Figures&)>& codecPassDone)
    {
        // A codec that refuses the file's channels or rate is found before anything renders.
        if (auto refusal = refusedCodec (o))
            return refusal;

        // Render, decode, and while a decode reads over the ceiling asked for, lower
        // the limiter's working ceiling by what it read over (and a little more), and
        // render again: the decodes are measured, never predicted. Each render waits
        // beside the output until its checks have passed; only the last one kept
        // replaces the output, and a failed check leaves the output as it was.
        constexpr int maxCodecPasses = 8;
        constexpr double lowestCeiling = -12.0;
        Options pass = o;
        double requested = 0.0, firstLufs = 0.0;

        for (int k = 1; k <= maxCodecPasses; ++k)
        {
            fig = {};
            rendered.reset();

            if (auto err = renderOnce (pass, fig, rendered))
                return err;

            if (auto err = measureCodecs (pass, rendered->getFile(), fig))
                return err;

            if (k == 1)
            {
                requested = fig.ceilingDb;
                firstLufs = fig.outputLufs;
            }

            fig.requestedCeilingDb = requested;
            fig.codecPasses = k;
            fig.codecSafeCostLu = firstLufs - fig.outputLufs;
            fig.codecsHeld = std::all_of (fig.codecReadings.begin(), fig.codecReadings.end(),
                                          [requested] (const CodecReading& r) { return codecHeld (r, requested); });

            if (codecPassDone != nullptr)
                codecPassDone (fig);

            const auto worst = worstDecode (fig);

            if (! o.codecSafe || worst <= requested)
                break;

            // On techo's 0.1 dB grid, and at least one step down: a smaller step
            // would be snapped back to the ceiling just rendered, and the same
            // pass rendered again.
            constexpr double ceilingStepDb = 0.1;
            const auto wanted = (double) fig.ceilingDb - (worst - requested) - 0.02;
            const auto working = std::min (std::round (wanted / ceilingStepDb) * ceilingStepDb, (double) fig.ceilingDb - ceilingStepDb);

            if (working < lowestCeiling || k == maxCodecPasses)
                break;

            pass.settings.emplace_back (ParamIDs::techo, (float) working);
        }

        return std::nullopt;
    }
}
