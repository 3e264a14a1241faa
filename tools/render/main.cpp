// pelk-render: runs PELK over an audio file.
//
//   pelk-render IN OUT [--set id=value ...] [--preset NAME] [--float] [--target-lufs L] [--report FILE.json]
//   pelk-render IN... --out-dir DIR [the same options]   renders a batch
//   pelk-render --make-demo OUT      writes a short synthetic mix to try it on
//   pelk-render --help | --version | --parameters

#include "tools/render/Arguments.h"
#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** Where a job's messages go: straight out, or (in a batch rendered in
        parallel) into its own buffers, printed in input order when it is done. */
    struct JobOutput
    {
        std::string out, err;
    };

    // One pointer per thread, so parallel workers fill separate buffers without a lock. Null means
    // print at once, which is also the state of the main thread while it prints the batch.
    thread_local JobOutput* capture = nullptr;

    // `buffer` picks the member, out or err, that stands in for `stream` while capturing, so both
    // kinds of message share this one path.
    void vwrite (FILE* stream, std::string JobOutput::*buffer, const char* format, va_list args)
    {
        if (capture == nullptr)
        {
            std::vfprintf (stream, format, args);
            return;
        }

        char text[4096];
        std::vsnprintf (text, sizeof (text), format, args);
        (capture->*buffer) += text;
    }

    // The attribute has the compiler check the arguments against the format: parameter 1 is the
    // format, the values start at 2.
    __attribute__ ((format (printf, 1, 2))) void say (const char* format, ...)
    {
        va_list args;
        va_start (args, format);
        vwrite (stdout, &JobOutput::out, format, args);
        va_end (args);
    }

    // The stderr counterpart of say(), for progress, warnings and errors; results go through
    // say(), so redirecting stdout keeps the two apart.
    __attribute__ ((format (printf, 1, 2))) void tell (const char* format, ...)
    {
        va_list args;
        va_start (args, format);
        vwrite (stderr, &JobOutput::err, format, args);
        va_end (args);
    }

    /** The usage text, in lines of at most this many characters. */
    constexpr int usageWidth = 84;

    const juce::String usage = juce::String (
        "usage: pelk-render IN OUT [--set id=value ...] [--preset NAME] [--float]\n"
        "                  [--target-lufs L] [--report FILE.json]\n"
        "                  [--rate R] [--bits 16|24] [--dither none|tpdf|shaped]\n"
        "                  [--codecs LIST] [--codec-safe[=local|global]]\n"
        "       pelk-render IN... --out-dir DIR [--jobs N] [the same options]\n"
        "       pelk-render --make-demo OUT\n"
        "       pelk-render --help | --version | --parameters\n"
        "\n"
        "Reads WAV (also RF64), FLAC or AIFF/AIFF-C, mono or stereo, 8 to 768 kHz; writes WAV\n"
        "or FLAC (by OUT's extension) at the input's rate, 24-bit, or 32-bit float WAV with\n"
        "--float. The output lines up with the input.\n")
        + render::parameterUsage (usageWidth) + juce::String (
        "--target-lufs L renders until the output's integrated loudness is L (within 0.1 LU),\n"
        "moving empuje, then entrada (salida for targets below the input's loudness); exit\n"
        "code 3 when L is out of reach (the closest result is written). --report writes the\n"
        "figures as JSON (exit code 4 when it cannot be written after a good render).\n"
        "--rate R resamples the input (libsoxr, very high quality) before PELK. --bits 16|24\n"
        "writes integers with TPDF dither as the last step (--dither none rounds, shaped\n"
        "moves the noise up the band). --codecs aac:256,mp3:320,opus:160,vorbis:320 encodes\n"
        "and decodes the output and measures each decode; --codec-safe lowers the working\n"
        "ceiling where a decode goes over until every decode holds techo (exit code 3 when it\n"
        "cannot); --codec-safe=global lowers it for the whole file instead.\n"
        "With --out-dir, every input is rendered into DIR (made when it is missing), --jobs N\n"
        "at once (default: one per core); exit code 1 when any of them failed.\n"
        "A value follows its option or is joined to it by \"=\" (--set=empuje=6); an unknown\n"
        "option is refused (exit code 2). \"--\" ends the options: what follows are file names\n"
        "(UTF-8 only). Outputs, the report and the demo mix are written whole or not at all,\n"
        "never onto an input, a folder, a device or a read-only file.\n");

    juce::String db (double v, const char* unit)
    {
        // Loudness and peak figures start at -HUGE_VAL, and this prints such a value as "-inf"
        // with its unit.
        if (! std::isfinite (v))
            return juce::String ("-inf ") + unit;
        return juce::String (v, 2) + " " + unit;
    }

    /** An integrated loudness, or what stands for the one the gate leaves nothing of. */
    juce::String lufs (double v)
    {
        return std::isfinite (v) ? db (v, "LUFS") : juce::String ("no integrated loudness");
    }

    /** A bar on a terminal, tens of percent otherwise; starts again for every pass. */
    void drawProgress (double fraction)
    {
        // Kept between calls and not guarded by a lock. That holds because renderOne() installs
        // this callback only for a single file or a batch with one worker.
        static int lastShown = -1;
        const bool tty = isatty (STDERR_FILENO) != 0;
        const int percent = (int) (fraction * 100.0);

        // A percentage that goes down means a new pass or the next file has begun, so the memory
        // of the last one is cleared.
        if (percent < lastShown)
            lastShown = -1;

        if (tty)
        {
            if (percent == lastShown)
                return;
            const int width = 40;
            // At 0.375 the bar has 15 of its 40 places filled and reads 37%. The leading carriage
            // return redraws it on the same line, so the line break comes only at 1.0.
            const int filled = (int) (fraction * width);
            tell ("\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (".", width - filled).toRawUTF8(), percent);
            if (fraction >= 1.0)
                tell ("\n");
        }
        else if (percent / 10 != lastShown / 10 || lastShown < 0)
        {
            // Reached when the tens digit changes, such as 19 to 20. The test for a negative
            // lastShown is needed because -1 / 10 is 0 in C++, which would hide a first value
            // below 10%.
            tell ("%d%%\n", percent);
        }

        lastShown = percent;
    }

    void printPass (int number, const render::Pass& pass)
    {
        tell ("pass %d: empuje %.1f dB, entrada %.1f dB, salida %.1f dB -> %s, %s\n", number,
                      (double) pass.pushDb, (double) pass.inputDb, (double) pass.outputDb,
                      lufs (pass.outputLufs).toRawUTF8(), db (pass.outputTruePeakDb, "dBTP").toRawUTF8());
    }

    /** The places the local --codec-safe lowered, in a few words. */
    juce::String describePlaces (const render::Figures& fig)
    {
        const auto whole = fig.ceilingDb < fig.requestedCeilingDb - 1e-6 ? ", working ceiling " + db (fig.ceilingDb, "dBTP") : juce::String();

        if (fig.codecSafePlaces.empty())
            return "ceiling lowered nowhere" + whole;

        double deepest = 0.0, seconds = 0.0;

        for (const auto& p : fig.codecSafePlaces)
        {
            deepest = std::max (deepest, p.reductionDb);
            seconds += (double) (p.until - p.from) / fig.sampleRate;
        }

        return "ceiling lowered in " + juce::String ((int) fig.codecSafePlaces.size())
             + (fig.codecSafePlaces.size() == 1 ? " place" : " places") + " (" + juce::String (seconds, 2) + " s, at most "
             + db (deepest, "dB") + ")" + whole;
    }

    void printFigures (const render::Options& options, const render::Figures& fig)
    {
        say ("%s -> %s\n", options.input.getFileName().toRawUTF8(), options.output.getFileName().toRawUTF8());
        say ("  %.1f s, %d ch, %.0f Hz, latency compensated: %d samples\n",
                     (double) fig.frames / fig.sampleRate, fig.channels, fig.sampleRate, fig.latency);
        if (std::isfinite (fig.inputLufs) || std::isfinite (fig.outputLufs))
            say ("  integrated loudness  in %-12s out %s\n", lufs (fig.inputLufs).toRawUTF8(), lufs (fig.outputLufs).toRawUTF8());
        else
            say ("  integrated loudness  none: the gate leaves nothing to measure (silence, or under 0.4 s)\n");
        say ("  true peak            in %-12s out %-12s (16x band-limited reconstruction)\n", db (fig.inputTruePeakDb, "dBTP").toRawUTF8(),
             db (fig.outputTruePeakDb, "dBTP").toRawUTF8());
        say ("  loudness gain        %s\n", std::isfinite (fig.outputLufs - fig.inputLufs) ? db (fig.outputLufs - fig.inputLufs, "LU").toRawUTF8() : "n/a");
        say ("  largest gain reduction %s\n", db (fig.maxGainReductionDb, "dB").toRawUTF8());
        if (! fig.ceilingApplies)
            say ("  ceiling              %s, not applied (delta or bypass on)\n", db (fig.ceilingDb, "dBTP").toRawUTF8());
        else if (render::ceilingHeld (fig))
            say ("  ceiling              %s, held\n", db (fig.ceilingDb, "dBTP").toRawUTF8());
        else
            say ("  ceiling              %s, NOT held: the output reads %s over it\n", db (fig.ceilingDb, "dBTP").toRawUTF8(),
                         db (fig.outputTruePeakDb - fig.ceilingDb, "dB").toRawUTF8());

        if (fig.nonFiniteSamples > 0)
            say ("  non-finite input samples replaced by 0: %lld\n", (long long) fig.nonFiniteSamples);

        if (fig.targetLufs.has_value())
        {
            juce::StringArray params;
            for (const auto& [id, value] : fig.parameters)
                if (id == ParamIDs::empuje || id == ParamIDs::entrada || id == ParamIDs::salida)
                    params.add (id + " " + juce::String (value, 1));

            if (! render::hasIntegratedLoudness (fig))
                say ("  target %s does not apply: the output has no integrated loudness (%s)\n", db (*fig.targetLufs, "LUFS").toRawUTF8(),
                     params.joinIntoString (", ").toRawUTF8());
            else
                say ("  target %s %s in %d passes (%s)\n", db (*fig.targetLufs, "LUFS").toRawUTF8(),
                     fig.targetReached ? "reached" : "NOT reached", (int) fig.passes.size(), params.joinIntoString (", ").toRawUTF8());
        }

        for (const auto& r : fig.codecReadings)
            say ("  %-6s %3d kbit/s   true peak %-12s loudness %-12s %s\n", r.choice.name.toRawUTF8(), r.choice.kbps,
                         db (r.truePeakDb, "dBTP").toRawUTF8(), std::isfinite (r.lufs) ? db (r.lufs, "LUFS").toRawUTF8() : "none",
                         render::codecHeld (r, fig.requestedCeilingDb) ? "held" : "OVER the ceiling");

        if (options.codecSafe && ! options.codecSafeWhole)
            say ("  codec-safe: %s for %s in %d passes, %s%s\n", describePlaces (fig).toRawUTF8(),
                         db (fig.requestedCeilingDb, "dBTP").toRawUTF8(), fig.codecPasses,
                         std::isfinite (fig.codecSafeCostLu) ? (db (fig.codecSafeCostLu, "LU") + " of loudness").toRawUTF8()
                                                             : "no loudness cost (no integrated loudness)",
                         fig.codecsHeld ? "" : "; NOT every decode holds it");
        else if (options.codecSafe)
            say ("  codec-safe: working ceiling %s for %s in %d passes, %s%s\n", db (fig.ceilingDb, "dBTP").toRawUTF8(),
                         db (fig.requestedCeilingDb, "dBTP").toRawUTF8(), fig.codecPasses,
                         std::isfinite (fig.codecSafeCostLu) ? (db (fig.codecSafeCostLu, "LU") + " of loudness").toRawUTF8()
                                                             : "no loudness cost (no integrated loudness)",
                         fig.codecsHeld ? "" : "; NOT every decode holds it");
    }

    void printCodecPass (const render::Figures& fig, bool local, int& targetPasses)
    {
        targetPasses = 0; // the next target search counts from 1 again

        double worst = -HUGE_VAL;
        juce::String worstName;

        for (const auto& r : fig.codecReadings)
            if (worstName.isEmpty() || r.truePeakDb > worst)
                std::tie (worst, worstName) = std::make_pair (r.truePeakDb, r.choice.name + " " + juce::String (r.choice.kbps));

        const auto ceiling = local ? describePlaces (fig) : "working ceiling " + db (fig.ceilingDb, "dBTP");
        say ("codec pass %d: %s -> worst decode %s (%s), %s\n", fig.codecPasses, ceiling.toRawUTF8(), db (worst, "dBTP").toRawUTF8(),
                     worstName.toRawUTF8(), lufs (fig.outputLufs).toRawUTF8());
    }

    float parameter (const render::Figures& fig, const char* id)
    {
        for (const auto& [name, value] : fig.parameters)
            if (name == id)
                return value;
        return 0.0f;
    }

    /** Renders one file and prints what happened; returns its exit code and adds its report. */
    int renderOne (const render::Options& options, juce::var& report, bool showProgress)
    {
        render::Figures fig;
        int passes = 0;
        const auto err = render::renderFile (options, fig, showProgress ? std::function<void (double)> (drawProgress) : nullptr,
                                             [&passes] (const render::Pass& pass) { printPass (++passes, pass); },
                                             options.codecSafe ? std::function<void (const render::Figures&)> ([&] (const render::Figures& f) { printCodecPass (f, ! options.codecSafeWhole, passes); })
                                                               : nullptr);
        report = render::reportObject (options, fig, err);

        if (err.has_value())
        {
            tell ("pelk-render: %s: %s\n", options.input.getFileName().toRawUTF8(), err->toRawUTF8());
            return render::exitFailed;
        }

        for (const auto& warning : fig.warnings)
            tell ("pelk-render: %s: warning: %s\n", options.input.getFileName().toRawUTF8(), warning.toRawUTF8());

        printFigures (options, fig);

        if (options.codecSafe && ! fig.codecsHeld)
        {
            tell ("pelk-render: %s: not every decode holds %s, even with a working ceiling of %s; that result was written\n",
                          options.input.getFileName().toRawUTF8(), db (fig.requestedCeilingDb, "dBTP").toRawUTF8(),
                          db (fig.ceilingDb, "dBTP").toRawUTF8());
            return render::exitTargetMissed;
        }

        if (fig.targetLufs.has_value() && ! render::hasIntegratedLoudness (fig))
            return render::exitTargetMissed; // its warning says why

        if (fig.targetLufs.has_value() && ! fig.targetReached)
        {
            const bool fellShort = fig.outputLufs < *fig.targetLufs;
            tell ("pelk-render: %s: the target %s is out of reach under a ceiling of %s; the %s result, %s, was written\n",
                  options.input.getFileName().toRawUTF8(), db (*fig.targetLufs, "LUFS").toRawUTF8(),
                  db (parameter (fig, ParamIDs::techo), "dBTP").toRawUTF8(), fellShort ? "loudest" : "quietest",
                  db (fig.outputLufs, "LUFS").toRawUTF8());
            return render::exitTargetMissed;
        }

        return render::exitOk;
    }

    /** A batch's output folder, made when it is missing (its parent is there: the
        arguments are checked) and removed again, still empty, when the batch is
        refused before anything is written into it. */
    class OutputFolder
    {
    public:
        explicit OutputFolder (const juce::File& f) : folder (f) {}

        ~OutputFolder()
        {
            if (made && ! kept)
                ::rmdir (folder.getFullPathName().toRawUTF8());
        }

        std::optional<juce::String> make()
        {
            if (folder == juce::File() || folder.isDirectory())
                return std::nullopt;

            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0)
                return "cannot make the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));

            made = true;
            return std::nullopt;
        }

        void keep() { kept = true; }

    private:
        juce::File folder;
        bool made = false, kept = false;
    };

    bool writeReport (const juce::File& file, const juce::var& report)
    {
        // An empty path means that no report was asked for, which counts as success so callers
        // need no check of their own.
        if (file == juce::File())
            return true;

        if (render::writeTextAtomically (file, render::toJson (report) + "\n"))
            return true;

        tell ("pelk-render: cannot write the report %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // message manager for the processor's timer

    juce::StringArray args;
    if (const auto name = render::firstArgumentNotUtf8 (argc, argv))
    {
        std::fprintf (stderr, "pelk-render: \"%s\" is not UTF-8 text; pelk-render takes names in UTF-8 only (rename the file); "
                              "nothing was rendered\n", name->c_str());
        return 2;
    }

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::fputs (usage.toRawUTF8(), stderr);
        return 2;
    }

    render::Options options;

    if (auto err = render::parseArguments (args, options))
    {
        std::fprintf (stderr, "pelk-render: %s; try --help\n", err->toRawUTF8());
        return 2;
    }

    if (options.help)
    {
        std::fputs (usage.toRawUTF8(), stdout);
        return 0;
    }

    if (options.version)
    {
        std::printf ("pelk-render %s\n", PELK_VERSION);
        return 0;
    }

    if (options.parameters)
    {
        std::fputs (render::parameterTable().toRawUTF8(), stdout);
        return 0;
    }

    render::removeTemporaryOutputOnSignals();
    std::signal (SIGXFSZ, SIG_IGN); // a file-size limit is reported like a full disk, not a crash

    if (options.demo != juce::File())
    {
        if (auto err = render::writeDemoMix (options.demo, 12.0))
        {
            std::fprintf (stderr, "pelk-render: %s\n", err->toRawUTF8());
            return 1;
        }

        std::printf ("demo mix written to %s\n", options.demo.getFullPathName().toRawUTF8());
        return 0;
    }

    OutputFolder outDir (options.outDir);

    if (auto err = outDir.make())
    {
        std::fprintf (stderr, "pelk-render: %s; nothing was rendered\n", err->toRawUTF8());
        return 2;
    }

    const auto jobs = options.isBatch() ? render::batchJobs (options) : std::vector<render::Options> { options };

    if (auto err = render::reportPathProblem (options.report, jobs))
    {
        std::fprintf (stderr, "pelk-render: %s; nothing was rendered\n", err->toRawUTF8());
        return 2;
    }

    juce::Array<juce::var> reports;

    if (! options.isBatch())
    {
        juce::var report;
        const int code = renderOne (options, report, true);
        reports.add (report);
        if (! writeReport (options.report, reports.getFirst()))
            return code == render::exitFailed ? code : render::exitReportFailed;

        return code;
    }

    // A batch: refused whole when an output would destroy an input or another
    // output, before anything is written; then every input is tried, whatever
    // happened to the ones before.
    if (auto err = render::batchCollision (jobs))
    {
        std::fprintf (stderr, "pelk-render: %s; nothing was rendered\n", err->toRawUTF8());
        return 2;
    }

    outDir.keep();
    int failed = 0, missed = 0;
    juce::StringArray failures;

    // Several files at once when asked (by default one per core); each file's
    // messages are held until the files before it have been printed, so the
    // output reads as if they had been rendered one after the other.
    const auto count = jobs.size();
    const auto workers = std::min (count, (size_t) (options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency())));
    std::vector<JobOutput> outputs (count);
    std::vector<juce::var> jobReports (count);
    std::vector<int> codes (count, 0);
    std::vector<bool> finished (count, false);
    std::mutex lock;
    std::condition_variable progress;
    std::atomic<size_t> nextJob { 0 };

    const auto work = [&]
    {
        for (size_t k; (k = nextJob++) < count;)
        {
            capture = workers > 1 ? &outputs[k] : nullptr;
            codes[k] = renderOne (jobs[k], jobReports[k], workers == 1);
            capture = nullptr;
            {
                std::lock_guard<std::mutex> l (lock);
                finished[k] = true;
            }
            progress.notify_all();
        }
    };

    std::vector<std::thread> threads;

    if (workers > 1)
        for (size_t t = 0; t < workers; ++t)
            threads.emplace_back (work);
    else
        work();

    for (size_t k = 0; k < count; ++k)
    {
        if (workers > 1)
        {
            std::unique_lock<std::mutex> l (lock);
            progress.wait (l, [&] { return finished[k]; });
            std::fputs (outputs[k].out.c_str(), stdout);
            std::fflush (stdout);
            std::fputs (outputs[k].err.c_str(), stderr);
        }

        reports.add (jobReports[k]);

        if (codes[k] == render::exitFailed)
        {
            ++failed;
            failures.add (jobs[k].input.getFullPathName());
        }
        else
        {
            missed += codes[k] == render::exitTargetMissed ? 1 : 0;
        }
    }

    for (auto& t : threads)
        t.join();

    const int total = options.inputs.size();
    std::printf ("batch: %d of %d rendered", total - failed, total);
    if (missed > 0)
        std::printf (", %d short of the target", missed);
    std::printf ("\n");
    for (const auto& f : failures)
        std::printf ("  failed: %s\n", f.toRawUTF8());

    auto* summary = new juce::DynamicObject();
    summary->setProperty ("files", reports);
    summary->setProperty ("rendered", total - failed);
    summary->setProperty ("failed", failed);
    summary->setProperty ("targetMissed", missed);

    const bool reported = writeReport (options.report, juce::var (summary));

    if (failed > 0)
        return render::exitFailed;

    if (! reported)
        return render::exitReportFailed;

    return missed > 0 ? render::exitTargetMissed : render::exitOk;
}
