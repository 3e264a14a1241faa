// pelk-render: runs PELK over an audio file.
//
//   pelk-render IN OUT [--set id=value ...] [--preset NAME] [--float]
//   pelk-render --make-demo OUT      writes a short synthetic mix to try it on

#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
    const char* usage =
        "usage: pelk-render IN OUT [--set id=value ...] [--preset NAME] [--float]\n"
        "       pelk-render --make-demo OUT\n"
        "\n"
        "Reads WAV (also RF64), FLAC or AIFF/AIFF-C, mono or stereo, 8 to 768 kHz; writes WAV\n"
        "or FLAC (by OUT's extension) at the input's rate, 24-bit, or 32-bit float WAV with\n"
        "--float. The output lines up with the input.\n"
        "Parameters: empuje (0..18 dB), techo (-12..0 dBTP), entrada, salida (-12..12 dB),\n"
        "efecto (0..100 %), curva (-50..50), clip0 (on/off), calidad (1, 2, 4, 8, 16),\n"
        "delta (on/off), bypass (on/off). Values outside a range are refused.\n";

    juce::String db (double v, const char* unit)
    {
        if (! std::isfinite (v))
            return juce::String ("-inf ") + unit;
        return juce::String (v, 2) + " " + unit;
    }

    void drawProgress (double fraction)
    {
        static int lastShown = -1;
        const bool tty = isatty (STDERR_FILENO) != 0;
        const int percent = (int) (fraction * 100.0);

        if (tty)
        {
            if (percent == lastShown)
                return;
            const int width = 40;
            const int filled = (int) (fraction * width);
            std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (".", width - filled).toRawUTF8(), percent);
            if (fraction >= 1.0)
                std::fprintf (stderr, "\n");
        }
        else if (percent / 10 != lastShown / 10 || lastShown < 0)
        {
            std::fprintf (stderr, "%d%%\n", percent);
        }

        lastShown = percent;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // message manager for the processor's timer

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    if (args[0] == "--make-demo")
    {
        if (args.size() != 2)
        {
            std::fputs (usage, stderr);
            return 2;
        }

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
        if (auto err = render::writeDemoMix (file, 12.0))
        {
            std::fprintf (stderr, "pelk-render: %s\n", err->toRawUTF8());
            return 1;
        }

        std::printf ("demo mix written to %s\n", file.getFullPathName().toRawUTF8());
        return 0;
    }

    render::Options options;

    if (auto err = render::parseArguments (args, options))
    {
        std::fprintf (stderr, "pelk-render: %s\n\n%s", err->toRawUTF8(), usage);
        return 2;
    }

    render::Figures fig;
    render::removeTemporaryOutputOnSignals();
    std::signal (SIGXFSZ, SIG_IGN); // a file-size limit is reported like a full disk, not a crash

    if (auto err = render::renderFile (options, fig, drawProgress))
    {
        std::fprintf (stderr, "pelk-render: %s\n", err->toRawUTF8());
        return 1;
    }

    for (const auto& warning : fig.warnings)
        std::fprintf (stderr, "pelk-render: warning: %s\n", warning.toRawUTF8());

    std::printf ("%s -> %s\n", options.input.getFileName().toRawUTF8(), options.output.getFileName().toRawUTF8());
    std::printf ("  %.1f s, %d ch, %.0f Hz, latency compensated: %d samples\n",
                 (double) fig.frames / fig.sampleRate, fig.channels, fig.sampleRate, fig.latency);
    std::printf ("  integrated loudness  in %-12s out %s\n", db (fig.inputLufs, "LUFS").toRawUTF8(), db (fig.outputLufs, "LUFS").toRawUTF8());
    std::printf ("  true peak            in %-12s out %s\n", db (fig.inputTruePeakDb, "dBTP").toRawUTF8(), db (fig.outputTruePeakDb, "dBTP").toRawUTF8());
    std::printf ("  loudness gain        %s\n", std::isfinite (fig.outputLufs - fig.inputLufs) ? db (fig.outputLufs - fig.inputLufs, "LU").toRawUTF8() : "n/a");
    std::printf ("  largest gain reduction %s\n", db (fig.maxGainReductionDb, "dB").toRawUTF8());
    if (! fig.ceilingApplies)
        std::printf ("  ceiling              %s, not applied (delta or bypass on)\n", db (fig.ceilingDb, "dBTP").toRawUTF8());
    else if (render::ceilingHeld (fig))
        std::printf ("  ceiling              %s, held\n", db (fig.ceilingDb, "dBTP").toRawUTF8());
    else
        std::printf ("  ceiling              %s, NOT held: the output reads %s over it\n", db (fig.ceilingDb, "dBTP").toRawUTF8(),
                     db (fig.outputTruePeakDb - fig.ceilingDb, "dB").toRawUTF8());

    if (fig.nonFiniteSamples > 0)
        std::printf ("  non-finite input samples replaced by 0: %lld\n", (long long) fig.nonFiniteSamples);

    return 0;
}
