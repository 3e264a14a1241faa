// lv2-bench: times one LV2 plug-in on 30 s of stereo 48 kHz material in 512-sample
// blocks and prints the real-time factor. Parameters go to control ports by symbol
// (symbol=value) or, for plug-ins that take them through an atom port, as patch:Set
// messages (property-URI=value), sent with the first block.
//
//   lv2-bench URI [--seconds S] [--rounds N] [--wav FILE] [name=value ...]
//
// The material is a fixed synthetic mix (chords, a kick, noise) unless --wav names a
// 16-bit or float stereo WAV file.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "tools/bench/lv2/UridTable.h"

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
    // The buffers, the options announced to the plug-in and the printed factor all derive from
    // this rate and the block length, so a change here reaches them together. At 48000 Hz a block
    // of 512 frames lasts 10.67 ms.
    constexpr double rate = 48000.0;
    constexpr uint32_t blockSize = 512;
    // In bytes, and a multiple of 8, because each atom buffer is held as 8192 / 8 = 1024 words of
    // uint64_t.
    constexpr size_t atomCapacity = 8192;

    //==========================================================================
    std::vector<float> synthesizedMix (int channel, size_t frames)
    {
        // The noise starts from a fixed seed, so equal arguments give equal samples on each run,
        // while the seeds 12345 and 12346 keep the two channels' noise apart. The parts sum to at
        // most 5 * 0.09 + 0.6 + 0.06 = 1.11, and the final factor of 0.9 brings that to 0.999,
        // just under full scale.
        std::vector<float> out (frames);
        uint32_t seed = 12345u + (uint32_t) channel;
        const double chord[] = { 110.0, 164.8, 220.0, 277.2, 329.6 };

        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;

            // Channel 1 is tuned 0.2 % higher, so 110 Hz becomes 110.22 Hz and the two sides are
            // never a plain copy of each other.
            for (double f : chord)
                v += 0.09 * std::sin (2.0 * M_PI * f * (1.0 + 0.002 * channel) * t);

            // The kick restarts every half second, or 24000 frames. Its pitch starts at 55 * 3 =
            // 165 Hz and settles at 55 Hz as the inner exponential dies away; the outer one has
            // brought the level down to about 5 % after 0.1 s.
            const double beat = std::fmod (t, 0.5);
            v += 0.6 * std::exp (-beat * 30.0) * std::sin (2.0 * M_PI * 55.0 * beat * (1.0 + 2.0 * std::exp (-beat * 40.0)));

            // The unsigned product wraps at 2^32, which serves as the generator's modulus.
            // Dividing by 4294967296 gives 0 to just below 1, so the noise lies within -0.06 and
            // 0.06.
            seed = seed * 1664525u + 1013904223u;
            v += 0.12 * ((double) seed / 4294967296.0 - 0.5);
            out[i] = (float) (0.9 * v);
        }

        return out;
    }

    /** A stereo WAV file's first frames channels (16-bit PCM or 32-bit float). */
    bool readWav (const std::string& path, std::vector<float>& left, std::vector<float>& right)
    {
        // The whole file is held in memory and its chunks are walked from byte 12. Fields are
        // copied as they stand, which assumes a little-endian host. The sample rate field is not
        // consulted: the frames are run and timed as 48 kHz material.
        std::ifstream in (path, std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            return false;

        // These stay 0 until a format chunk has been seen. The data branch needs channels == 2, so
        // a data chunk that comes before the format chunk, or belongs to a mono file, is stepped
        // over and the function ends in false.
        uint16_t format = 0, channels = 0, bits = 0;
        size_t pos = 12;

        while (pos + 8 <= bytes.size())
        {
            uint32_t size = 0;
            std::memcpy (&size, bytes.data() + pos + 4, 4);
            const char* body = bytes.data() + pos + 8;
            // A size that reaches past the end of the file is cut to the bytes present, so the
            // copies below stay inside the buffer even when the header claims more.
            size = (uint32_t) std::min<size_t> (size, bytes.size() - pos - 8);

            if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && size >= 16)
            {
                // Within the format chunk the encoding is at offset 0, the channel count at 2 and
                // the bits per sample at 14, hence the minimum of 16 bytes.
                std::memcpy (&format, body, 2);
                std::memcpy (&channels, body + 2, 2);
                std::memcpy (&bits, body + 14, 2);
            }
            else if (std::memcmp (bytes.data() + pos, "data", 4) == 0 && channels == 2)
            {
                const size_t frameBytes = (size_t) channels * bits / 8;
                // The division drops an incomplete last frame. With 16-bit stereo a frame is 4
                // bytes, so 4003 bytes give 1000 frames.
                const size_t frames = size / frameBytes;
                left.resize (frames);
                right.resize (frames);

                for (size_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // Samples are interleaved: in 16-bit stereo, frame 10 has its left sample
                        // at byte 40 and its right one at byte 42.
                        const char* p = body + i * frameBytes + (size_t) ch * bits / 8;
                        float v = 0.0f;
                        if (format == 3 && bits == 32)
                            std::memcpy (&v, p, 4);
                        else if (format == 1 && bits == 16)
                        {
                            int16_t s = 0;
                            std::memcpy (&s, p, 2);
                            // Maps -32768 to -1.0 and 16384 to 0.5; the largest value, 32767,
                            // stays just below 1.0.
                            v = (float) s / 32768.0f;
                        }
                        else
                            return false;
                        (ch == 0 ? left : right)[i] = v;
                    }

                return true;
            }

            // Chunks start on even offsets, so an odd size is followed by one pad byte: a 5-byte
            // body moves pos on by 8 + 5 + 1 = 14.
            pos += 8 + size + (size & 1);
        }

        return false;
    }

    //==========================================================================
    struct Options
    {
        std::string uri;
        // Sets the length of the synthetic material only; a WAV file is used at its own length.
        double seconds = 30.0;
        int rounds = 1;
        std::string wav;
        // Whether a name is a port symbol or a property URI is not known here; main decides it by
        // looking the name up among the plug-in's ports.
        std::vector<std::pair<std::string, float>> settings;
    };

    // The first argument without '=' that is no option becomes the URI, and a second one makes the
    // parse fail. Settings are split at the last '=', so a name may itself contain one: "a=b=0.5"
    // sets "a=b" to 0.5. Fewer than one round is raised to one.
    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];

            if (a == "--seconds" && i + 1 < argc)      o.seconds = std::atof (argv[++i]);
            else if (a == "--rounds" && i + 1 < argc)  o.rounds = std::max (1, std::atoi (argv[++i]));
            else if (a == "--wav" && i + 1 < argc)     o.wav = argv[++i];
            else if (o.uri.empty() && a.find ('=') == std::string::npos) o.uri = a;
            else if (auto eq = a.rfind ('='); eq != std::string::npos)
                o.settings.emplace_back (a.substr (0, eq), (float) std::atof (a.c_str() + eq + 1));
            else
                return false;
        }

        return ! o.uri.empty();
    }

    //==========================================================================
    struct Port
    {
        // One entry for each plug-in port, holding the memory that port is connected to. Audio
        // ports use audio, control ports value and atom ports atom; the other members stay unused.
        enum Kind { audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, other } kind = other;
        float value = 0.0f;
        std::vector<float> audio;
        std::vector<uint64_t> atom; // 8-byte aligned
    };
}

