// lv2-character: what one LV2 limiter does to the sound, at equal loudness, through
// the benchmarks' LV2 host (tools/bench/lv2/Lv2Host.h), on the signals and with the
// figures of LimiterCharacter.h. Prints one markdown table row.
//
//   lv2-character URI --drive NAME:MAXDB[:linear] [--label TEXT] [--gain LU]
//                 [--ceiling DBTP] [name=value ...]
//
// The drive is the plug-in's own input gain (a control port, by symbol),
// in dB, or as a linear factor with ":linear"; past MAXDB the host makes up the
// rest on the material. First the drive that gives the dense mix `--gain` LU
// (default 6) at the output is found by bisection; the pumping, THD and IMD
// signals are then made for that drive (their levels are stated at the limiter's
// input, after it). Last the drive is raised in 1 dB steps to +30 dB for the
// loudest the plug-in makes the mix.

#include "tools/bench/character/LimiterCharacter.h"
#include "tools/bench/lv2/Lv2Host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double mixSeconds = 10.0;

    struct Options
    {
        std::string uri, label, driveName;
        double driveMaxDb = 0.0;
        bool driveLinear = false;
        double gainLu = 6.0;
        double ceilingDb = -1.0;
        Lv2Settings settings;
    };

    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];

            if (a == "--drive" && i + 1 < argc)
            {
                const std::string d = argv[++i];
                const std::string linear = ":linear";
                o.driveLinear = d.size() > linear.size() && d.compare (d.size() - linear.size(), linear.size(), linear) == 0;
                const auto colon = d.rfind (':', d.size() - (o.driveLinear ? linear.size() + 1 : 1));
                if (colon == std::string::npos || colon == 0)
                    return false;
                o.driveName = d.substr (0, colon);
                o.driveMaxDb = std::atof (d.c_str() + colon + 1);
            }
            else if (a == "--label" && i + 1 < argc)    o.label = argv[++i];
            else if (a == "--gain" && i + 1 < argc)     o.gainLu = std::atof (argv[++i]);
            else if (a == "--ceiling" && i + 1 < argc)  o.ceilingDb = std::atof (argv[++i]);
            else if (o.uri.empty() && a.find ('=') == std::string::npos) o.uri = a;
            else if (! addSetting (a, o.settings))
                return false;
        }

        return ! o.uri.empty() && ! o.driveName.empty();
    }

    /** Renders material through fresh instances of one plug-in at a given drive. */
    class Renderer
    {
    public:
        Renderer (const Lv2World& w, const LilvPlugin* p, const Options& o) : world (w), plugin (p), opt (o) {}

        /** The output for `input` driven by driveDb: a second of silence first (the
            settings take effect and settle), which is left out of what is returned. */
        character::Stereo render (const character::Stereo& input, double driveDb) const
        {
            const double ownDb = std::min (driveDb, opt.driveMaxDb);
            auto settings = opt.settings;
            settings.emplace_back (opt.driveName, (float) (opt.driveLinear ? character::dbToGain (ownDb) : ownDb));

            Lv2Instance instance (world, plugin, rate, settings);
            if (! instance.error.empty())
            {
                std::fprintf (stderr, "lv2-character: %s %s\n", opt.uri.c_str(), instance.error.c_str());
                std::exit (1);
            }

            constexpr size_t block = Lv2Instance::blockSize;
            const size_t lead = ((size_t) rate / block) * block;
            const size_t frames = lead + ((input.frames() + block - 1) / block) * block;
            const auto hostGain = (float) character::dbToGain (driveDb - ownDb);

            character::Stereo in (frames), out (frames);
            for (size_t i = 0; i < input.frames(); ++i)
            {
                in.left[lead + i] = hostGain * input.left[i];
                in.right[lead + i] = hostGain * input.right[i];
            }

            for (size_t b = 0; b < frames; b += block)
                instance.run (in.left.data() + b, in.right.data() + b, out.left.data() + b, out.right.data() + b);

            character::Stereo result (input.frames());
            std::copy_n (out.left.begin() + (std::ptrdiff_t) lead, input.frames(), result.left.begin());
            std::copy_n (out.right.begin() + (std::ptrdiff_t) lead, input.frames(), result.right.begin());
            return result;
        }

    private:
        const Lv2World& world;
        const LilvPlugin* plugin;
        const Options& opt;
    };

    std::string figure (double v, const char* format = "%.1f")
    {
        if (! std::isfinite (v))
            return v < 0 ? "-inf" : "inf";
        char text[32];
        std::snprintf (text, sizeof (text), format, v);
        return text;
    }
}

