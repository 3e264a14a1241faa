// lv2-bench: times one LV2 plug-in on 30 s of stereo 48 kHz material in 512-sample
// blocks and prints the real-time factor. Parameters go to control ports by symbol
// (symbol=value).
//
//   lv2-bench URI [--seconds S] [--rounds N] [--wav FILE] [name=value ...]
//
// The material is a fixed synthetic mix (chords, a kick, noise) unless --wav names a
// 16-bit or float stereo WAV file.

#include "tools/bench/lv2/Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr uint32_t blockSize = Lv2Instance::blockSize;

    //==========================================================================
    std::vector<float> synthesizedMix (int channel, size_t frames)
    {
        std::vector<float> out (frames);
        uint32_t seed = 12345u + (uint32_t) channel;
        const double chord[] = { 110.0, 164.8, 220.0, 277.2, 329.6 };

        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;

            // The second channel's chord is tuned 0.2 % higher, 110 Hz becoming 110.22 Hz, so left
            // and right drift apart slowly instead of carrying identical samples.
            for (double f : chord)
                v += 0.09 * std::sin (2.0 * M_PI * f * (1.0 + 0.002 * channel) * t);

            // beat restarts from 0 every half second. The envelope has fallen to exp (-15), about
            // 3e-7, by then, so the jump in phase at the restart makes no click.
            const double beat = std::fmod (t, 0.5);
            v += 0.6 * std::exp (-beat * 30.0) * std::sin (2.0 * M_PI * 55.0 * beat * (1.0 + 2.0 * std::exp (-beat * 40.0)));

            // The unsigned multiplication wraps modulo 2^32, which keeps the sequence the same on
            // every run. Dividing by 2^32 and subtracting 0.5 gives noise within +-0.06 after the
            // 0.12 weight.
            seed = seed * 1664525u + 1013904223u;
            v += 0.12 * ((double) seed / 4294967296.0 - 0.5);
            // The weights bound the sum: five partials at 0.09, the kick at 0.6 and noise at 0.06
            // reach at most 1.11, and 0.9 times that is 0.999, just under full scale.
            out[i] = (float) (0.9 * v);
        }

        return out;
    }

    /** A stereo WAV file's first frames channels (16-bit PCM or 32-bit float). */
    bool readWav (const std::string& path, std::vector<float>& left, std::vector<float>& right)
    {
        std::ifstream in (path, std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            return false;

        uint16_t format = 0, channels = 0, bits = 0;
        size_t pos = 12;

        // Walks the RIFF chunks, each an 8-byte header (name, then body length) followed by its
        // body. Unknown chunks are stepped over, and running out of bytes before a usable data
        // chunk returns false.
        while (pos + 8 <= bytes.size())
        {
            uint32_t size = 0;
            std::memcpy (&size, bytes.data() + pos + 4, 4);
            const char* body = bytes.data() + pos + 8;
            // A length that claims more than the file holds is cut to the bytes left, so a
            // truncated data chunk still yields its whole frames and body is not read past the
            // buffer.
            size = (uint32_t) std::min<size_t> (size, bytes.size() - pos - 8);

            if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && size >= 16)
            {
                // Format tag, channel count and bits per sample sit at offsets 0, 2 and 14 of the
                // chunk. They are copied out with memcpy because body need not be aligned. They
                // must be known before the data chunk is reached, since that is accepted only once
                // channels is 2.
                std::memcpy (&format, body, 2);
                std::memcpy (&channels, body + 2, 2);
                std::memcpy (&bits, body + 14, 2);
            }
            else if (std::memcmp (bytes.data() + pos, "data", 4) == 0 && channels == 2)
            {
                const size_t frameBytes = (size_t) channels * bits / 8;
                const size_t frames = size / frameBytes;
                left.resize (frames);
                right.resize (frames);

                for (size_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const char* p = body + i * frameBytes + (size_t) ch * bits / 8;
                        float v = 0.0f;
                        if (format == 3 && bits == 32)
                            std::memcpy (&v, p, 4);
                        else if (format == 1 && bits == 16)
                        {
                            int16_t s = 0;
                            std::memcpy (&s, p, 2);
                            // Maps -32768 to -1.0 and 32767 to just under 1.0.
                            v = (float) s / 32768.0f;
                        }
                        else
                            return false;
                        (ch == 0 ? left : right)[i] = v;
                    }

                return true;
            }

            // RIFF pads odd bodies to an even length: a 5-byte body advances pos by 8 + 5 + 1 =
            // 14.
            pos += 8 + size + (size & 1);
        }

        return false;
    }

    //==========================================================================
    struct Options
    {
        std::string uri;
        double seconds = 30.0;
        int rounds = 1;
        std::string wav;
        Lv2Settings settings;
    };

    // The first argument that is neither an option with its value nor contains '=' becomes the
    // URI. Everything else has to be symbol=value, so a second bare word fails the parse, and so
    // does a trailing "--wav" once the URI is set.
    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];

            if (a == "--seconds" && i + 1 < argc)      o.seconds = std::atof (argv[++i]);
            else if (a == "--rounds" && i + 1 < argc)  o.rounds = std::max (1, std::atoi (argv[++i]));
            else if (a == "--wav" && i + 1 < argc)     o.wav = argv[++i];
            else if (o.uri.empty() && a.find ('=') == std::string::npos) o.uri = a;
            else if (! addSetting (a, o.settings))
                return false;
        }

        return ! o.uri.empty();
    }
}

