#include "tools/render/Render.h"

#include "engine/PelkAudioProcessor.h"
#include "persistence/PluginState.h"
#include "persistence/XmlReading.h"
#include "tools/render/AudioInput.h"
#include "tools/render/ResampledInput.h"
#include "tools/render/TruePeakMeter.h"

#include <FLAC/format.h>
#include <ebur128.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace render
{
    namespace
    {
        //==============================================================================
        // Loudness (libebur128) and true peak (TruePeakMeter).

        using Ebur128 = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

        /** A file's integrated loudness and true peak, fed block by block. */
        struct Meter
        {
            Meter (int numChannels, double rate)
                : loudness (ebur128_init ((unsigned) numChannels, (unsigned long) rate, EBUR128_MODE_I),
                            [] (ebur128_state* s) { ebur128_destroy (&s); }),
                  truePeak (numChannels),
                  channels (numChannels)
            {
            }

            bool ready() const { return loudness != nullptr; }

            bool add (const juce::AudioBuffer<float>& b, int n)
            {
                if (n <= 0)
                    return true;

                interleaved.resize ((size_t) (n * channels));

                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        interleaved[(size_t) (i * channels + ch)] = b.getSample (ch, i);

                truePeak.addInterleaved (interleaved.data(), n);
                return ebur128_add_frames_float (loudness.get(), interleaved.data(), (size_t) n) == EBUR128_SUCCESS;
            }

            /** Once, at the end. */
            bool measure (double& lufs, double& truePeakDb)
            {
                if (ebur128_loudness_global (loudness.get(), &lufs) != EBUR128_SUCCESS)
                    return false;

                const double peak = truePeak.finish();
                truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
                return true;
            }

            Ebur128 loudness;
            TruePeakMeter truePeak;
            int channels;
            std::vector<float> interleaved;
        };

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

        //==============================================================================
        // Files.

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

        /** Whether a FLAC file that players read (the format's "subset", which the
            framework's encoder writes) can hold the rate: its frame headers name
            any whole rate up to 65,535 Hz, and multiples of 10 Hz up to 655,350. */
        bool flacHoldsRate (double rate)
        {
            return rate == std::floor (rate) && rate >= 1.0 && rate <= 655350.0
                && FLAC__format_sample_rate_is_subset ((uint32_t) rate);
        }

        /** Passes writes on to the file and remembers whether any failed, so that a
            short file is never taken for a whole one. */
        class CheckedFileOutput final : public juce::OutputStream
        {
        public:
            struct Outcome
            {
                bool failed = false;
                juce::int64 length = 0; // bytes the file should hold
            };

            CheckedFileOutput (std::unique_ptr<juce::FileOutputStream> s, Outcome& o) : out (std::move (s)), outcome (o) {}
            ~CheckedFileOutput() override { flush(); }

            void flush() override
            {
                out->flush();
                note (true);
            }

            juce::int64 getPosition() override { return out->getPosition(); }
            bool setPosition (juce::int64 pos) override { return note (out->setPosition (pos)); }
            bool write (const void* data, size_t bytes) override { return note (out->write (data, bytes)); }

        private:
            bool note (bool ok)
            {
                if (! ok || out->getStatus().failed())
                    outcome.failed = true;

                outcome.length = std::max (outcome.length, out->getPosition());
                return ! outcome.failed;
            }

            std::unique_ptr<juce::FileOutputStream> out;
            Outcome& outcome;
        };

        /** Whether the file's data reached the disk and it holds the expected bytes. */
        bool isOnDiskWhole (const juce::File& f, juce::int64 expectedLength)
        {
            const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;

            struct stat st {};
            const bool synced = ::fsync (fd) == 0;
            const bool sized = ::fstat (fd, &st) == 0 && (juce::int64) st.st_size == expectedLength;
            ::close (fd);
            return synced && sized;
        }

        //==============================================================================
        // The temporary output is removed when the render is stopped by a signal.
        // The handler may only use async-signal-safe calls: the path lives in a
        // static buffer, filled before the file is created.

        // One slot per render running at once (a batch renders several): 0 free,
        // 1 being filled, 2 holding a path.
        char pendingPaths[maxJobs][4096];
        std::atomic<int> pendingState[maxJobs] {};
        static_assert (std::atomic<int>::is_always_lock_free, "read from a signal handler");

        void removePendingAndDie (int sig)
        {
            for (int k = 0; k < maxJobs; ++k)
                if (pendingState[k].load() == 2)
                    ::unlink (pendingPaths[k]);

            ::raise (sig); // SA_RESETHAND restored the default action; it runs once this returns
        }

        /** Where a render is written before it is moved into place: beside the
            target, hidden, and named neither like the target nor like any audio
            file (a later `*.wav` never picks it up), short whatever the target's
            name (a name near the file-name limit still works). */
        juce::File temporaryBeside (const juce::File& target)
        {
            // A generator per thread: renders of a batch name their files at once.
            thread_local std::mt19937_64 random { std::random_device{}() };
            return target.getSiblingFile (".pelk-" + juce::String::toHexString ((juce::int64) random()) + ".part");
        }

        /** Owns the temporary output file: removes it unless it has been moved into place. */
        class PendingOutput
        {
        public:
            explicit PendingOutput (const juce::File& f) : file (f)
            {
                const auto path = f.getFullPathName().toStdString();

                for (int k = 0; k < maxJobs && slot < 0 && path.size() < sizeof (pendingPaths[k]); ++k)
                {
                    int expected = 0;

                    if (pendingState[k].compare_exchange_strong (expected, 1))
                    {
                        std::memcpy (pendingPaths[k], path.c_str(), path.size() + 1);
                        pendingState[k].store (2);
                        slot = k;
                    }
                }
            }

            const juce::File& getFile() const { return file; }

            ~PendingOutput()
            {
                if (! committed)
                    ::unlink (file.getFullPathName().toRawUTF8());

                if (slot >= 0)
                    pendingState[slot].store (0);
            }

            /** Moves the file over `target` in one step, with `target`'s permissions when it exists. */
            std::optional<juce::String> commitTo (const juce::File& target)
            {
                const auto from = file.getFullPathName(), to = target.getFullPathName();
                struct stat st {};

                if (::stat (to.toRawUTF8(), &st) == 0 && ::chmod (from.toRawUTF8(), st.st_mode & 07777) != 0)
                    return "cannot give the result the permissions of " + to + ": " + juce::String (std::strerror (errno));

                if (::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
                    return "cannot move the result into " + to + ": " + juce::String (std::strerror (errno));

                committed = true;
                return std::nullopt;
            }

        private:
            juce::File file;
            bool committed = false;
            int slot = -1;
        };
    }

    void removeTemporaryOutputOnSignals()
    {
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        action.sa_flags = (int) SA_RESETHAND;
        sigemptyset (&action.sa_mask);

        // SIGPIPE too: output piped into a program that stops reading
        // (`pelk-render ... | head -1`) ends the render like any other stop.
        for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            sigaction (sig, &action, nullptr);
    }

    std::optional<juce::String> outputProblem (const juce::File& output, const juce::Array<juce::File>& inputs)
    {
        const auto path = output.getFullPathName();

        if (output.isDirectory())
            return path + " is a folder";

        for (const auto& in : inputs)
            if (sameFile (in, output))
                return juce::String ("the output would overwrite the input");

        if (! output.getParentDirectory().isDirectory())
            return "no folder " + output.getParentDirectory().getFullPathName();

        if (struct stat st {}; ::stat (path.toRawUTF8(), &st) == 0)
        {
            if (! S_ISREG (st.st_mode))
                return path + " is not a regular file; it is left as it is";

            if ((st.st_mode & 0222) == 0 || ::access (path.toRawUTF8(), W_OK) != 0)
                return path + " is read-only; it is left as it is";
        }

        return std::nullopt;
    }

    std::optional<juce::String> validate (const Options& o)
    {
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
            int found = -1;

            for (int i = 0; i < p.store.factoryPresetCount(); ++i)
                if (o.preset.equalsIgnoreCase (p.store.factoryPresetName (i, false)) || o.preset.equalsIgnoreCase (p.store.factoryPresetName (i, true)))
                    found = i;

            if (found < 0)
            {
                juce::StringArray names;
                for (int i = 0; i < p.store.factoryPresetCount(); ++i)
                    names.add ("\"" + p.store.factoryPresetName (i, true) + "\"");
                return "unknown preset \"" + o.preset + "\" (factory presets: " + names.joinIntoString (", ") + ")";
            }

            p.store.applyFactoryPreset (found);
        }

        for (const auto& [id, value] : o.settings)
            setParameterFromRealValue (*p.parameters.getParameter (id), value);

        return std::nullopt;
    }

    namespace
    {
        float valueOf (PelkAudioProcessor& p, const char* id)
        {
            auto* param = p.parameters.getParameter (id);
            return param->convertFrom0to1 (param->getValue());
        }

        std::vector<std::pair<juce::String, float>> parameterValues (PelkAudioProcessor& p)
        {
            std::vector<std::pair<juce::String, float>> values;
            for (auto* id : ParamIDs::all)
                values.emplace_back (id, valueOf (p, id));
            return values;
        }

        /** One render of o.input into `destination` (a temporary file), measured. */
        std::optional<juce::String> renderPass (const Options& o, const juce::File& destination, Figures& fig,
                                                const std::function<void (double)>& progress)
        {
            juce::String openError;
            auto input = AudioInput::open (o.input, openError);

            if (input != nullptr && o.rate.has_value() && *o.rate != input->sampleRate)
                input = ResampledInput::wrap (std::move (input), *o.rate, openError);

            if (input == nullptr)
                return openError;

            if (auto err = validate (o))
                return err;

            const int channels = input->channels;
            const double rate = input->sampleRate;

            if (isFlac (o.output) && ! flacHoldsRate (rate))
                return "FLAC cannot hold " + juce::String (rate, 0) + " Hz (whole rates up to 65,535 Hz and multiples of "
                       "10 Hz up to 655,350 Hz); write a .wav file instead";

            Meter inMeter (channels, rate), outMeter (channels, rate);

            if (! inMeter.ready() || ! outMeter.ready())
                return "cannot set up the loudness meter at " + juce::String (rate, 0) + " Hz";

            PelkAudioProcessor p;
            {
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
            p.setNonRealtime (true);
            p.prepareToPlay (rate, o.blockSize);

            const int latency = p.getLatencySamples();

            CheckedFileOutput::Outcome written;
            std::unique_ptr<juce::AudioFormatWriter> writer;
            {
                auto file = destination.createOutputStream();

                if (file == nullptr || file->failedToOpen())
                    return "cannot write " + o.output.getFullPathName() + ": cannot create a file in its folder";

                auto stream = std::make_unique<CheckedFileOutput> (std::move (file), written);

                std::unique_ptr<juce::AudioFormat> format;
                if (isFlac (o.output))
                    format = std::make_unique<juce::FlacAudioFormat>();
                else
                    format = std::make_unique<juce::WavAudioFormat>();

                const int bits = o.floatOutput ? 32 : (o.bits != 0 ? o.bits : 24);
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
            dither.prepare (o.bits != 0 ? o.bits : 24, o.bits != 0 ? o.dither.value_or (Dither::Mode::tpdf) : Dither::Mode::none, channels);
            std::vector<std::vector<int>> integers ((size_t) channels, std::vector<int> ((size_t) o.blockSize));
            std::vector<const int*> integerPointers;
            for (auto& c : integers)
                integerPointers.push_back (c.data());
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
            const double progressEnd = (double) std::max ((juce::int64) 1, input->expectedFrames + latency);

            // Feed the input, then `latency` samples of silence; drop the first `latency`
            // output samples, so the output lines up with the input and has its length.
            // The length is what the file really holds, known once reading ends.
            juce::int64 frames = 0, pos = 0, nonFinite = 0;
            bool inputEnded = false;
            double maxGr = 0.0;

            for (juce::int64 blockIndex = 0; ! inputEnded || pos < frames + latency; ++blockIndex)
            {
                block.clear();

                if (! inputEnded)
                {
                    const int fromFile = input->read (block.getArrayOfWritePointers(), o.blockSize);

                    if (fromFile < 0)
                        return "cannot read " + o.input.getFullPathName() + " after frame " + juce::String (frames) + ": " + input->error;

                    inputEnded = fromFile < o.blockSize;
                    frames += fromFile;
                    nonFinite += replaceNonFinite (block, fromFile);

                    if (! inMeter.add (block, fromFile))
                        return meterError();
                }

                // The file and nothing around it is what the limiter holds under the ceiling.
                p.keepOutput (latency, inputEnded ? frames + latency : std::numeric_limits<juce::int64>::max());
                p.processBlock (block, midi);
                maxGr = std::max (maxGr, (double) p.feeds.gainReductionDb.exchange (0.0f));

                // Output samples [pos, pos + blockSize) that belong to input frames [0, frames).
                const juce::int64 from = std::max (pos, (juce::int64) latency);
                const juce::int64 to = std::min (pos + o.blockSize, frames + latency);

                if (to > from)
                {
                    const int start = (int) (from - pos), count = (int) (to - from);
                    juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels, start, count);

                    if (! writePart (part, count) || written.failed)
                        return writeError();

                    if (! outMeter.add (part, count))
                        return meterError();
                }

                pos += o.blockSize;

                if (showProgress && blockIndex % 64 == 0)
                    progress (std::min (0.999, (double) pos / progressEnd));
            }

            if (frames == 0)
                return "the input holds no audio" + (input->warning.isNotEmpty() ? " (" + input->warning + ")" : juce::String());

            writer.reset(); // finishes the file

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

    Pass PushRange::at (double x) const
    {
        Pass pass;
        pass.entrada = baseEntrada;
        pass.salida = baseSalida;

        if (x < 0.0)
        {
            pass.salida = (float) (baseSalida + x);
        }
        else if (x <= empujeMax)
        {
            pass.empuje = (float) x;
        }
        else
        {
            pass.empuje = empujeMax;
            pass.entrada = (float) (baseEntrada + (x - empujeMax));
        }

        return pass;
    }

    namespace
    {
        /** Finds the push coordinate whose render meets the target, assuming that loudness
            rises with the coordinate: a secant step from the measured passes, kept inside the
            bracket once there is one (bisection when the secant leaves it). Coordinates are
            whole tenths of a dB, the parameters' own step, so the chosen values can be typed back. */
        class TargetSearch
        {
        public:
            TargetSearch (const PushRange& r, double targetLufs) : lo (r.lowest()), hi (r.highest()), target (targetLufs) {}

            /** Records a measured pass; returns the next coordinate to render, or nothing when done. */
            std::optional<double> record (double x, double lufs)
            {
                points.push_back ({ x, lufs });

                if (reached() || (int) points.size() >= maxPasses)
                    return std::nullopt;

                const Point* below = nullptr; // the highest coordinate still too quiet
                const Point* above = nullptr; // the lowest coordinate already too loud

                for (const auto& pt : points)
                {
                    if (pt.lufs < target && (below == nullptr || pt.x > below->x))
                        below = &pt;
                    if (pt.lufs > target && (above == nullptr || pt.x < above->x))
                        above = &pt;
                }

                const auto& last = points.back();
                double next = 0.0;

                if (below != nullptr && above != nullptr)
                {
                    if (above->x - below->x < 1.5 * step)
                        return std::nullopt; // neighbours on either side: the closer one is as near as the step allows

                    next = secant (*below, *above).value_or ((below->x + above->x) / 2.0);
                    if (! (next > below->x && next < above->x))
                        next = (below->x + above->x) / 2.0;

                    // Keep a step inside the bracket so that it always shrinks.
                    next = std::clamp (onGrid (next), below->x + step, above->x - step);
                }
                else
                {
                    // All on one side: step towards the target at the slope seen so far
                    // (1 LU per dB until there are two passes), up to the end of the range.
                    // Where the slope has been falling (the limiter taking over) it is taken
                    // to fall as much again, so that a far target is not crept up on.
                    double slope = 1.0;
                    const auto n = points.size();
                    if (n >= 2)
                        if (auto s = slopeBetween (points[n - 2], last); s.has_value() && *s > 0.05)
                            slope = *s;
                    if (n >= 3)
                        if (auto before = slopeBetween (points[n - 3], points[n - 2]); before.has_value() && *before > slope)
                            slope *= std::max (0.25, slope / *before);

                    next = std::clamp (onGrid (last.x + (target - last.lufs) / slope), lo, hi);
                }

                for (const auto& pt : points)
                    if (std::abs (pt.x - next) < step / 2.0)
                        return std::nullopt; // nothing left to try: at an end of the range, or between two neighbours

                return next;
            }

            bool reached() const { return ! points.empty() && std::abs (best().lufs - target) <= targetTolerance; }

            double bestX() const { return best().x; }

        private:
            struct Point
            {
                double x, lufs;
            };

            static constexpr double step = 0.1;
            static constexpr int maxPasses = 12;

            const Point& best() const
            {
                return *std::min_element (points.begin(), points.end(), [this] (const Point& a, const Point& b)
                                          { return std::abs (a.lufs - target) < std::abs (b.lufs - target); });
            }

            static std::optional<double> slopeBetween (const Point& a, const Point& b)
            {
                if (std::abs (b.x - a.x) < 1.0e-9 || ! std::isfinite (a.lufs) || ! std::isfinite (b.lufs))
                    return std::nullopt;
                return (b.lufs - a.lufs) / (b.x - a.x);
            }

            std::optional<double> secant (const Point& a, const Point& b) const
            {
                const auto s = slopeBetween (a, b);
                if (! s.has_value() || *s <= 0.0)
                    return std::nullopt;
                return a.x + (target - a.lufs) / *s;
            }

            static double onGrid (double x) { return std::round (x / step) * step; }

            double lo, hi, target;
            std::vector<Point> points;
        };

        /** The search's range, around the settings the user gave. */
        std::optional<juce::String> pushRangeFor (const Options& o, PushRange& range, double& start)
        {
            PelkAudioProcessor p;
            if (auto err = applySettings (p, o))
                return err;

            range.baseEntrada = valueOf (p, ParamIDs::entrada);
            range.baseSalida = valueOf (p, ParamIDs::salida);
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
            double x = 0.0;
            if (auto err = pushRangeFor (o, range, x))
                return err;

            TargetSearch search (range, *o.targetLufs);
            std::vector<Pass> passes;

            for (bool rerenderBest = false;;)
            {
                auto pass = range.at (x);
                Options trial = o;
                trial.settings.emplace_back (ParamIDs::empuje, pass.empuje);
                trial.settings.emplace_back (ParamIDs::entrada, pass.entrada);
                trial.settings.emplace_back (ParamIDs::salida, pass.salida);

                auto pending = std::make_unique<PendingOutput> (temporaryBeside (o.output));
                Figures measured;

                if (auto err = renderPass (trial, pending->getFile(), measured, progress))
                    return err;

                pass.outputLufs = measured.outputLufs;
                pass.outputTruePeakDb = measured.outputTruePeakDb;
                passes.push_back (pass);

                if (passDone != nullptr)
                    passDone (pass);

                if (passes.size() == 1 && noLoudnessWhateverThePush (measured))
                {
                    // Silence, or less audio than the gate's one block: no pass can meet the target.
                    result = std::move (pending);
                    fig = measured;
                    fig.targetLufs = o.targetLufs;
                    fig.passes = std::move (passes);
                    return std::nullopt;
                }

                const auto next = rerenderBest ? std::nullopt : search.record (x, measured.outputLufs);

                if (next.has_value())
                {
                    x = *next;
                    continue;
                }

                if (! rerenderBest && std::abs (search.bestX() - x) > 1.0e-9)
                {
                    // The closest pass was an earlier one: render it again to keep it.
                    x = search.bestX();
                    rerenderBest = true;
                    continue;
                }

                result = std::move (pending);
                fig = measured;
                fig.targetLufs = o.targetLufs;
                fig.targetReached = search.reached();
                fig.passes = std::move (passes);
                return std::nullopt;
            }
        }

        juce::var orNull (double v) { return std::isfinite (v) ? juce::var (v) : juce::var(); }
    }

    namespace
    {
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

        /** The render and every check of its run, left in `rendered` until they have all passed. */
        std::optional<juce::String> renderChecked (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& rendered,
                                                   const std::function<void (double)>& progress,
                                                   const std::function<void (const Pass&)>& passDone,
                                                   const std::function<void (const Figures&)>& codecPassDone)
        {
            if (o.codecs.empty())
                return renderOnce (o, fig, rendered, progress, passDone);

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

                if (auto err = renderOnce (pass, fig, rendered, progress, passDone))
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
                constexpr double techoStep = 0.1;
                const auto wanted = (double) fig.ceilingDb - (worst - requested) - 0.02;
                const auto working = std::min (std::round (wanted / techoStep) * techoStep, (double) fig.ceilingDb - techoStep);

                if (working < lowestCeiling || k == maxCodecPasses)
                    break;

                pass.settings.emplace_back (ParamIDs::techo, (float) working);
            }

            return std::nullopt;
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

    std::vector<Options> batchJobs (const Options& o)
    {
        std::vector<Options> jobs;

        for (const auto& in : o.inputs)
        {
            Options job = o;
            job.inputs.clear();
            job.input = in;

            // FLAC stays FLAC; everything else (and float output) becomes WAV.
            const bool flac = isFlac (in) && ! o.floatOutput;
            job.output = o.outDir.getChildFile (in.getFileNameWithoutExtension() + (flac ? ".flac" : ".wav"));
            jobs.push_back (job);
        }

        return jobs;
    }

    std::optional<juce::String> reportPathProblem (const juce::File& report, const std::vector<Options>& jobs)
    {
        if (report == juce::File())
            return std::nullopt;

        const auto path = report.getFullPathName();

        for (const auto& job : jobs)
            for (const auto& f : { job.input, job.output })
                if (report == f || sameFile (report, f))
                    return "the report " + path + " would be written over " + f.getFullPathName();

        // Unlike an output, a report is not written through a link.
        if (struct stat st {}; ::lstat (path.toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode))
            return "the report's path " + path + " is not a regular file; it is left as it is";

        if (auto problem = outputProblem (report, {}))
            return "the report: " + *problem;

        return std::nullopt;
    }

    namespace
    {
        void appendJsonString (juce::String& out, const juce::String& s)
        {
            out << '"';

            for (auto p = s.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();

                if (c == '"' || c == '\\')
                    out << '\\' << juce::String::charToString (c);
                else if (c == '\n')
                    out << "\\n";
                else if (c == '\t')
                    out << "\\t";
                else if (c == '\r')
                    out << "\\r";
                else if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
            }

            out << '"';
        }

        void appendJson (juce::String& out, const juce::var& v, int depth)
        {
            const auto indent = [&out] (int d) { out << "\n" << juce::String::repeatedString ("  ", d); };

            if (auto* object = v.getDynamicObject())
            {
                const auto& properties = object->getProperties();

                if (properties.isEmpty())
                {
                    out << "{}";
                    return;
                }

                out << '{';

                for (int i = 0; i < properties.size(); ++i)
                {
                    indent (depth + 1);
                    appendJsonString (out, properties.getName (i).toString());
                    out << ": ";
                    appendJson (out, properties.getValueAt (i), depth + 1);
                    out << (i + 1 < properties.size() ? "," : "");
                }

                indent (depth);
                out << '}';
            }
            else if (auto* array = v.getArray())
            {
                if (array->isEmpty())
                {
                    out << "[]";
                    return;
                }

                out << '[';

                for (int i = 0; i < array->size(); ++i)
                {
                    indent (depth + 1);
                    appendJson (out, array->getReference (i), depth + 1);
                    out << (i + 1 < array->size() ? "," : "");
                }

                indent (depth);
                out << ']';
            }
            else if (v.isString())
            {
                appendJsonString (out, v.toString());
            }
            else if (v.isBool())
            {
                out << ((bool) v ? "true" : "false");
            }
            else if (v.isInt() || v.isInt64())
            {
                out << juce::String ((juce::int64) v);
            }
            else if (v.isDouble())
            {
                const double d = v;
                char number[40] = "null";

                if (std::isfinite (d))
                    std::snprintf (number, sizeof (number), "%.17g", d); // valid JSON: digits, '.', '-', 'e'

                out << number;
            }
            else
            {
                out << "null";
            }
        }
    }

    juce::String toJson (const juce::var& value)
    {
        juce::String out;
        appendJson (out, value, 0);
        return out;
    }

    bool writeTextAtomically (const juce::File& file, const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        return ! writeOutputFile (file, {}, [&utf8] (std::unique_ptr<juce::OutputStream> out)
                                  { return out->write (utf8.data(), utf8.size()); }).has_value();
    }

    std::optional<juce::String> batchCollision (const std::vector<Options>& jobs)
    {
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const auto& job = jobs[i];

            for (const auto& other : jobs)
                if (job.output == other.input || sameFile (job.output, other.input))
                    return job.input.getFullPathName() + " would be rendered over the input " + other.input.getFullPathName();

            for (size_t j = 0; j < i; ++j)
                if (job.output == jobs[j].output || sameFile (job.output, jobs[j].output))
                    return jobs[j].input.getFullPathName() + " and " + job.input.getFullPathName() + " would both be rendered to "
                           + job.output.getFullPathName();
        }

        return std::nullopt;
    }

    juce::var reportObject (const Options& o, const Figures& fig, const std::optional<juce::String>& error)
    {
        auto* r = new juce::DynamicObject();
        juce::var report (r);

        r->setProperty ("input", o.input.getFullPathName());
        r->setProperty ("output", o.output.getFullPathName());

        if (error.has_value())
        {
            r->setProperty ("error", *error);
            return report;
        }

        r->setProperty ("seconds", fig.sampleRate > 0.0 ? (double) fig.frames / fig.sampleRate : 0.0);
        r->setProperty ("frames", fig.frames);
        r->setProperty ("sampleRate", fig.sampleRate);
        r->setProperty ("channels", fig.channels);
        r->setProperty ("latencySamples", fig.latency);
        r->setProperty ("inputLufs", orNull (fig.inputLufs));
        r->setProperty ("outputLufs", orNull (fig.outputLufs));
        r->setProperty ("inputTruePeakDbtp", orNull (fig.inputTruePeakDb));
        r->setProperty ("outputTruePeakDbtp", orNull (fig.outputTruePeakDb));
        r->setProperty ("truePeakMeter", TruePeakMeter::description); // every true peak of the report, decodes too
        r->setProperty ("loudnessGainLu", orNull (fig.outputLufs - fig.inputLufs));
        r->setProperty ("maxGainReductionDb", fig.maxGainReductionDb);
        r->setProperty ("ceilingDbtp", fig.ceilingDb);
        r->setProperty ("ceilingApplies", fig.ceilingApplies);
        r->setProperty ("ceilingHeld", ceilingHeld (fig));
        r->setProperty ("nonFiniteSamples", fig.nonFiniteSamples);

        juce::Array<juce::var> warnings;
        for (const auto& w : fig.warnings)
            warnings.add (w);
        r->setProperty ("warnings", warnings);

        // In the units --set takes: calidad as its oversampling factor, not the
        // menu's index, so that a report's values render the same file again.
        auto* params = new juce::DynamicObject();
        for (const auto& [id, value] : fig.parameters)
            params->setProperty (id, id == ParamIDs::calidad ? (double) (1 << juce::jlimit (0, numQualities - 1, (int) value)) : (double) value);
        r->setProperty ("parameters", juce::var (params));

        if (fig.targetLufs.has_value())
        {
            auto* target = new juce::DynamicObject();
            target->setProperty ("lufs", *fig.targetLufs);
            target->setProperty ("reached", fig.targetReached);
            target->setProperty ("applies", hasIntegratedLoudness (fig));

            juce::Array<juce::var> passes;
            for (const auto& pass : fig.passes)
            {
                auto* p = new juce::DynamicObject();
                p->setProperty (ParamIDs::empuje, (double) pass.empuje);
                p->setProperty (ParamIDs::entrada, (double) pass.entrada);
                p->setProperty (ParamIDs::salida, (double) pass.salida);
                p->setProperty ("outputLufs", orNull (pass.outputLufs));
                p->setProperty ("outputTruePeakDbtp", orNull (pass.outputTruePeakDb));
                passes.add (juce::var (p));
            }
            target->setProperty ("passes", passes);
            r->setProperty ("target", juce::var (target));
        }
        else
        {
            r->setProperty ("target", juce::var());
        }

        r->setProperty ("bits", o.floatOutput ? 32 : (o.bits != 0 ? o.bits : 24));
        r->setProperty ("dither", o.bits == 0 ? juce::var()
                                              : juce::var (juce::String (o.dither.value_or (Dither::Mode::tpdf) == Dither::Mode::none ? "none"
                                                                         : o.dither.value_or (Dither::Mode::tpdf) == Dither::Mode::tpdf ? "tpdf" : "shaped")));

        juce::Array<juce::var> codecs;
        for (const auto& reading : fig.codecReadings)
        {
            auto* c = new juce::DynamicObject();
            c->setProperty ("name", reading.choice.name);
            c->setProperty ("bitrateKbps", reading.choice.kbps);
            c->setProperty ("decodeSampleRate", reading.decodeRate);
            c->setProperty ("truePeakDbtp", orNull (reading.truePeakDb));
            c->setProperty ("lufs", orNull (reading.lufs));
            c->setProperty ("held", codecHeld (reading, fig.requestedCeilingDb));
            codecs.add (juce::var (c));
        }
        r->setProperty ("codecs", codecs);

        if (o.codecSafe)
        {
            auto* safe = new juce::DynamicObject();
            safe->setProperty ("ceilingDbtp", fig.requestedCeilingDb);
            safe->setProperty ("workingCeilingDbtp", fig.ceilingDb);
            safe->setProperty ("loudnessCostLu", orNull (fig.codecSafeCostLu));
            safe->setProperty ("passes", fig.codecPasses);
            safe->setProperty ("held", fig.codecsHeld);
            r->setProperty ("codecSafe", juce::var (safe));
        }
        else
        {
            r->setProperty ("codecSafe", juce::var());
        }

        return report;
    }

    std::optional<std::string> firstArgumentNotUtf8 (int argc, const char* const* argv)
    {
        for (int a = 1; a < argc; ++a)
        {
            const auto length = std::strlen (argv[a]);

            if (isValidUtf8 (argv[a], length))
                continue;

            // Shown in ASCII: printable characters as they are, every other byte as \xNN.
            std::string shown;

            for (size_t i = 0; i < length; ++i)
            {
                const auto c = (unsigned char) argv[a][i];

                if (c >= 0x20 && c < 0x7f)
                {
                    shown += (char) c;
                }
                else
                {
                    char hex[8];
                    std::snprintf (hex, sizeof (hex), "\\x%02X", (unsigned) c);
                    shown += hex;
                }
            }

            return shown;
        }

        return std::nullopt;
    }

    juce::AudioBuffer<float> makeDemoMix (double seconds, double rate)
    {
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

        return mix;
    }

    std::optional<juce::String> writeOutputFile (const juce::File& file, const juce::Array<juce::File>& inputs,
                                                 const std::function<bool (std::unique_ptr<juce::OutputStream>)>& write)
    {
        if (auto problem = outputProblem (file, inputs))
            return problem;

        const auto temporary = temporaryBeside (file);
        PendingOutput pending (temporary);
        CheckedFileOutput::Outcome written;
        {
            auto stream = temporary.createOutputStream();

            if (stream == nullptr || stream->failedToOpen())
                return "cannot write " + file.getFullPathName() + ": cannot create a file in its folder";

            if (! write (std::make_unique<CheckedFileOutput> (std::move (stream), written)))
                written.failed = true;
        }

        if (written.failed || ! isOnDiskWhole (temporary, written.length))
            return "cannot write " + file.getFullPathName() + " (disk full?)";

        return pending.commitTo (file);
    }

    std::optional<juce::String> writeDemoMix (const juce::File& file, double seconds)
    {
        const auto mix = makeDemoMix (seconds, 44100.0);

        return writeOutputFile (file, {}, [&mix] (std::unique_ptr<juce::OutputStream> stream)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));

            if (writer == nullptr)
                return false;

            stream.release(); // the writer owns it now
            return writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples());
        });
    }
}