int main (int argc, char** argv)
{
    Options opt;
    if (! parse (argc, argv, opt))
    {
        std::fprintf (stderr, "usage: lv2-character URI --drive NAME:MAXDB[:linear] [--label TEXT] [--gain LU] [--ceiling DBTP] [name=value ...]\n");
        return 2;
    }

    Lv2World world;
    const LilvPlugin* plugin = world.find (opt.uri, "lv2-character");
    if (plugin == nullptr)
        return 1;

    const Renderer renderer (world, plugin, opt);
    const auto mix = character::denseMix (rate, mixSeconds, opt.ceilingDb);
    const double mixLoudness = character::loudness (mix, rate);
    auto gainAt = [&] (double driveDb) { return character::loudness (renderer.render (mix, driveDb), rate) - mixLoudness; };

    // Equal loudness: the drive for opt.gainLu, by bisection over 0..30 dB.
    double lo = 0.0, hi = 30.0;
    const bool reachable = gainAt (hi) >= opt.gainLu;
    if (reachable)
        for (int step = 0; step < 18 && hi - lo > 0.005; ++step)
        {
            const double mid = 0.5 * (lo + hi);
            (gainAt (mid) < opt.gainLu ? lo : hi) = mid;
        }
    const double drive = reachable ? 0.5 * (lo + hi) : 30.0;
    const auto mixOut = renderer.render (mix, drive);
    const double outPeak = character::truePeakDb (mixOut, rate, (size_t) rate);

    // Pumping.
    const auto kt = character::kickAndTone (rate, opt.ceilingDb, drive);
    const auto pumping = character::pumping (kt, renderer.render (kt.withKick, drive).left,
                                             renderer.render (kt.withKickInverted, drive).left,
                                             renderer.render (kt.toneAlone, drive).left, rate);

    // THD: 3.2 s of each sine, read over the second from 2 s on.
    std::string thds;
    for (double hz : { 40.0, 60.0 })
        for (double over : { 6.0, 10.0 })
        {
            const auto s = character::sine (rate, hz, opt.ceilingDb, drive, over, 3.2);
            thds += " " + figure (character::thd (renderer.render (s, drive).left, rate, hz, (size_t) (2.0 * rate))) + " |";
        }

    const auto pair = character::smpte (rate, opt.ceilingDb, drive, 6.0, 3.2);
    const double imd = character::smpteImd (renderer.render (pair, drive).left, rate, (size_t) (2.0 * rate));

    // The loudest: the drive raised in 1 dB steps.
    double loudest = -HUGE_VAL, loudestDrive = 0.0;
    for (double d = 0.0; d <= 30.0; d += 1.0)
        if (const double g = gainAt (d); g > loudest)
        {
            loudest = g;
            loudestDrive = d;
        }

    std::printf ("| %s | %s | %s |%s %s | %s (at +%.0f dB) | %s%s | %s |\n",
                 opt.label.empty() ? opt.uri.c_str() : opt.label.c_str(),
                 figure (pumping.meanLossDb, "%.2f").c_str(), figure (pumping.recoveryMs, "%.0f").c_str(),
                 thds.c_str(), figure (imd).c_str(),
                 figure (loudest, "%.2f").c_str(), loudestDrive,
                 reachable ? "+" : "> +", figure (drive, "%.2f").c_str(), figure (outPeak, "%.2f").c_str());
    return 0;
}
