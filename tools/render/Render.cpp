#include "tools/render/Render.h"

#include "engine/PelkAudioProcessor.h"
#include "persistence/PluginState.h"

#include <ebur128.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace render
{
    namespace
    {
        using Meter = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

        Meter makeMeter (int channels, double rate)
        {
            return Meter (ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
                          [] (ebur128_state* s) { ebur128_destroy (&s); });
        }

        void measure (const Meter& m, int channels, double& lufs, double& truePeakDb)
        {
            ebur128_loudness_global (m.get(), &lufs);
            double peak = 0.0;

            for (int ch = 0; ch < channels; ++ch)
            {
                double p = 0.0;
                ebur128_true_peak (m.get(), (unsigned) ch, &p);
                peak = std::max (peak, p);
            }

            truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
        }

        void addFrames (const Meter& m, const juce::AudioBuffer<float>& b, int n, std::vector<float>& interleaved)
        {
            const int channels = b.getNumChannels();
            interleaved.resize ((size_t) (n * channels));

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) (i * channels + ch)] = b.getSample (ch, i);

            ebur128_add_frames_float (m.get(), interleaved.data(), (size_t) n);
        }

        bool isParameterId (const juce::String& id)
        {
            for (auto* known : ParamIDs::all)
                if (id == known)
                    return true;

            return false;
        }

        /** A number in the parameter's own units; choices and switches also take their names. */
        std::optional<float> parseValue (const juce::String& id, const juce::String& text)
        {
            const auto t = text.trim().toLowerCase();

            if (id == ParamIDs::calidad)
            {
                const juce::StringArray names { "x1", "x2", "x4", "x8", "x16" };
                if (names.contains (t))
                    return (float) names.indexOf (t);
            }

            if (t == "on" || t == "true")
                return 1.0f;
            if (t == "off" || t == "false")
                return 0.0f;

            const auto utf8 = t.replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-").toStdString();
            errno = 0;
            char* end = nullptr;
            const double v = std::strtod (utf8.c_str(), &end);

            if (utf8.empty() || end != utf8.c_str() + utf8.size() || errno != 0 || ! std::isfinite (v))
                return std::nullopt;

            return (float) v;
        }

        /** Whether two paths name the same file (also through links). */
        bool sameFile (const juce::File& a, const juce::File& b)
        {
            struct stat sa {}, sb {};

            if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
                return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

            return a.getLinkedTarget() == b.getLinkedTarget();
        }

        bool isFlac (const juce::File& f) { return f.hasFileExtension (".flac"); }
        bool isWav (const juce::File& f) { return f.hasFileExtension (".wav;.wave"); }
    }

    std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& out)
    {
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];

            if (a == "--set" || a == "--preset")
            {
                if (i + 1 >= args.size())
                    return a + " needs a value";

                const auto value = args[++i];

                if (a == "--preset")
                {
                    out.preset = value;
                    continue;
                }

                if (! value.containsChar ('='))
                    return "--set expects id=value, got \"" + value + "\"";

                const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto text = value.fromFirstOccurrenceOf ("=", false, false);

                if (! isParameterId (id))
                    return "unknown parameter \"" + id + "\" (known: " + juce::StringArray (ParamIDs::all, ParamIDs::count).joinIntoString (", ") + ")";

                const auto v = parseValue (id, text);

                if (! v.has_value())
                    return "the value of " + id + " is not a number: \"" + text + "\"";

                out.settings.emplace_back (id, *v);
            }
            else if (a == "--float")
            {
                out.floatOutput = true;
            }
            else if (a.startsWith ("--"))
            {
                return "unknown option " + a;
            }
            else
            {
                positional.add (a);
            }
        }

        if (positional.size() != 2)
            return juce::String ("expected an input and an output file");

        out.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        out.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
        return std::nullopt;
    }

    std::optional<juce::String> validate (const Options& o)
    {
        if (! o.input.existsAsFile())
            return "cannot read " + o.input.getFullPathName() + ": no such file";

        if (o.output.isDirectory())
            return o.output.getFullPathName() + " is a folder";

        if (sameFile (o.input, o.output))
            return juce::String ("the output would overwrite the input");

        if (! isWav (o.output) && ! isFlac (o.output))
            return juce::String ("the output must be a .wav or .flac file");

        if (o.floatOutput && isFlac (o.output))
            return juce::String ("32-bit float output needs a .wav file");

        if (! o.output.getParentDirectory().isDirectory())
            return "no folder " + o.output.getParentDirectory().getFullPathName();

        return std::nullopt;
    }

    std::optional<juce::String> renderFile (const Options& o, Figures& fig, const std::function<void (double)>& progress)
    {
        if (auto err = validate (o))
            return err;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));

        if (reader == nullptr)
            return "cannot read " + o.input.getFullPathName() + ": not a WAV, FLAC or AIFF file";

        const int channels = (int) reader->numChannels;

        if (channels < 1 || channels > 2)
            return "only mono and stereo files can be rendered (this one has " + juce::String (channels) + " channels)";

        if (reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
            return juce::String ("the input holds no audio");

        PelkAudioProcessor p;
        {
            const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            p.setBusesLayout (layout);
        }

        if (o.preset.isNotEmpty())
        {
            int found = -1;

            for (int i = 0; i < p.factoryPresetCount(); ++i)
                if (o.preset.equalsIgnoreCase (p.factoryPresetName (i, false)) || o.preset.equalsIgnoreCase (p.factoryPresetName (i, true)))
                    found = i;

            if (found < 0)
            {
                juce::StringArray names;
                for (int i = 0; i < p.factoryPresetCount(); ++i)
                    names.add ("\"" + p.factoryPresetName (i, true) + "\"");
                return "unknown preset \"" + o.preset + "\" (factory presets: " + names.joinIntoString (", ") + ")";
            }

            p.applyFactoryPreset (found);
        }

        for (const auto& [id, value] : o.settings)
            setParameterFromRealValue (*p.parameters.getParameter (id), value);

        // The renderer reads the processor's feeds as a view would.
        p.editorOpen = true;
        p.prepareToPlay (reader->sampleRate, o.blockSize);

        const int latency = p.getLatencySamples();
        const juce::int64 frames = reader->lengthInSamples;

        juce::TemporaryFile temp (o.output);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = temp.getFile().createOutputStream();

            if (stream == nullptr)
                return "cannot write " + o.output.getFullPathName();

            std::unique_ptr<juce::AudioFormat> format;
            if (isFlac (o.output))
                format = std::make_unique<juce::FlacAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();

            auto* w = format->createWriterFor (stream.get(), reader->sampleRate, (unsigned) channels, o.floatOutput ? 32 : 24, {}, 0);

            if (w == nullptr)
                return "cannot write " + o.output.getFullPathName() + " in that format";

            stream.release(); // the writer owns it now
            writer.reset (w);
        }

        auto inMeter = makeMeter (channels, reader->sampleRate);
        auto outMeter = makeMeter (channels, reader->sampleRate);
        std::vector<float> interleaved;
        juce::AudioBuffer<float> block (channels, o.blockSize);
        juce::MidiBuffer midi;

        // Run input then `latency` samples of silence; drop the first `latency`
        // output samples, so the output lines up with the input and has its length.
        const juce::int64 total = frames + latency;
        juce::int64 written = 0;
        double maxGr = 0.0;

        for (juce::int64 pos = 0; pos < total; pos += o.blockSize)
        {
            const int n = (int) std::min ((juce::int64) o.blockSize, total - pos);
            block.clear();

            if (pos < frames)
            {
                const int fromFile = (int) std::min ((juce::int64) n, frames - pos);

                if (! reader->read (&block, 0, fromFile, pos, true, channels > 1))
                    return "cannot read " + o.input.getFullPathName() + " past sample " + juce::String (pos);

                addFrames (inMeter, block, fromFile, interleaved);
            }

            p.processBlock (block, midi);
            maxGr = std::max (maxGr, (double) p.gainReductionDb.exchange (0.0f));

            const juce::int64 skip = std::max ((juce::int64) 0, latency - pos);

            if (skip < n)
            {
                const int start = (int) skip;
                const int count = (int) std::min ((juce::int64) (n - start), frames - written);
                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels, start, count);

                if (! writer->writeFromAudioSampleBuffer (part, 0, count))
                    return "cannot write " + o.output.getFullPathName() + " (disk full?)";

                addFrames (outMeter, part, count, interleaved);
                written += count;
            }

            if (progress != nullptr && (pos / o.blockSize) % 64 == 0)
                progress ((double) pos / (double) total);
        }

        writer.reset(); // finishes the file

        if (temp.getFile().getSize() <= 0)
            return "cannot write " + o.output.getFullPathName();

        if (! temp.overwriteTargetFileWithTemporary())
            return "cannot move the result into " + o.output.getFullPathName();

        if (progress != nullptr)
            progress (1.0);

        measure (inMeter, channels, fig.inputLufs, fig.inputTruePeakDb);
        measure (outMeter, channels, fig.outputLufs, fig.outputTruePeakDb);
        fig.maxGainReductionDb = maxGr;
        fig.ceilingDb = p.parameters.getRawParameterValue (ParamIDs::techo)->load();
        fig.ceilingApplies = p.parameters.getRawParameterValue (ParamIDs::delta)->load() < 0.5f
                          && p.parameters.getRawParameterValue (ParamIDs::bypass)->load() < 0.5f;
        fig.latency = latency;
        fig.frames = frames;
        fig.sampleRate = reader->sampleRate;
        fig.channels = channels;
        return std::nullopt;
    }

    std::optional<juce::String> writeDemoMix (const juce::File& file, double seconds)
    {
        constexpr double rate = 44100.0;
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> mix (2, n);
        mix.clear();

        juce::Random rng (1234);
        const double beat = rate * 60.0 / 120.0; // 120 BPM
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double chord[] = { 220.0, 261.63, 329.63, 392.0 };
        const double bassNotes[] = { 55.0, 55.0, 43.65, 49.0 };

        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double inBeat = std::fmod ((double) i, beat) / rate;
            const int beatIndex = (int) ((double) i / beat);
            const double bar = std::floor (beatIndex / 4.0);

            // Kick on every beat: a falling sine with a fast decay.
            const double kick = std::sin (twoPi * (45.0 * inBeat + 60.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0)) * std::exp (-inBeat * 9.0);

            // Snare on 2 and 4, hats on the eighths.
            const double noise = rng.nextDouble() * 2.0 - 1.0;
            const double snare = (beatIndex % 2 == 1) ? noise * std::exp (-inBeat * 22.0) * 0.5 : 0.0;
            const double eighth = std::fmod ((double) i, beat / 2.0) / rate;
            const double hat = noise * std::exp (-eighth * 90.0) * 0.12;

            const double bassFreq = bassNotes[(int) bar % 4];
            const double bass = 0.35 * std::tanh (2.0 * std::sin (twoPi * bassFreq * t));

            double pad = 0.0;
            for (double f : chord)
                pad += std::sin (twoPi * f * (1.0 + 0.002 * std::sin (twoPi * 0.3 * t)) * t);
            pad *= 0.05;

            const double left = 0.5 * kick + snare + 0.8 * hat + bass + pad;
            const double right = 0.5 * kick + 0.9 * snare + 1.2 * hat + bass + 0.8 * pad;
            mix.setSample (0, i, (float) (0.35 * left));
            mix.setSample (1, i, (float) (0.35 * right));
        }

        juce::TemporaryFile temp (file);
        {
            auto stream = temp.getFile().createOutputStream();
            if (stream == nullptr)
                return "cannot write " + file.getFullPathName();

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            if (writer == nullptr)
                return "cannot write " + file.getFullPathName();

            stream.release();
            if (! writer->writeFromAudioSampleBuffer (mix, 0, n))
                return "cannot write " + file.getFullPathName();
        }

        if (! temp.overwriteTargetFileWithTemporary())
            return "cannot write " + file.getFullPathName();

        return std::nullopt;
    }
}
