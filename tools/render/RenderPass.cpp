/*
 * Renders one audio file through the processor offline, block by block, and measures loudness and
 * true peak on both sides of it. Input frames are read, cleared of non-finite samples, metered and
 * processed; the output is shifted back by the processor's latency, encoded into the destination
 * and metered. Settings go in before the processor is prepared, and the latency read after that
 * fixes the alignment of the whole loop. Failures come back as text and an empty optional means
 * success, with the figures filled in only after the finished file has been checked on disk.
 */
#include "tools/render/RenderPass.h"

#include "shell/PelkAudioProcessor.h"
#include "persistence/PluginState.h"
#include "tools/render/AudioInput.h"
#include "tools/render/LoudnessMeter.h"
#include "tools/render/ResampledInput.h"
#include "tools/render/SafeOutput.h"

#include <FLAC/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace render
{
    namespace
    {
        /** Replaces NaNs and infinities by 0; returns how many there were. */
        juce::int64 replaceNonFinite (juce::AudioBuffer<float>& b, int n)
        {
            juce::int64 count = 0;

            for (int ch = 0; ch < b.getNumChannels(); ++ch)
            {
                auto* x = b.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    if (! std::isfinite (x[i]))
                    {
                        x[i] = 0.0f;
                        ++count;
                    }
                }
            }

            return count;
        }

        /** Whether a FLAC file that players read (the format's "subset", which the
            framework's encoder writes) can hold the rate: its frame headers name
            any whole rate up to 65,535 Hz, and multiples of 10 Hz up to 655,350. */
        bool flacHoldsRate (double rate)
        {
            // The range is tested before the cast, since converting a negative or too large double
            // to uint32_t is undefined. 44,100.5 fails the floor test, 88,200 passes as a multiple
            // of 10, and 88,201 is refused by the library: whole, but above 65,535 and no multiple
            // of 10.
            return rate == std::floor (rate) && rate >= 1.0 && rate <= 655350.0
                && FLAC__format_sample_rate_is_subset ((uint32_t) rate);
        }

        std::vector<std::pair<juce::String, float>> parameterValues (PelkAudioProcessor& p)
        {
            std::vector<std::pair<juce::String, float>> values;
            for (auto* id : ParamIDs::all)
                values.emplace_back (id, valueOf (p, id));
            return values;
        }
    }

    float valueOf (PelkAudioProcessor& p, const char* id)
    {
        // The id must name an existing parameter, because the pointer is used unchecked. getValue
        // gives the normalised 0 to 1 position, which the parameter's own range turns back into
        // its units.
        auto* param = p.parameters.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }

    std::optional<juce::String> validate (const Options& o)
    {
        // The input is passed along as a file the output has to be checked against.
        if (auto problem = outputProblem (o.output, { o.input }))
            return problem;

        if (! isWav (o.output) && ! isFlac (o.output))
            return juce::String ("the output must be a .wav or .flac file");

        if (o.floatOutput && isFlac (o.output))
            return juce::String ("32-bit float output needs a .wav file");

        return std::nullopt;
    }

    std::optional<juce::String> applySettings (PelkAudioProcessor& p, const Options& o)
    {
        if (o.preset.isNotEmpty())
        {
            // The search does not stop at a match, so if two presets shared a name the last one
            // would win. Either language's name is accepted, in any letter case.
            int found = -1;

            for (int i = 0; i < p.store.factoryPresetCount(); ++i)
                if (o.preset.equalsIgnoreCase (p.store.factoryPresetName (i, Language::spanish)) || o.preset.equalsIgnoreCase (p.store.factoryPresetName (i, Language::english)))
                    found = i;

            if (found < 0)
            {
                juce::StringArray names;
                for (int i = 0; i < p.store.factoryPresetCount(); ++i)
                    names.add ("\"" + p.store.factoryPresetName (i, Language::english) + "\"");
                return "unknown preset \"" + o.preset + "\" (factory presets: " + names.joinIntoString (", ") + ")";
            }

            p.store.applyFactoryPreset (found);
        }

        // Single settings come after the preset so that they override its values; if an id is
        // repeated, the later entry wins. Each id must exist, as the result of getParameter is
        // dereferenced directly.
        for (const auto& [id, value] : o.settings)
            setParameterFromRealValue (*p.parameters.getParameter (id), value);

        return std::nullopt;
    }

    std::optional<juce::String> renderPass (const Options& o, const juce::File& destination, Figures& fig,
                                            const std::function<void (double)>& progress)
    {
        juce::String openError;
        auto input = AudioInput::open (o.input, openError);

        // Resampling happens only when a rate was asked for and differs from the file's. The input
        // is moved into the wrapper, so a null from either open or wrap ends in the one check
        // below, with its reason in openError.
        if (input != nullptr && o.rate.has_value() && *o.rate != input->sampleRate)
            input = ResampledInput::wrap (std::move (input), *o.rate, openError);

        if (input == nullptr)
            return openError;

        if (auto err = validate (o))
            return err;

        // From here on the rate is the one after resampling; the meters, processor, writer and
        // figures all use it.
        const int channels = input->channels;
        const double rate = input->sampleRate;

        if (isFlac (o.output) && ! flacHoldsRate (rate))
            return "FLAC cannot hold " + juce::String (rate, 0) + " Hz (whole rates up to 65,535 Hz and multiples of "
                   "10 Hz up to 655,350 Hz); write a .wav file instead";

        LoudnessMeter inMeter (channels, rate), outMeter (channels, rate);

        if (! inMeter.ready() || ! outMeter.ready())
            return "cannot set up the loudness meter at " + juce::String (rate, 0) + " Hz";

        PelkAudioProcessor p;
        {
            // Input and output get the same channel set because one buffer serves for both in
            // processBlock.
            const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);

            if (! p.setBusesLayout (layout))
                return juce::String ("the processor does not take this channel layout");
        }

        if (auto err = applySettings (p, o))
            return err;

        // The renderer reads the processor's feeds as a view would, and renders
        // offline: every switch happens where the audio puts it.
        p.feeds.editorOpen = true;
        // Offline mode is set ahead of prepareToPlay so that the preparation already sees it.
        p.setNonRealtime (true);
        p.prepareToPlay (rate, o.blockSize);

        // Read once, after the settings and the preparation. The ceiling places, the kept range
        // and the trimming below all rely on this same value.
        const int latency = p.getLatencySamples();

        // The places of a lower ceiling, from the input's frames to the output positions
        // counted from the start of the processing.
        if (! o.ceilingPlaces.empty())
        {
            // A copy is shifted, as the options are const and keep input positions. With a latency
            // of 100, a place from 1,000 to 2,000 becomes 1,100 to 2,100.
            auto places = o.ceilingPlaces;

            for (auto& place : places)
            {
                place.from += latency;
                place.until += latency;
            }

            p.scheduleCeiling (places);
        }

        // Declared before the writer so that it is destroyed after it: the stream inside the
        // writer still reports here while the file is being finished.
        CheckedFileOutput::Outcome written;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto file = destination.createOutputStream();

            // Messages name o.output, the path the user gave, and not the destination actually
            // being written.
            if (file == nullptr || file->failedToOpen())
                return "cannot write " + o.output.getFullPathName() + ": cannot create a file in its folder";

            auto stream = std::make_unique<CheckedFileOutput> (std::move (file), written);

            std::unique_ptr<juce::AudioFormat> format;
            if (isFlac (o.output))
                format = std::make_unique<juce::FlacAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();

            const int bits = o.floatOutput ? 32 : (o.bits != 0 ? o.bits : 24);
            // The writer takes the stream over only on success. On null the unique_ptr still holds
            // it and deletes it on return, so release must not come before the check.
            auto* w = format->createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0);

            if (w == nullptr)
                return "cannot write " + o.output.getFullPathName() + " in that format";

            stream.release(); // the writer owns it now
            writer.reset (w);
        }

        // Integer output is reduced here, dither last (without --bits: 24 bits,
        // rounded, as --bits 24 --dither none), and handed over as the integers
        // the file stores; the writer's own conversion would truncate.
        Dither dither;
        // With 16 bits and no mode given this is 16-bit TPDF; with no bits given it is 24 bits
        // without dither.
        dither.prepare (o.bits != 0 ? o.bits : 24, o.bits != 0 ? o.dither.value_or (Dither::Mode::tpdf) : Dither::Mode::none, channels);
        // One row per channel, a block long, which is enough because a part never exceeds a block.
        // The rows must not be resized later, since integerPointers keeps their addresses.
        std::vector<std::vector<int>> integers ((size_t) channels, std::vector<int> ((size_t) o.blockSize));
        std::vector<const int*> integerPointers;
        for (auto& c : integers)
            integerPointers.push_back (c.data());
        // JUCE's write expects the list of channel pointers to end with a null.
        integerPointers.push_back (nullptr);

        const auto writePart = [&] (juce::AudioBuffer<float>& part, int count)
        {
            if (o.floatOutput)
                return writer->writeFromAudioSampleBuffer (part, 0, count);

            for (int c = 0; c < channels; ++c)
                dither.process (c, part.getWritePointer (c), integers[(size_t) c].data(), count);

            return writer->write (integerPointers.data(), count);
        };

        juce::AudioBuffer<float> block (channels, o.blockSize);
        juce::MidiBuffer midi;
        const auto writeError = [&] { return "cannot write " + o.output.getFullPathName() + " (disk full?)"; };
        const auto meterError = [] { return juce::String ("the loudness meter failed"); };

        // A bar only where it is worth watching: files longer than 30 seconds.
        const bool showProgress = progress != nullptr && (double) input->expectedFrames / rate > 30.0;
        // The silent tail counts as work too, and the minimum of 1 keeps the division valid. The
        // expected length only drives the bar; the loop ends by the frames really read.
        const double progressEnd = (double) std::max ((juce::int64) 1, input->expectedFrames + latency);

        // Feed the input, then `latency` samples of silence; drop the first `latency`
        // output samples, so the output lines up with the input and has its length.
        // The length is what the file really holds, known once reading ends.
        juce::int64 frames = 0, pos = 0, nonFinite = 0;
        bool inputEnded = false;
        double maxGr = 0.0;

        // With blocks of 512, 1,000 frames and a latency of 100, the reads give 512 and 488, and a
        // third, silent block follows because 1,024 is below 1,100. The parts kept are 412, 512
        // and 76 samples, 1,000 in all.
        for (juce::int64 blockIndex = 0; ! inputEnded || pos < frames + latency; ++blockIndex)
        {
            // The block still holds the previous output. Clearing it makes the rest of a short
            // read, and every block after the end, silence.
            block.clear();

            if (! inputEnded)
            {
                const int fromFile = input->read (block.getArrayOfWritePointers(), o.blockSize);

                if (fromFile < 0)
                    return "cannot read " + o.input.getFullPathName() + " after frame " + juce::String (frames) + ": " + input->error;

                // A short read is the only sign of the end, so a file of exactly 1,024 frames
                // needs a third read of 512 that returns 0.
                inputEnded = fromFile < o.blockSize;
                frames += fromFile;
                // Done before metering and processing, so that both see the same finite samples.
                nonFinite += replaceNonFinite (block, fromFile);

                if (! inMeter.add (block, fromFile))
                    return meterError();
            }

            // The file and nothing around it is what the limiter holds under the ceiling.
            p.keepOutput (latency, inputEnded ? frames + latency : std::numeric_limits<juce::int64>::max());
            p.processBlock (block, midi);
            // Taking the value resets it to 0, so each block adds only its own reduction to the
            // maximum.
            maxGr = std::max (maxGr, (double) p.feeds.gainReductionDb.exchange (0.0f));

            // Output samples [pos, pos + blockSize) that belong to input frames [0, frames).
            const juce::int64 from = std::max (pos, (juce::int64) latency);
            const juce::int64 to = std::min (pos + o.blockSize, frames + latency);

            // Nothing is written while the block lies wholly within the latency: at a latency of
            // 700, the first block of 512 gives from 700 and to 512.
            if (to > from)
            {
                const int start = (int) (from - pos), count = (int) (to - from);
                // This buffer refers to the block's own samples from start onwards; nothing is
                // copied.
                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels, start, count);

                if (! writePart (part, count) || written.failed)
                    return writeError();

                // Metering follows writing, and the dither is given writable access to these same
                // samples, so swapping the two steps could change what is measured.
                if (! outMeter.add (part, count))
                    return meterError();
            }

            pos += o.blockSize;

            if (showProgress && blockIndex % 64 == 0)
                progress (std::min (0.999, (double) pos / progressEnd));
        }

        // Even an empty input runs the loop at least once, because its end is only discovered by
        // reading.
        if (frames == 0)
            return "the input holds no audio" + (input->warning.isNotEmpty() ? " (" + input->warning + ")" : juce::String());

        writer.reset(); // finishes the file

        // The length is compared only after the writer is gone, since closing it can still write
        // data and can still fail.
        if (written.failed || ! isOnDiskWhole (destination, written.length))
            return writeError();

        if (! inMeter.measure (fig.inputLufs, fig.inputTruePeakDb) || ! outMeter.measure (fig.outputLufs, fig.outputTruePeakDb))
            return meterError();

        if (showProgress)
            progress (1.0);

        if (input->warning.isNotEmpty())
            fig.warnings.add (input->warning);

        fig.maxGainReductionDb = maxGr;
        fig.ceilingDb = p.parameters.getRawParameterValue (ParamIDs::techo)->load();
        // Switches are stored as floats and count as off below 0.5. The ceiling applies only when
        // both delta and bypass are off.
        fig.ceilingApplies = p.parameters.getRawParameterValue (ParamIDs::delta)->load() < 0.5f
                          && p.parameters.getRawParameterValue (ParamIDs::bypass)->load() < 0.5f;
        fig.latency = latency;
        fig.frames = frames;
        fig.sampleRate = rate;
        fig.channels = channels;
        fig.nonFiniteSamples = nonFinite;
        fig.parameters = parameterValues (p);
        return std::nullopt;
    }
}