int main (int argc, char** argv)
{
    Options opt;
    if (! parse (argc, argv, opt))
    {
        std::fprintf (stderr, "usage: lv2-bench URI [--seconds S] [--rounds N] [--wav FILE] [symbol-or-property=value ...]\n");
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);

    LilvNode* uriNode = lilv_new_uri (world, opt.uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "lv2-bench: no plug-in %s on LV2_PATH\n", opt.uri.c_str());
        return 1;
    }

    // Features: URID map and unmap, fixed and bounded block lengths with their options.
    UridTable urids;
    // The plug-in gets bare pointers to urids, to these structs and to the option values below.
    // All of them are locals of main, so they outlive the instance, which is freed at the end of
    // main.
    LV2_URID_Map map { &urids, UridTable::mapThunk };
    LV2_URID_Unmap unmap { &urids, UridTable::unmapThunk };
    const int32_t minBlock = 1, maxBlock = (int32_t) blockSize, sequenceSize = (int32_t) atomCapacity;
    const float sampleRateOption = (float) rate;
    const LV2_URID intType = map.map (map.handle, LV2_ATOM__Int), floatType = map.map (map.handle, LV2_ATOM__Float);
    // The array ends at the entry whose key and value are zero. Each value is passed by address
    // with its size and type, so the variable's C++ type must match the type given: int32_t for
    // Int, float for Float.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature fixedFeature { LV2_BUF_SIZE__fixedBlockLength, nullptr };
    // The list of features is terminated by the null pointer, so new ones go before it.
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &fixedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "lv2-bench: %s failed to instantiate\n", opt.uri.c_str());
        return 1;
    }

    // Ports: audio, control (defaults, then symbol=value), atom sequences.
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<Port> ports (numPorts);
    // Holds the plug-in's own defaults first; settings that name a port then overwrite their
    // entry, and the connection loop below reads the result. The order matters, since fetching the
    // defaults later would undo the settings.
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    std::vector<std::pair<std::string, float>> properties;

    for (const auto& [name, value] : opt.settings)
    {
        LilvNode* symbol = lilv_new_string (world, name.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);

        // A name that matches no port symbol is taken as a property URI and waits for the first
        // block.
        if (port != nullptr)
            defaults[lilv_port_get_index (plugin, port)] = value;
        else
            properties.emplace_back (name, value);
    }

    // These point into ports, and the plug-in keeps pointers to the buffers and values inside it.
    // The vector has its final size by now and must not be resized while the instance lives.
    std::vector<Port*> audioIns, audioOuts, atomIns, atomOuts;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* lp = lilv_plugin_get_port_by_index (plugin, i);
        const bool input = lilv_port_is_a (plugin, lp, inputClass);
        auto& p = ports[i];

        if (lilv_port_is_a (plugin, lp, audioClass))
        {
            p.kind = input ? Port::audioIn : Port::audioOut;
            p.audio.assign (blockSize, 0.0f);
            lilv_instance_connect_port (instance, i, p.audio.data());
            (input ? audioIns : audioOuts).push_back (&p);
        }
        else if (lilv_port_is_a (plugin, lp, controlClass))
        {
            p.kind = input ? Port::controlIn : Port::controlOut;
            // lilv reports NaN for a port that declares no default; such a port starts at 0.
            p.value = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &p.value);
        }
        else if (lilv_port_is_a (plugin, lp, atomClass))
        {
            p.kind = input ? Port::atomIn : Port::atomOut;
            p.atom.assign (atomCapacity / sizeof (uint64_t), 0);
            lilv_instance_connect_port (instance, i, p.atom.data());
            (input ? atomIns : atomOuts).push_back (&p);
        }
        else
        {
            lilv_instance_connect_port (instance, i, nullptr);
        }
    }

    // runBlock fills audioIns[0] and [1] without further checks, so exactly two inputs and two
    // outputs are required. A plug-in with an extra sidechain input is turned down here too.
    if (audioIns.size() != 2 || audioOuts.size() != 2)
    {
        std::fprintf (stderr, "lv2-bench: %s is not a stereo effect\n", opt.uri.c_str());
        return 1;
    }

    if (! properties.empty() && atomIns.empty())
    {
        std::fprintf (stderr, "lv2-bench: %s has no port or atom input for %s\n", opt.uri.c_str(), properties.front().first.c_str());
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

    // Only whole blocks are run. The default 30 s are 1440000 frames, which gives 2812 blocks and
    // leaves the last 256 frames out.
    const size_t blocks = left.size() / blockSize;

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    const LV2_URID sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
    const LV2_URID chunkType = map.map (map.handle, LV2_ATOM__Chunk);
    const LV2_URID patchSet = map.map (map.handle, LV2_PATCH__Set);
    const LV2_URID patchProperty = map.map (map.handle, LV2_PATCH__property);
    const LV2_URID patchValue = map.map (map.handle, LV2_PATCH__value);

    // Must run before each block: the input sequences are built afresh, so a message is not
    // delivered twice, and the output buffers get their capacity back after the plug-in has
    // overwritten their headers.
    auto prepareAtoms = [&] (bool sendSettings)
    {
        for (auto* p : atomIns)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (p->atom.data());
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (seq), atomCapacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            // The property messages go to the first atom input alone; other atom inputs get an
            // empty sequence.
            if (sendSettings && p == atomIns.front())
            {
                for (const auto& [property, value] : properties)
                {
                    LV2_Atom_Forge_Frame objectFrame;
                    // Each property becomes one patch:Set object stamped at frame 0 of the block.
                    // The object has to be popped before the next event begins, and the sequence
                    // after the last of them.
                    lv2_atom_forge_frame_time (&forge, 0);
                    lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
                    lv2_atom_forge_key (&forge, patchProperty);
                    lv2_atom_forge_urid (&forge, map.map (map.handle, property.c_str()));
                    lv2_atom_forge_key (&forge, patchValue);
                    lv2_atom_forge_float (&forge, value);
                    lv2_atom_forge_pop (&forge, &objectFrame);
                }
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
            (void) sequenceType;
        }

        for (auto* p : atomOuts)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (p->atom.data());
            // By LV2 convention an output atom port enters run() as a Chunk whose size tells the
            // plug-in how much room follows the header, here 8192 - 8 = 8184 bytes.
            seq->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            seq->atom.type = chunkType;
        }
    };

    // b must be below blocks, or the copies would read past the material. The samples are copied
    // into the connected buffers, so the ports need no reconnecting between blocks.
    auto runBlock = [&] (size_t b, bool sendSettings)
    {
        prepareAtoms (sendSettings);
        std::copy_n (left.data() + b * blockSize, blockSize, audioIns[0]->audio.data());
        std::copy_n (right.data() + b * blockSize, blockSize, audioIns[1]->audio.data());
        lilv_instance_run (instance, blockSize);
    };

    lilv_instance_activate (instance);

    // Settings first, then one second to let ramps settle before the clock starts.
    for (size_t b = 0; b < std::min<size_t> (blocks, (size_t) (rate / blockSize)); ++b)
        runBlock (b, b == 0);

    // Collected over all rounds, but not over the settling blocks. A NaN sample leaves it
    // unchanged, because the comparison in std::max is then false.
    double peak = 0.0;

    for (int round = 0; round < opt.rounds; ++round)
    {
        // The rounds replay the same material without resetting the plug-in, so each starts from
        // the state the one before left. The timed span takes in the atom preparation, the copies
        // and the peak scan as well as the plug-in itself.
        const auto start = std::chrono::steady_clock::now();

        for (size_t b = 0; b < blocks; ++b)
        {
            runBlock (b, false);
            for (auto* p : audioOuts)
                for (float v : p->audio)
                    peak = std::max (peak, (double) std::abs (v));
        }

        // Seconds of audio per second of elapsed time: 2812 blocks are 29.99 s, so a round that
        // takes 0.5 s prints 59.99.
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        std::printf ("%.2f\n", (double) (blocks * blockSize) / rate / seconds);
    }

    // Goes to stderr, so that stdout carries nothing but one factor per round. The floor of
    // 1.0e-12 makes silence print as -240 dBFS instead of minus infinity.
    std::fprintf (stderr, "lv2-bench: output peak %.2f dBFS\n", 20.0 * std::log10 (std::max (peak, 1.0e-12)));

    // Teardown runs in reverse: the instance first, then the nodes, and last the world they were
    // made in.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* n : { uriNode, audioClass, controlClass, atomClass, inputClass })
        lilv_node_free (n);
    lilv_world_free (world);
    return 0;
}
