#include "tools/render/CodecSafe.h"

#include "engine/dsp/Decibels.h"
#include "tools/render/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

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
            fig.codecReadings.assign (o.codecs.size(), {});

            // One encoder per thread: every codec's round trip at once.
            std::vector<std::optional<juce::String>> errors (o.codecs.size());
            std::vector<std::thread> trips;

            for (size_t i = 0; i < o.codecs.size(); ++i)
                trips.emplace_back ([&, i] { errors[i] = measureThroughCodec (o.codecs[i], audio, written->sampleRate, fig.codecReadings[i]); });

            for (auto& t : trips)
                t.join();

            for (const auto& err : errors)
                if (err.has_value())
                    return err;

            return std::nullopt;
        }

        double worstDecode (const Figures& fig)
        {
            double worst = -HUGE_VAL;

            for (const auto& r : fig.codecReadings)
                worst = std::max (worst, r.truePeakDb);

            return worst;
        }

        constexpr int maxCodecPasses = 8;
        constexpr int localPasses = 6;  // then the whole file's working ceiling, for what is still over
        constexpr double lowestCeiling = -12.0;

        /** One pass: a render of `pass` and every decode of it measured, with the
            figures of the codec search filled in (the first pass sets what the others
            are measured against). */
        struct CodecPasses
        {
            const Options& o;
            Figures& fig;
            std::unique_ptr<PendingOutput>& rendered;
            const RenderOnce& renderOnce;
            const std::function<void (const Figures&)>& codecPassDone;
            double requested = 0.0, firstLufs = 0.0;

            std::optional<juce::String> run (const Options& pass, int k)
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
                fig.codecSafePlaces = pass.ceilingPlaces;
                fig.codecsHeld = std::all_of (fig.codecReadings.begin(), fig.codecReadings.end(),
                                              [this] (const CodecReading& r) { return codecHeld (r, requested); });

                if (codecPassDone != nullptr)
                    codecPassDone (fig);

                return std::nullopt;
            }
        };

        /** Lowers the working ceiling of the whole file while a decode reads over the
            ceiling asked for: by what it read over (and a little more), pass after pass,
            up to lastPass. From a later pass than the first, that pass has been rendered
            already (its figures are in passes.fig). */
        std::optional<juce::String> lowerWholeCeiling (CodecPasses& passes, Options pass, int firstPass, int lastPass)
        {
            for (int k = firstPass; k <= lastPass; ++k)
            {
                if (k > firstPass || firstPass == 1)
                    if (auto err = passes.run (pass, k))
                        return err;

                const auto& fig = passes.fig;
                const auto worst = worstDecode (fig);

                if (! passes.o.codecSafe || worst <= passes.requested)
                    break;

                // On techo's 0.1 dB grid, and at least one step down: a smaller step
                // would be snapped back to the ceiling just rendered, and the same
                // pass rendered again.
                constexpr double ceilingStepDb = 0.1;
                const auto wanted = (double) fig.ceilingDb - (worst - passes.requested) - 0.02;
                const auto working = std::min (std::round (wanted / ceilingStepDb) * ceilingStepDb, (double) fig.ceilingDb - ceilingStepDb);

                if (working < lowestCeiling || k == lastPass)
                    break;

                pass.settings.emplace_back (ParamIDs::techo, (float) working);
            }

            return std::nullopt;
        }

        /** A stretch of the master (in windows of CodecReading::windowSeconds) whose
            ceiling is lowered by depthDb, with what the search has learnt of it: the
            deepest depth at which a decode still went over there, and the shallowest at
            which every decode held. */
        struct LoweredPlace
        {
            int from = 0, until = 0;    // windows
            double depthDb = 0.0;
            double overAt = 0.0, heldAt = std::numeric_limits<double>::infinity();
            bool settled = false;       // a raise went over: it stays where it held
        };

        /** The worst decode's excess over the ceiling asked for, per window. */
        std::vector<double> excessPerWindow (const Figures& fig, double requested)
        {
            std::vector<double> excess;

            for (const auto& r : fig.codecReadings)
            {
                if (r.windowPeaks.size() > excess.size())
                    excess.resize (r.windowPeaks.size(), -HUGE_VAL);

                for (size_t w = 0; w < r.windowPeaks.size(); ++w)
                    if (r.windowPeaks[w] > 0.0f)
                        excess[w] = std::max (excess[w], decibels::fromGain ((double) r.windowPeaks[w]) - requested);
            }

            return excess;
        }

        /** A decoder's overshoot grows with the level it is given, decibel for decibel; this
            much more than the excess is taken off, so that the next pass lands under. */
        constexpr double depthMarginDb = 0.25;

        /** The windows aim this far under the ceiling asked for: the detector that reads
            them may read a few hundredths of a dB under the whole file's meter. */
        constexpr double aimUnderDb = 0.1;

        /** A place is raised only when every decode there has this much room. */
        constexpr double raiseRoomDb = 1.0;

        /** Windows either side of a window over that are lowered with it: the codecs
            spread what they make of a peak over their frames (about 20 ms). */
        constexpr int placeMarginWindows = 4;

        /** Where the decodes of the last pass went over: the places already lowered take
            each window over inside them (or near enough to be stretched over it); the rest
            become new places, merged where they lie close. Then each place moves: deeper
            by the excess where a decode still goes over, shallower where every decode has
            room to spare (a raise that goes over returns to the depth that held).
            Returns whether anything moved. */
        bool movePlaces (std::vector<LoweredPlace>& places, const std::vector<double>& excess, double deepestDb, bool finalPass)
        {
            std::vector<double> placeExcess (places.size(), -HUGE_VAL);
            std::vector<LoweredPlace> found;
            const auto windows = (int) excess.size();

            for (int w = 0; w < windows; ++w)
            {
                for (size_t i = 0; i < places.size(); ++i)
                    if (w >= places[i].from && w < places[i].until)
                        placeExcess[i] = std::max (placeExcess[i], excess[(size_t) w]);

                if (excess[(size_t) w] <= 0.0)
                    continue;

                const auto covered = std::any_of (places.begin(), places.end(), [w] (const LoweredPlace& p) { return w >= p.from && w < p.until; });

                if (covered)
                    continue;

                // Near a place: the place is stretched over it.
                bool stretched = false;

                for (size_t i = 0; i < places.size() && ! stretched; ++i)
                {
                    auto& p = places[i];

                    if (w >= p.from - placeMarginWindows && w < p.until + placeMarginWindows)
                    {
                        p.from = std::min (p.from, std::max (0, w - placeMarginWindows));
                        p.until = std::max (p.until, w + 1 + placeMarginWindows);
                        placeExcess[i] = std::max (placeExcess[i], excess[(size_t) w]);
                        stretched = true;
                    }
                }

                if (stretched)
                    continue;

                const int from = std::max (0, w - placeMarginWindows), until = w + 1 + placeMarginWindows;

                if (! found.empty() && from <= found.back().until)
                {
                    found.back().until = until;
                    found.back().depthDb = std::max (found.back().depthDb, excess[(size_t) w] + depthMarginDb);
                }
                else
                {
                    found.push_back ({ from, until, excess[(size_t) w] + depthMarginDb });
                }
            }

            bool moved = ! found.empty();

            for (size_t i = 0; i < places.size(); ++i)
            {
                auto& p = places[i];
                const auto e = placeExcess[i];
                const auto before = p.depthDb;

                if (e > 0.0)
                {
                    // Over: deeper by the excess; a raise that went over goes back to
                    // the depth that held, and the place stays there.
                    p.overAt = std::max (p.overAt, p.depthDb);
                    const auto raised = std::isfinite (p.heldAt) && p.depthDb < p.heldAt;
                    p.depthDb = raised ? p.heldAt : p.depthDb + e + depthMarginDb;
                    p.settled = raised;

                    if (! raised)
                        p.heldAt = std::numeric_limits<double>::infinity();
                }
                else
                {
                    // Room to spare: raised by half of it (the decoders' excess does not
                    // follow the level exactly), never above a depth seen over and not on
                    // the last passes.
                    p.heldAt = std::min (p.heldAt, p.depthDb);
                    const auto room = -e;

                    if (! finalPass && ! p.settled && room > raiseRoomDb)
                        p.depthDb = std::max (p.overAt + 0.5 * (p.heldAt - p.overAt), p.depthDb - 0.5 * room);
                }

                p.depthDb = std::min (p.depthDb, deepestDb);
                moved = moved || std::abs (p.depthDb - before) > 1e-9;
            }

            for (auto& p : found)
                p.depthDb = std::min (p.depthDb, deepestDb);

            places.insert (places.end(), found.begin(), found.end());
            std::sort (places.begin(), places.end(), [] (const LoweredPlace& a, const LoweredPlace& b) { return a.from < b.from; });
            return moved;
        }

        std::vector<CeilingPlace> inFrames (const std::vector<LoweredPlace>& places, double rate)
        {
            std::vector<CeilingPlace> out;
            const double windowLength = CodecReading::windowSeconds * rate;

            for (const auto& p : places)
                if (p.depthDb > 0.0)
                    out.push_back ({ (juce::int64) std::floor (p.from * windowLength), (juce::int64) std::ceil (p.until * windowLength), p.depthDb });

            return out;
        }

        /** Lowers the working ceiling only where a decode goes over: each pass finds the
            places still over and lowers them further, and raises places lowered more than
            they need, until every decode holds and no place moves. The last pass rendered
            is the one kept; a pass that would only raise places is not rendered on the
            last round. */
        std::optional<juce::String> lowerCeilingLocally (CodecPasses& passes)
        {
            Options pass = passes.o;
            std::vector<LoweredPlace> places;
            int k = 1;

            for (;; ++k)
            {
                if (auto err = passes.run (pass, k))
                    return err;

                const auto& fig = passes.fig;
                const auto held = worstDecode (fig) <= passes.requested;

                if (held && k == localPasses)
                    return std::nullopt;

                if (k == localPasses || ! std::isfinite (fig.sampleRate) || fig.sampleRate <= 0.0)
                    break;

                // The pass before the last only deepens (and settles on depths seen to hold).
                const auto finalPass = k + 1 == localPasses;
                auto next = places;
                const auto moved = movePlaces (next, excessPerWindow (fig, passes.requested - aimUnderDb), passes.requested - lowestCeiling, finalPass);

                // Nothing left to move: done, or over where no window of the detector
                // reads over (the whole file's meter reads a little higher).
                if (! moved && held)
                    return std::nullopt;

                if (! moved)
                    break;

                places = std::move (next);
                pass.ceilingPlaces = inFrames (places, fig.sampleRate);
            }

            // Some decoders (FFmpeg's own AAC encoder above all) move where they go over
            // whenever anything changes: what is still over after the local passes is
            // taken off the whole file's working ceiling, the places kept.
            return lowerWholeCeiling (passes, pass, k, k + maxCodecPasses / 2);
        }
    }

    std::optional<juce::String> renderThroughCodecs (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& rendered,
                                                     const RenderOnce& renderOnce,
                                                     const std::function<void (const Figures&)>& codecPassDone)
    {
        // A codec that refuses the file's channels or rate is found before anything renders.
        if (auto refusal = refusedCodec (o))
            return refusal;

        // Render, decode, and while a decode reads over the ceiling asked for, lower the
        // limiter's working ceiling and render again: the decodes are measured, never
        // predicted. Each render waits beside the output until its checks have passed;
        // only the last one kept replaces the output, and a failed check leaves the
        // output as it was.
        CodecPasses passes { o, fig, rendered, renderOnce, codecPassDone };

        if (o.codecSafe && ! o.codecSafeWhole)
            return lowerCeilingLocally (passes);

        return lowerWholeCeiling (passes, o, 1, maxCodecPasses);
    }
}

