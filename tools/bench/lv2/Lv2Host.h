/*
 * Loads the installed LV2 plug-ins through lilv and runs one of them offline, block by block.
 * Lv2World owns lilv's data and finds the plug-in; Lv2Instance borrows both, so the world must
 * outlive it. The instance's constructor offers the features, instantiates, connects every port to
 * a buffer of its own and activates. It reports failure through error, which callers check before
 * the first run(). Each run() resets the atom buffers, copies the input in, processes one block
 * and copies out what the caller asked for.
 */
#pragma once

// The benchmarks' LV2 host on lilv: one plug-in instance with a URID map and unmap,
// fixed and bounded block lengths with their options, stereo audio ports, control
// ports (defaults, then symbol=value; a setting that names no control port is an
// error) and empty atom sequences. Used by lv2-bench and lv2-character.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "tools/bench/lv2/UridTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using Lv2Settings = std::vector<std::pair<std::string, float>>;

/** Adds a command line's "name=value" (the last '=' splits) to settings; false for
    an argument without '='. */
inline bool addSetting (const std::string& argument, Lv2Settings& settings)
{
    const auto eq = argument.rfind ('=');
    if (eq == std::string::npos)
        return false;
    // atof yields 0 for text that is not a number, so "gain=" and "gain=abc" both set 0 rather
    // than being refused.
    settings.emplace_back (argument.substr (0, eq), (float) std::atof (argument.c_str() + eq + 1));
    return true;
}

/** lilv's world with everything on LV2_PATH loaded. */
class Lv2World
{
public:
    Lv2World() : world (lilv_world_new()) { lilv_world_load_all (world); }
    ~Lv2World() { lilv_world_free (world); }
    // The destructor frees the world, so a copy would free it a second time.
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    /** The plug-in with that URI, or nullptr after saying so on stderr, as `tool`. */
    const LilvPlugin* find (const std::string& uri, const char* tool) const
    {
        // The node serves only as the search key and is freed here. The plug-in returned belongs
        // to the world and stays valid as long as that does.
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        if (plugin == nullptr)
            std::fprintf (stderr, "%s: no plug-in %s on LV2_PATH\n", tool, uri.c_str());
        return plugin;
    }

    LilvWorld* get() const { return world; }

private:
    LilvWorld* world;
};

/** One instance of a stereo plug-in, activated, run a block of blockSize at a time. */
class Lv2Instance
{
public:
    // Every run() processes exactly this many frames, and the audio buffers have this size, so
    // callers must supply full blocks.
    static constexpr uint32_t blockSize = 512;

    Lv2Instance (const Lv2World& w, const LilvPlugin* p, double sampleRate, const Lv2Settings& settings)
        : world (w.get()), plugin (p), rate ((float) sampleRate)
    {
        map = { &urids, UridTable::mapThunk };
        unmap = { &urids, UridTable::unmapThunk };
        const LV2_URID intType = mapUri (LV2_ATOM__Int), floatType = mapUri (LV2_ATOM__Float);
        // Options carry pointers to their values, not the values themselves, which is why the
        // block lengths, the sequence size and the rate are members. The minimum of 1 announces a
        // wider range than run() uses.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, mapUri (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, mapUri (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, mapUri (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, mapUri (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, mapUri ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rate };
        // The zeroed entry marks the end of the array for the plug-in.
        options[5] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &map };
        unmapFeature = { LV2_URID__unmap, &unmap };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        fixedFeature = { LV2_BUF_SIZE__fixedBlockLength, nullptr };
        const LV2_Feature* list[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &fixedFeature, nullptr };
        // The feature list, its null terminator included, goes into a member so that it lives as
        // long as the instance and not just until the constructor returns.
        std::copy (std::begin (list), std::end (list), features);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
        {
            error = "failed to instantiate";
            return;
        }

        // Has to come before the checks below, because it is what fills audioIns, audioOuts and
        // unknown.
        connectPorts (settings);

        // Exactly two audio ports each way are required, so a plug-in with a two-channel
        // sidechain, having four audio inputs, is turned down.
        if (audioIns.size() != 2 || audioOuts.size() != 2)
            error = "is not a stereo effect";
        else if (! unknown.empty())
            error = "has no control port " + unknown;
        else
        {
            // The forge looks up its atom types through map here, which prepareAtoms() relies on
            // in every block.
            lv2_atom_forge_init (&forge, &map);
            lilv_instance_activate (instance);
        }
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            // An empty error means the constructor got as far as activating. An instance refused
            // for its ports or settings was never activated and is only freed.
            if (error.empty())
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // map, the options and the features point at members of this object, and the plug-in is
    // connected to its buffers. A copy would still refer to the original's.
    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    /** Empty when the instance runs; else what is wrong with the plug-in. */
    std::string error;

