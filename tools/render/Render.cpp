#include "tools/render/Render.h"

#include "shell/PelkAudioProcessor.h"
#include "tools/render/CodecSafe.h"
#include "tools/render/RenderPass.h"
#include "tools/render/SafeOutput.h"
#include "tools/render/TargetSearch.h"

#include <cmath>
#include <memory>

namespace render
{
    namespace
    {
        /** The search's range, around the settings the user gave. */
        std::optional<juce::String> pushRangeFor (const Options& o, PushRange& range, double& start)
        {
            PelkAudioProcessor p;
            if (auto err = applySettings (p, o))
                return err;

            range.baseInputDb = valueOf (p, ParamIDs::entrada);
            range.baseOutputDb = valueOf (p, ParamIDs::salida);
            start = valueOf (p, ParamIDs::empuje); // the user's push is the first guess
            return std::nullopt;
        }

        /** Whether no push can give the output an integrated loudness: the input is
            digital silence, or shorter than the gate's one 400 ms block. */
        bool noLoudnessWhateverThePush (const Figures& f)
        {
            return ! hasIntegratedLoudness (f) && (! std::isfinite (f.inputTruePeakDb) || (double) f.frames < 0.4 * f.sampleRate);
        }

        /** Renders passes until one meets the target (or none can); the closest is left
            in `result`, not yet moved into place. */
        std::optional<juce::String> renderToTarget (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& result,
                                                    const std::function<void (double)>& progress,
                                                    const std::function<void (const Pass&)>& passDone)
        {
            PushRange range;
            double start = 0.0;
            if (auto err = pushRangeFor (o, range, start))
                return err;

            std::optional<juce::String> error;
            Figures measured;
            int measuredPasses = 0;

            const auto renderAndMeasure = [&] (Pass& pass)
            {
                const bool first = measuredPasses++ == 0;
                Options trial = o;
                trial.settings.emplace_back (ParamIDs::empuje, pass.pushDb);
                trial.settings.emplace_back (ParamIDs::entrada, pass.inputDb);
                trial.settings.emplace_back (ParamIDs::salida, pass.outputDb);

                // Only the latest pass is kept: the one before is removed first.
                result.reset();
                result = std::make_unique<PendingOutput> (temporaryBeside (o.output));
                measured = {};

                if ((error = renderPass (trial, result->getFile(), measured, progress)))
                {
                    result.reset();
                    return false;
                }

                pass.outputLufs = measured.outputLufs;
                pass.outputTruePeakDb = measured.outputTruePeakDb;

                if (passDone != nullptr)
                    passDone (pass);

                // Silence, or less audio than the gate's one block: no pass can meet the target.
                return ! (first && noLoudnessWhateverThePush (measured));
            };

            auto outcome = searchTarget (range, start, *o.targetLufs, renderAndMeasure);

            if (error.has_value())
                return error;

            fig = measured;
            fig.targetLufs = o.targetLufs;
            fig.targetReached = outcome.reached;
            fig.passes = std::move (outcome.passes);
            return std::nullopt;
        }

        /** One render (with a target, the search's closest pass), left in `result`
            for the checks that follow; it is moved into place only once they pass. */
        std::optional<juce::String> renderOnce (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& result,
                                                const std::function<void (double)>& progress,
                                                const std::function<void (const Pass&)>& passDone)
        {
            if (o.targetLufs.has_value())
                return renderToTarget (o, fig, result, progress, passDone);

            auto pending = std::make_unique<PendingOutput> (temporaryBeside (o.output));

            if (auto err = renderPass (o, pending->getFile(), fig, progress))
                return err;

            result = std::move (pending);
            return std::nullopt;
        }

        /** The render and every check of its run, left in `rendered` until they have all passed. */
        std::optional<juce::String> renderChecked (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& rendered,
                                                   const std::function<void (double)>& progress,
                                                   const std::function<void (const Pass&)>& passDone,
                                                   const std::function<void (const Figures&)>& codecPassDone)
        {
            if (o.codecs.empty())
                return renderOnce (o, fig, rendered, progress, passDone);

            return renderThroughCodecs (o, fig, rendered, [&] (const Options& pass, Figures& f, std::unique_ptr<PendingOutput>& r)
                                        { return renderOnce (pass, f, r, progress, passDone); }, codecPassDone);
        }
    }

    std::optional<juce::String> renderFile (const Options& o, Figures& fig, const std::function<void (double)>& progress,
                                            const std::function<void (const Pass&)>& passDone,
                                            const std::function<void (const Figures&)>& codecPassDone)
    {
        std::unique_ptr<PendingOutput> rendered;
        auto err = renderChecked (o, fig, rendered, progress, passDone, codecPassDone);

        if (err.has_value())
            return err;

        if ((o.targetLufs.has_value() || o.codecSafe) && ! hasIntegratedLoudness (fig))
            fig.warnings.add (juce::String ("the output has no integrated loudness: the gate leaves nothing to measure (silence, or under 0.4 s)")
                              + (o.targetLufs.has_value() ? "; the loudness target cannot apply" : "")
                              + (o.codecSafe ? "; --codec-safe has no loudness cost to give" : ""));

        return rendered->commitTo (o.output);
    }
}