// Returns 2 for a bad command line, 1 when the plug-in or the WAV file cannot be used, and 0
// otherwise. Only the factors go to stdout, one line per round; messages and the peak go to
// stderr.
int main (int argc, char** argv)
{
    Options opt;
    if (! parse (argc, argv, opt))
    {
        std::fprintf (stderr, "usage: lv2-bench URI [--seconds S] [--rounds N] [--wav FILE] [symbol=value ...]\n");
        return 2;
    }

    // Declared before the instance so that it is destroyed after it: the instance keeps pointers
    // into this world.
    Lv2World world;
    const LilvPlugin* plugin = world.find (opt.uri, "lv2-bench");
    if (plugin == nullptr)
        return 1;

    Lv2Instance instance (world, plugin, rate, opt.settings);
    if (! instance.error.empty())
    {
        std::fprintf (stderr, "lv2-bench: %s %s\n", opt.uri.c_str(), instance.error.c_str());
        return 1;
    }

    // The material.
    std::vector<float> left, right;
    if (! opt.wav.empty())
    {
        if (! readWav (opt.wav, left, right))
        {
            std::fprintf (stderr, "lv2-bench: cannot read %s as a stereo WAV file\n", opt.wav.c_str());
            return 1;
        }
    }
    else
    {
        const size_t frames = (size_t) (opt.seconds * rate);
        left = synthesizedMix (0, frames);
        right = synthesizedMix (1, frames);
    }

    // Only whole blocks run. 30 s are 1440000 frames, or 2812.5 blocks, so 2812 are run and the
    // last 256 frames are left out. With --wav the length comes from the file and --seconds has no
    // effect.
    const size_t blocks = left.size() / blockSize;
    auto runBlock = [&] (size_t b) { instance.run (left.data() + b * blockSize, right.data() + b * blockSize); };

    // Settings first (with the first block), then one second to let ramps settle
    // before the clock starts.
    for (size_t b = 0; b < std::min<size_t> (blocks, (size_t) (rate / blockSize)); ++b)
        runBlock (b);

    // Covers the timed blocks of all rounds, but not the warm-up.
    double peak = 0.0;

    for (int round = 0; round < opt.rounds; ++round)
    {
        // The plug-in is not reset between rounds, so each one starts from the state the previous
        // one left.
        const auto start = std::chrono::steady_clock::now();

        for (size_t b = 0; b < blocks; ++b)
        {
            runBlock (b);
            peak = std::max (peak, (double) instance.lastOutputPeak());
        }

        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // Seconds of audio per second of wall time, higher being faster: 2812 blocks are 29.995 s,
        // and running them in 0.1 s prints 299.95.
        std::printf ("%.2f\n", (double) (blocks * blockSize) / rate / seconds);
    }

    // The floor makes a silent output print -240 dBFS instead of minus infinity.
    std::fprintf (stderr, "lv2-bench: output peak %.2f dBFS\n", 20.0 * std::log10 (std::max (peak, 1.0e-12)));
    return 0;
}