    /** One block: blockSize frames from inL and inR, the output into outL and outR
        (either may be nullptr). */
    void run (const float* inL, const float* inR, float* outL = nullptr, float* outR = nullptr)
    {
        // Needed before every block: the plug-in writes its own sequence header over the output
        // atom, which wipes out the capacity stated there.
        prepareAtoms();
        // The plug-in stays connected to the same buffers throughout, so samples are copied in and
        // out rather than reconnecting ports. The first audio input in port order is taken as
        // left, the second as right.
        std::copy_n (inL, blockSize, ports[audioIns[0]].audio.data());
        std::copy_n (inR, blockSize, ports[audioIns[1]].audio.data());
        lilv_instance_run (instance, blockSize);
        if (outL != nullptr)
            std::copy_n (ports[audioOuts[0]].audio.data(), blockSize, outL);
        if (outR != nullptr)
            std::copy_n (ports[audioOuts[1]].audio.data(), blockSize, outR);
    }

    /** The largest magnitude in the last block's output. */
    float lastOutputPeak() const
    {
        // Reads the plug-in's own output buffers, so it works even when run() was given no
        // outputs. Before the first run() it is 0, the buffers being zero-filled.
        float peak = 0.0f;
        for (auto i : audioOuts)
            for (float v : ports[i].audio)
                peak = std::max (peak, std::abs (v));
        return peak;
    }

private:
    static constexpr size_t atomCapacity = 8192;

    // Storage for one port, of which only the member matching the port's kind is used. The plug-in
    // holds its address, so nothing here may move or be resized once connected.
    struct Port
    {
        float value = 0.0f;
        std::vector<float> audio;
        std::vector<uint64_t> atom; // 8-byte aligned
    };

    LV2_URID mapUri (const char* uri) { return urids.map (uri); }

    // Gives every port its buffer and sorts the audio and atom ports by direction. Settings are
    // merged over the defaults first, so each control port is connected with its final value
    // already in place.
    void connectPorts (const Lv2Settings& settings)
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any address is taken: growing ports later would move the value
        // members that control ports are connected to.
        ports.resize (numPorts);
        std::vector<float> values (numPorts, 0.0f);
        // Only the defaults are requested. lilv reports NaN for a port without one, which becomes
        // 0 when the control value is stored below.
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, values.data());

        for (const auto& [name, value] : settings)
        {
            LilvNode* symbol = lilv_new_string (world, name.c_str());
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
            lilv_node_free (symbol);

            // Settings apply in order, so with gain=1 gain=2 the port gets 2. For unmatched names
            // only the first is kept, for the error message.
            if (port != nullptr)
                values[lilv_port_get_index (plugin, port)] = value;
            else if (unknown.empty())
                unknown = name;
        }

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* lp = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, lp, inputClass);
            auto& p = ports[i];

            if (lilv_port_is_a (plugin, lp, audioClass))
            {
                p.audio.assign (blockSize, 0.0f);
                lilv_instance_connect_port (instance, i, p.audio.data());
                (input ? audioIns : audioOuts).push_back (i);
            }
            else if (lilv_port_is_a (plugin, lp, controlClass))
            {
                p.value = std::isnan (values[i]) ? 0.0f : values[i];
                lilv_instance_connect_port (instance, i, &p.value);
            }
            else if (lilv_port_is_a (plugin, lp, atomClass))
            {
                // 8192 bytes as 1024 words of 8 bytes, which gives the atoms the alignment they
                // need.
                p.atom.assign (atomCapacity / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, i, p.atom.data());
                (input ? atomIns : atomOuts).push_back (i);
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        for (auto* n : { audioClass, controlClass, atomClass, inputClass })
            lilv_node_free (n);
    }

    /** Empty input sequences, output sequences with their capacity. */
    void prepareAtoms()
    {
        const LV2_URID chunkType = mapUri (LV2_ATOM__Chunk);

        for (auto i : atomIns)
        {
            // Points the forge back at the start of the buffer, so each block's empty sequence
            // overwrites the previous one.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (ports[i].atom.data()), atomCapacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
            // The forge keeps a pointer to the open frame, a local of this loop, so it must be
            // popped before the frame goes out of scope.
            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

        for (auto i : atomOuts)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (ports[i].atom.data());
            // By LV2 convention the host announces the room in an output port as a Chunk whose
            // size excludes the atom header: 8192 - 8 = 8184 bytes.
            seq->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            seq->atom.type = chunkType;
        }
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;

    // Hands out the ids for both the host and the plug-in, so the two agree on every type. It
    // outlives the plug-in, which the destructor's body frees before the members go.
    UridTable urids;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};
    const int32_t minBlock = 1, maxBlock = (int32_t) blockSize, sequenceSize = (int32_t) atomCapacity;
    float rate;
    LV2_Options_Option options[6] {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {}, fixedFeature {};
    const LV2_Feature* features[6] {};
    LV2_Atom_Forge forge {};

    std::vector<Port> ports;
    // Indices into ports, in ascending port order.
    std::vector<uint32_t> audioIns, audioOuts, atomIns, atomOuts;
    std::string unknown; // the first setting that names no control port
};
