// A small LV2 host on lilv that loads the built bundle and checks what passes
// between host and plug-in: the parameters' input control ports as the metadata
// gives them, their values set and read back, the host's enable port and the
// bypass port, a restored state against the host's port values, what the plug-in
// sends on its control output, the block-length options as hosts pass them, and
// the plug-in's window as a host embeds it (what it writes to the ports, the
// state-changed notice). Nothing of the plug-in or the framework is linked; the
// allocation trap counts what the plug-in allocates in run().

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include "tests/realtime/AllocationTrap.h"
#include "tools/bench/lv2/UridTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    // The plug-in is told that no block is longer than this, and run() then uses exactly this
    // length, so noise lengths and play positions count in multiples of 512.
    constexpr uint32_t blockSize = 512;
    constexpr size_t atomCapacity = 16384; // above the ports' rsz:minimumSize
    constexpr int quietBlocks = 100;       // about a second

    using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
    using State = std::unique_ptr<LilvState, decltype (&lilv_state_free)>;

    struct Stereo
    {
        std::vector<float> ch[2];
    };

    /** Uniform noise at 0.8 peak, a different sequence on each channel. */
    Stereo loudNoise (size_t blocks)
    {
        Stereo s;
        for (int c = 0; c < 2; ++c)
        {
            // The seeds are 2024 and 9943, so the noise is the same in each run of the tests while
            // the channels differ, which lets swapped channels show up in a comparison.
            uint32_t seed = 2024u + 7919u * (uint32_t) c;
            s.ch[c].resize (blocks * blockSize);
            for (auto& v : s.ch[c])
            {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits of the seed fit a float exactly. Dividing by 16777216 gives 0 up
                // to just below 1, so v runs from -0.8 up to just below 0.8.
                v = 1.6f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
            }
        }
        return s;
    }

    std::string listOf (const std::vector<std::string>& said)
    {
        std::string s;
        for (size_t i = 0; i < std::min<size_t> (said.size(), 12); ++i)
            s += " " + said[i];
        return said.size() > 12 ? s + " ... (" + std::to_string (said.size()) + " in all)" : s;
    }

    long countOf (const std::vector<std::string>& said, const char* type)
    {
        return std::count (said.begin(), said.end(), std::string (type));
    }

    /** How a host passes bufs:minBlockLength and bufs:maxBlockLength. */
    enum class LengthAtom
    {
        int32,  // an atom:Int of 4 bytes
        int64,  // an atom:Int of 8 bytes, a size_t (Audacity 3.2, with bufs:nominalBlockLength too)
        long64, // an atom:Long
        none,   // neither option
    };

    /** One input control port that is not the host's (no lv2:designation), as the
        metadata gives it. */
    struct ControlPort
    {
        uint32_t index;
        std::string symbol;
        double minimum, maximum, defaultValue;
        std::string unit; // the unit's URI, or the symbol of a unit of the plug-in's own
        bool toggled, integer, enumeration;
        std::vector<std::pair<std::string, double>> scalePoints; // label, value, by value
    };

    /** The plug-in's state blob as its state interface stores it, decoded: the
        framework's base-64 ("<bytes>." then six bits a character, least
        significant first) of a header of 8 bytes and an XML text. */
    std::string decodedStateText (const std::string& stored)
    {
        static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        const auto dot = stored.find ('.');
        if (dot == std::string::npos)
            return {};

        std::string bytes ((size_t) std::strtoul (stored.c_str(), nullptr, 10), '\0');
        for (size_t i = dot + 1, bit = 0; i < stored.size() && stored[i] != 0; ++i, bit += 6)
        {
            const auto v = table.find (stored[i]);
            for (size_t b = 0; b < 6 && v != std::string::npos; ++b)
                if ((v >> b) & 1u && (bit + b) / 8 < bytes.size())
                    bytes[(bit + b) / 8] = (char) (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
        }
        return bytes.size() > 8 ? bytes.substr (8) : std::string();
    }

    /** A parameter's value in a decoded state: <PARAM id="..." value="..."/>. */
    std::optional<double> storedValueOf (const std::string& stateText, const std::string& id)
    {
        const auto at = stateText.find ("id=\"" + id + "\"");
        if (at == std::string::npos)
            return std::nullopt;
        const auto value = stateText.find ("value=\"", at);
        if (value == std::string::npos || value > stateText.find ("/>", at))
            return std::nullopt;
        return std::strtod (stateText.c_str() + value + 7, nullptr);
    }

    //==========================================================================
    /** The world with the bundle loaded, and what every instance shares: the URID
        map, the features, and the plug-in's ports as read from it. */
    struct Host
    {
        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        UridTable urids;
        LV2_URID_Map map { &urids, UridTable::mapThunk };
        LV2_URID_Unmap unmap { &urids, UridTable::unmapThunk };
        const int64_t maxBlock;
        const int32_t minBlock32 = 1, maxBlock32 = (int32_t) maxBlock, sequenceSize = (int32_t) atomCapacity;
        const int64_t minBlock64 = 1;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature { LV2_URID__map, &map };
        LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        uint32_t numPorts = 0;
        std::vector<uint32_t> audioIns, audioOuts;
        std::optional<uint32_t> controlIn, controlOut, latency, enabled, freeWheeling;
        std::vector<ControlPort> parameters; // by port index
        std::string prefix;                  // "<plug-in URI>:"

        Node uri (const char* u) const { return Node (lilv_new_uri (world, u), &lilv_node_free); }
        LV2_URID id (const char* u) { return urids.map (u); }

        explicit Host (int64_t maxBlockLength = blockSize, LengthAtom lengthAtom = LengthAtom::int32) : maxBlock (maxBlockLength)
        {
            const LV2_URID intType = id (LV2_ATOM__Int);
            auto option = [&] (const char* key, uint32_t size, LV2_URID type, const void* value)
            {
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, id (key), size, type, value });
            };

            option (LV2_BUF_SIZE__sequenceSize, sizeof (int32_t), intType, &sequenceSize);
            switch (lengthAtom)
            {
                case LengthAtom::int32:
                    option (LV2_BUF_SIZE__minBlockLength, sizeof (int32_t), intType, &minBlock32);
                    option (LV2_BUF_SIZE__maxBlockLength, sizeof (int32_t), intType, &maxBlock32);
                    break;
                case LengthAtom::int64:
                    option (LV2_BUF_SIZE__minBlockLength, sizeof (int64_t), intType, &minBlock64);
                    option (LV2_BUF_SIZE__maxBlockLength, sizeof (int64_t), intType, &maxBlock);
                    option (LV2_BUF_SIZE__nominalBlockLength, sizeof (int64_t), intType, &maxBlock);
                    break;
                case LengthAtom::long64:
                    option (LV2_BUF_SIZE__minBlockLength, sizeof (int64_t), id (LV2_ATOM__Long), &minBlock64);
                    option (LV2_BUF_SIZE__maxBlockLength, sizeof (int64_t), id (LV2_ATOM__Long), &maxBlock);
                    break;
                case LengthAtom::none:
                    break;
            }
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsFeature.data = options.data();

            const Node bundle (lilv_new_file_uri (world, nullptr, PELK_LV2_DIR "/PELK.lv2/"), &lilv_node_free);
            lilv_world_load_bundle (world, bundle.get());
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri (PELK_LV2_URI).get());
            if (plugin == nullptr)
                return;

            prefix = std::string (PELK_LV2_URI) + ":";
            numPorts = lilv_plugin_get_num_ports (plugin);
            const auto input = uri (LV2_CORE__InputPort), output = uri (LV2_CORE__OutputPort), audio = uri (LV2_CORE__AudioPort),
                       atom = uri (LV2_ATOM__AtomPort), control = uri (LV2_CORE__ControlPort);

            for (uint32_t i = 0; i < numPorts; ++i)
                if (const auto* p = lilv_plugin_get_port_by_index (plugin, i); lilv_port_is_a (plugin, p, audio.get()))
                    (lilv_port_is_a (plugin, p, input.get()) ? audioIns : audioOuts).push_back (i);

            auto byDesignation = [&] (const Node& direction, const char* designation, const Node* kind) -> std::optional<uint32_t>
            {
                const auto* p = lilv_plugin_get_port_by_designation (plugin, direction.get(), uri (designation).get());
                if (p == nullptr || (kind != nullptr && ! lilv_port_is_a (plugin, p, kind->get())))
                    return std::nullopt;
                return lilv_port_get_index (plugin, p);
            };
            controlIn = byDesignation (input, LV2_CORE__control, &atom);
            controlOut = byDesignation (output, LV2_CORE__control, &atom);
            latency = byDesignation (output, LV2_CORE__latency, nullptr);
            enabled = byDesignation (input, LV2_CORE__enabled, nullptr);
            freeWheeling = byDesignation (input, LV2_CORE__freeWheeling, nullptr);

            readParameterPorts (input, control);
        }

        ~Host() { lilv_world_free (world); }

        const ControlPort* port (const std::string& symbol) const
        {
            const auto it = std::find_if (parameters.begin(), parameters.end(), [&] (const ControlPort& p) { return p.symbol == symbol; });
            return it != parameters.end() ? &*it : nullptr;
        }

        State save (LilvInstance* instance)
        {
            // With no callback for port values, the state holds what the plug-in stores through
            // its own state interface and not the control ports such as enabled. The flags ask for
            // plain, portable data.
            return State (lilv_state_new_from_instance (plugin, instance, &map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features),
                          &lilv_state_free);
        }

        /** Restores the plug-in's state only: the host's port values stay. */
        void restore (const State& state, LilvInstance* instance)
        {
            // There is no callback for port values here either, so the control ports keep what the
            // instance had. The tests call this between blocks, not during one.
            lilv_state_restore (state.get(), instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        }

        /** The state text the plug-in stores now, through its state interface. */
        std::string storedState (LilvInstance* instance)
        {
            const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            if (iface == nullptr)
                return {};

            struct Kept
            {
                Host& host;
                std::string text;
            } kept { *this, {} };

            iface->save (lilv_instance_get_handle (instance),
                         [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
                         {
                             auto& k = *static_cast<Kept*> (h);
                             if (type == k.host.id (LV2_ATOM__String))
                                 k.text.assign (static_cast<const char*> (value), size);
                             return LV2_STATE_SUCCESS;
                         },
                         &kept, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
            return decodedStateText (kept.text);
        }

    private:
        void readParameterPorts (const Node& input, const Node& control)
        {
            const auto designation = uri (LV2_CORE__designation), unitKey = uri (LV2_UNITS__unit), unitSymbol = uri (LV2_UNITS__symbol),
                       toggled = uri (LV2_CORE__toggled), integer = uri (LV2_CORE__integer), enumeration = uri (LV2_CORE__enumeration);

            for (uint32_t i = 0; i < numPorts; ++i)
            {
                const auto* p = lilv_plugin_get_port_by_index (plugin, i);
                if (! lilv_port_is_a (plugin, p, control.get()) || ! lilv_port_is_a (plugin, p, input.get()))
                    continue;

                LilvNodes* designations = lilv_port_get_value (plugin, p, designation.get());
                const bool hosts = designations != nullptr && lilv_nodes_size (designations) > 0;
                lilv_nodes_free (designations);
                if (hosts)
                    continue;

                ControlPort c { i, lilv_node_as_string (lilv_port_get_symbol (plugin, p)), NAN, NAN, NAN, {},
                                lilv_port_has_property (plugin, p, toggled.get()), lilv_port_has_property (plugin, p, integer.get()),
                                lilv_port_has_property (plugin, p, enumeration.get()), {} };

                LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
                lilv_port_get_range (plugin, p, &def, &min, &max);
                for (auto [node, into] : { std::pair { def, &c.defaultValue }, std::pair { min, &c.minimum }, std::pair { max, &c.maximum } })
                {
                    if (node != nullptr && lilv_node_is_float (node))
                        *into = lilv_node_as_float (node);
                    else if (node != nullptr && lilv_node_is_int (node))
                        *into = lilv_node_as_int (node);
                    lilv_node_free (node);
                }

                if (LilvNodes* units = lilv_port_get_value (plugin, p, unitKey.get()))
                {
                    if (lilv_nodes_size (units) > 0)
                    {
                        const LilvNode* unit = lilv_nodes_get_first (units);
                        if (lilv_node_is_uri (unit))
                            c.unit = lilv_node_as_uri (unit);
                        else if (const Node symbol (lilv_world_get (world, unit, unitSymbol.get(), nullptr), &lilv_node_free); symbol)
                            c.unit = lilv_node_as_string (symbol.get());
                    }
                    lilv_nodes_free (units);
                }

                if (LilvScalePoints* points = lilv_port_get_scale_points (plugin, p))
                {
                    LILV_FOREACH (scale_points, it, points)
                    {
                        const auto* point = lilv_scale_points_get (points, it);
                        c.scalePoints.emplace_back (lilv_node_as_string (lilv_scale_point_get_label (point)),
                                                    lilv_node_as_float (lilv_scale_point_get_value (point)));
                    }
                    lilv_scale_points_free (points);
                    std::sort (c.scalePoints.begin(), c.scalePoints.end(), [] (auto& a, auto& b) { return a.second < b.second; });
                }

                parameters.push_back (std::move (c));
            }
        }
    };

    //==========================================================================
    /** One running instance. Each run() plays the next block of its source (from
        the start again when it runs out), keeps the audio output and returns the
        types of the objects the plug-in sent on its control output. set() writes
        a parameter's port, as a host's control or automation does. Blocks are of
        blockSize samples unless another length is given; runOf() plays one block
        of any length up to that. What run() allocates or frees is counted in
        allocationsInRun, the mutexes it locks in locksInRun. */
    class Instance
    {
    public:
        Instance (Host& h, const Stereo& played, uint32_t runLength = blockSize) : host (h), source (played), length (runLength)
        {
            for (int c = 0; c < 2; ++c)
            {
                audioIn[c].assign (length, 0.0f);
                audioOut[c].assign (length, 0.0f);
            }

            instance = lilv_plugin_instantiate (host.plugin, rate, host.features);
            if (instance == nullptr)
                return;

            controls.assign (host.numPorts, 0.0f);
            lilv_plugin_get_port_ranges_float (host.plugin, nullptr, nullptr, controls.data());
            for (auto& v : controls)
                v = std::isnan (v) ? 0.0f : v;
            if (host.freeWheeling)
                controls[*host.freeWheeling] = 0.0f;

            for (uint32_t i = 0; i < host.numPorts; ++i)
                lilv_instance_connect_port (instance, i, &controls[i]);
            for (int c = 0; c < 2; ++c)
            {
                lilv_instance_connect_port (instance, host.audioIns[(size_t) c], audioIn[c].data());
                lilv_instance_connect_port (instance, host.audioOuts[(size_t) c], audioOut[c].data());
            }
            lilv_instance_connect_port (instance, *host.controlIn, atomIn.data());
            lilv_instance_connect_port (instance, *host.controlOut, atomOut.data());

            lv2_atom_forge_init (&forge, &host.map);
            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        LilvInstance* raw() const { return instance; }

        /** Deactivates and activates again, as a host does after a run to read the
            latency; what was played so far is forgotten and the source starts over. */
        void restart()
        {
            lilv_instance_deactivate (instance);
            lilv_instance_activate (instance);
            output = {};
            position = 0;
        }
        void setEnabled (float v) { controls[*host.enabled] = v; }
        float latency() const { return controls[*host.latency]; }

        void set (const std::string& symbol, float value)
        {
            if (const auto* p = host.port (symbol))
                controls[p->index] = value;
            else
                ADD_FAILURE() << "no control port " << symbol;
        }
        float portValue (uint32_t index) const { return controls[index]; }
        void setPort (uint32_t index, float value) { controls[index] = value; }

        std::vector<std::string> run (int blocks = 1)
        {
            std::vector<std::string> said;
            for (int b = 0; b < blocks; ++b)
                runOf (length, said);
            return said;
        }

        void runOf (uint32_t samples, std::vector<std::string>& said)
        {
            ASSERT_LE (samples, length);
            writeEmptyInput();
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            out->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            out->atom.type = host.id (LV2_ATOM__Chunk);

            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < samples; ++i)
                    audioIn[c][i] = source.ch[c][(position + i) % source.ch[c].size()];

            const long before = allocationtrap::violations(), locksBefore = allocationtrap::locksTaken();
            {
                allocationtrap::ScopedTrap trap;
                lilv_instance_run (instance, samples);
            }
            allocationsInRun += allocationtrap::violations() - before;
            locksInRun += allocationtrap::locksTaken() - locksBefore;
            position += samples;

            for (int c = 0; c < 2; ++c)
                output.ch[c].insert (output.ch[c].end(), audioOut[c].begin(), audioOut[c].begin() + samples);
            readOutput (*out, said);
        }

        Stereo output; // everything played so far
        long allocationsInRun = 0;
        long locksInRun = 0; // mutexes locked in run()

    private:
        void writeEmptyInput()
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            lv2_atom_forge_pop (&forge, &sequence);
        }

        void readOutput (const LV2_Atom_Sequence& out, std::vector<std::string>& said)
        {
            if (out.atom.type != host.id (LV2_ATOM__Sequence))
            {
                if (! noSequenceSeen)
                    ADD_FAILURE() << "the control output holds no atom:Sequence after run";
                noSequenceSeen = true;
                return;
            }

            LV2_ATOM_SEQUENCE_FOREACH (&out, ev)
            {
                if (lv2_atom_forge_is_object_type (&forge, ev->body.type))
                    said.push_back (host.urids.names.at (reinterpret_cast<const LV2_Atom_Object*> (&ev->body)->body.otype));
                else
                    said.push_back (host.urids.names.at (ev->body.type));
            }
        }

        Host& host;
        const Stereo& source;
        LilvInstance* instance = nullptr;
        std::vector<float> controls;
        const uint32_t length;
        std::vector<float> audioIn[2], audioOut[2];
        std::vector<uint64_t> atomIn = std::vector<uint64_t> (atomCapacity / 8), atomOut = std::vector<uint64_t> (atomCapacity / 8);
        LV2_Atom_Forge forge;
        size_t position = 0;
        bool noSequenceSeen = false;
    };

    /** "" when, from `from` on, the output is the input delayed by `latency`
        samples, bit for bit; else where it first differs. */
    std::string differenceFromDelayed (const Stereo& in, const Stereo& out, size_t latency, size_t from)
    {
        // The start must not be below the latency, or i - latency would wrap around, and the input
        // must reach as far as the last index read. With a latency of 64, output sample 24000 is
        // checked against input sample 23936.
        for (size_t i = from; i < out.ch[0].size(); ++i)
            for (int c = 0; c < 2; ++c)
                if (out.ch[c][i] != in.ch[c][i - latency])
                    return "channel " + std::to_string (c) + " sample " + std::to_string (i) + ": " + std::to_string (out.ch[c][i])
                           + " for " + std::to_string (in.ch[c][i - latency]);
        return {};
    }

    float peakOf (const std::vector<float>& v, size_t from = 0)
    {
        float peak = 0.0f;
        for (size_t i = from; i < v.size(); ++i)
            peak = std::max (peak, std::abs (v[i]));
        return peak;
    }
}

//==============================================================================
class Lv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host = new Host(); }
    static void TearDownTestSuite() { delete host; host = nullptr; }

    void SetUp() override
    {
        ASSERT_NE (host->plugin, nullptr) << PELK_LV2_URI << " not found in " << PELK_LV2_DIR;
        ASSERT_EQ (host->audioIns.size(), 2u);
        ASSERT_EQ (host->audioOuts.size(), 2u);
        ASSERT_TRUE (host->controlIn) << "no atom input designated lv2:control";
        ASSERT_TRUE (host->controlOut) << "no atom output designated lv2:control";
        ASSERT_TRUE (host->latency) << "no output designated lv2:latency";
        ASSERT_TRUE (host->enabled) << "no input designated lv2:enabled";
    }

    static Host* host;
};

Host* Lv2Host::host = nullptr;

// What a host that knows LV2's control ports only (Audacity, Qtractor, jalv's
// console) sees: each parameter as an input control port, in the plug-in's
// order, with its ID as the symbol, its range, default, unit and properties,
// and nothing of it as a patch:writable property besides.
TEST_F (Lv2Host, GivesEachParameterAsAnInputControlPort)
{
    const std::string db = LV2_UNITS__db, pc = LV2_UNITS__pc, ms = LV2_UNITS__ms;
    enum Property { none, toggled, integer, choice };
    struct Expected
    {
        const char* symbol;
        double minimum, maximum, defaultValue;
        std::string unit;
        Property property;
    };
    const Expected params[] = {
        { "empuje", 0, 18, 0, db, none },           { "techo", -12, 0, -0.1, "dBTP", none },
        { "entrada", -12, 12, 0, db, none },        { "efecto", 0, 100, 30, pc, integer },
        { "curva", -50, 50, 0, "", integer },       { "clip0", 0, 1, 0, "", toggled },
        { "salida", -12, 12, 0, db, none },         { "calidad", 0, 4, 2, "", choice },
        { "delta", 0, 1, 0, "", toggled },          { "bypass", 0, 1, 0, "", toggled },
        { "liberacion", 1, 1000, 60, ms, integer }, { "auto", 0, 1, 0, "", toggled },
        { "enlace", 0, 100, 100, pc, integer },
    };

    ASSERT_EQ (host->parameters.size(), std::size (params));
    for (size_t i = 0; i < std::size (params); ++i)
    {
        const auto& p = params[i];
        const auto& port = host->parameters[i];
        SCOPED_TRACE (p.symbol);
        EXPECT_EQ (port.symbol, p.symbol) << "port " << port.index << " out of the parameters' order";
        EXPECT_NEAR (port.minimum, p.minimum, 1.0e-6);
        EXPECT_NEAR (port.maximum, p.maximum, 1.0e-6);
        EXPECT_NEAR (port.defaultValue, p.defaultValue, 1.0e-6); // -0.0999994 for techo is a float printed short
        EXPECT_EQ (port.unit, p.unit);
        EXPECT_EQ (port.toggled, p.property == toggled);
        EXPECT_EQ (port.integer, p.property == integer || p.property == choice);
        EXPECT_EQ (port.enumeration, p.property == choice);
        EXPECT_EQ (port.scalePoints.empty(), p.property != choice);
    }

    // The choices as a host sends them: the index, in the port's own range.
    const std::vector<std::pair<std::string, double>> qualities { { "x1", 0 }, { "x2", 1 }, { "x4", 2 }, { "x8", 3 }, { "x16", 4 } };
    ASSERT_NE (host->port ("calidad"), nullptr);
    EXPECT_EQ (host->port ("calidad")->scalePoints, qualities);

    // One way for each parameter: no property besides the port.
    for (const char* key : { LV2_PATCH__writable, LV2_PATCH__readable })
    {
        LilvNodes* properties = lilv_plugin_get_value (host->plugin, host->uri (key).get());
        EXPECT_EQ (properties == nullptr ? 0u : lilv_nodes_size (properties), 0u) << key;
        lilv_nodes_free (properties);
    }
}

// What a host files and shows of the plug-in, read as LV2 and its vocabularies
// define it: a limiter; a doap:Project (the subject of its doap properties) with
// a homepage and a licence; a released version (LV2 takes an odd minor or micro
// version for a development one); and a description of the plug-in and each of
// its control ports in English and in Spanish, as lilv picks the text of the
// user's language; and float bounds given as decimals, not integers.
TEST_F (Lv2Host, DescribesItselfAsHostsFileAndShowIt)
{
    const auto subject = host->uri (PELK_LV2_URI);
    auto says = [&] (const char* predicate, const char* object)
    {
        return lilv_world_ask (host->world, subject.get(), host->uri (predicate).get(), host->uri (object).get());
    };
    EXPECT_TRUE (says (LILV_NS_RDF "type", LV2_CORE__LimiterPlugin));
    EXPECT_TRUE (says (LILV_NS_RDF "type", LILV_NS_DOAP "Project"));

    for (const char* property : { LILV_NS_DOAP "homepage", LILV_NS_DOAP "license" })
    {
        const Node value (lilv_world_get (host->world, subject.get(), host->uri (property).get(), nullptr), &lilv_node_free);
        EXPECT_TRUE (value && lilv_node_is_uri (value.get())) << property;
        if (value && lilv_node_is_uri (value.get()))
        {
            EXPECT_EQ (std::string (lilv_node_as_uri (value.get())).rfind ("http", 0), 0u) << property << " " << lilv_node_as_uri (value.get());
        }
    }

    for (const char* property : { LV2_CORE__minorVersion, LV2_CORE__microVersion })
    {
        const Node value (lilv_world_get (host->world, subject.get(), host->uri (property).get(), nullptr), &lilv_node_free);
        ASSERT_TRUE (value && lilv_node_is_int (value.get())) << property;
        EXPECT_EQ (lilv_node_as_int (value.get()) % 2, 0) << property << " " << lilv_node_as_int (value.get()) << ": a development version";
    }

    // The comments as lilv gives them in each language (it reads LANG).
    const char* const oldLang = std::getenv ("LANG");
    const std::string keptLang = oldLang != nullptr ? oldLang : "";
    auto commentIn = [&] (const char* lang, const LilvNode* about)
    {
        setenv ("LANG", lang, 1);
        const Node comment (lilv_world_get (host->world, about, host->uri (LILV_NS_RDFS "comment").get(), nullptr), &lilv_node_free);
        return comment && lilv_node_is_string (comment.get()) ? std::string (lilv_node_as_string (comment.get())) : std::string();
    };

    const auto english = commentIn ("en_GB.UTF-8", subject.get()), spanish = commentIn ("es_ES.UTF-8", subject.get());
    EXPECT_FALSE (english.empty());
    EXPECT_FALSE (spanish.empty());
    EXPECT_NE (english, spanish) << "one comment for both languages";

    const auto control = host->uri (LV2_CORE__ControlPort), integer = host->uri (LV2_CORE__integer),
               toggled = host->uri (LV2_CORE__toggled), designation = host->uri (LV2_CORE__designation);
    int described = 0;

    for (uint32_t i = 0; i < host->numPorts; ++i)
    {
        const auto* p = lilv_plugin_get_port_by_index (host->plugin, i);
        if (! lilv_port_is_a (host->plugin, p, control.get()))
            continue;

        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (host->plugin, p));
        SCOPED_TRACE (symbol);

        // The comment of a port is a statement about the port's blank node: lilv
        // gives the port's values by port, so read them through it.
        LilvNodes* designations = lilv_port_get_value (host->plugin, p, designation.get());
        const bool hostsOwn = designations != nullptr && lilv_nodes_size (designations) > 0;
        lilv_nodes_free (designations);

        if (! hostsOwn)
        {
            std::string inLanguage[2];
            for (int l = 0; l < 2; ++l)
            {
                setenv ("LANG", l == 0 ? "en_GB.UTF-8" : "es_ES.UTF-8", 1);
                if (LilvNodes* comments = lilv_port_get_value (host->plugin, p, host->uri (LILV_NS_RDFS "comment").get()))
                {
                    if (lilv_nodes_size (comments) == 1)
                        inLanguage[l] = lilv_node_as_string (lilv_nodes_get_first (comments));
                    lilv_nodes_free (comments);
                }
            }
            EXPECT_FALSE (inLanguage[0].empty()) << "no one English comment";
            EXPECT_FALSE (inLanguage[1].empty()) << "no one Spanish comment";
            EXPECT_NE (inLanguage[0], inLanguage[1]);
            ++described;
        }

        if (lilv_port_has_property (host->plugin, p, integer.get()) || lilv_port_has_property (host->plugin, p, toggled.get()))
            continue;

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (host->plugin, p, &def, &min, &max);
        for (auto [node, name] : { std::pair { def, "default" }, std::pair { min, "minimum" }, std::pair { max, "maximum" } })
        {
            EXPECT_TRUE (node == nullptr || lilv_node_is_float (node)) << name << " " << lilv_node_as_string (node) << " is no decimal";
            lilv_node_free (node);
        }
    }

    if (oldLang != nullptr)
        setenv ("LANG", keptLang.c_str(), 1);
    else
        unsetenv ("LANG");

    EXPECT_EQ (described, (int) host->parameters.size() + 1) << "every parameter's port and the reduction's";
}

// The UI and the plug-in ask for no feature that LV2 has deprecated
// (owl:deprecated in the bundles that define LV2, installed with it), every
// feature is one LV2 defines as a feature and every extension data one it
// defines as extension data. (The UI's extension data still names ui:resize,
// deprecated, which JUCE-built hosts read to let the user resize the window.)
TEST_F (Lv2Host, AsksForNoDeprecatedFeature)
{
    // Declared first, freed last: after every node of it.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> ownWorld (lilv_world_new(), &lilv_world_free);
    LilvWorld* world = ownWorld.get();
    auto node = [&] (const char* u) { return Node (lilv_new_uri (world, u), &lilv_node_free); };
    const std::pair<const char*, const char*> definitions[] {
        { "core.lv2", LV2_CORE_URI },       { "ui.lv2", LV2_UI_URI },        { "options.lv2", LV2_OPTIONS_URI },
        { "state.lv2", LV2_STATE_URI },     { "urid.lv2", LV2_URID_URI },    { "buf-size.lv2", LV2_BUF_SIZE_URI },
        { "instance-access.lv2", LV2_INSTANCE_ACCESS_URI },
    };
    for (const auto& [folder, uri] : definitions)
    {
        const Node bundle (lilv_new_file_uri (world, nullptr, (std::string (PELK_LV2_DEFINITIONS_DIR "/") + folder + "/").c_str()), &lilv_node_free);
        lilv_world_load_bundle (world, bundle.get());
        lilv_world_load_resource (world, node (uri).get()); // the definitions, not only the manifest
    }
    const Node pelk (lilv_new_file_uri (world, nullptr, PELK_LV2_DIR "/PELK.lv2/"), &lilv_node_free);
    lilv_world_load_bundle (world, pelk.get());

    const auto deprecated = node ("http://www.w3.org/2002/07/owl#deprecated"), type = node (LILV_NS_RDF "type"),
               feature = node (LV2_CORE__Feature), extensionData = node (LV2_CORE__ExtensionData);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (PELK_LV2_URI).get());
    ASSERT_NE (plugin, nullptr);

    std::vector<std::string> subjects { PELK_LV2_URI };
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    LILV_FOREACH (uis, it, uis)
    {
        const auto* ui = lilv_ui_get_uri (lilv_uis_get (uis, it));
        lilv_world_load_resource (world, ui);
        subjects.emplace_back (lilv_node_as_uri (ui));
    }
    lilv_uis_free (uis);
    ASSERT_EQ (subjects.size(), 2u) << "no UI";

    int asked = 0;
    for (const auto& subject : subjects)
    {
        const auto s = node (subject.c_str());
        for (const char* predicate : { LV2_CORE__optionalFeature, LV2_CORE__requiredFeature, LV2_CORE__extensionData })
        {
            LilvNodes* values = lilv_world_find_nodes (world, s.get(), node (predicate).get(), nullptr);
            LILV_FOREACH (nodes, it, values)
            {
                const auto* value = lilv_nodes_get (values, it);
                const std::string what = subject + " " + predicate + " " + lilv_node_as_uri (value);
                ++asked;
                if (std::string (predicate) == LV2_CORE__extensionData)
                {
                    EXPECT_TRUE (lilv_world_ask (world, value, type.get(), extensionData.get())) << what << " is no lv2:ExtensionData";
                    continue;
                }

                LilvNode* flag = lilv_world_get (world, value, deprecated.get(), nullptr);
                EXPECT_FALSE (flag != nullptr && lilv_node_is_bool (flag) && lilv_node_as_bool (flag)) << what << " is deprecated";
                lilv_node_free (flag);
                EXPECT_TRUE (lilv_world_ask (world, value, type.get(), feature.get())) << what << " is no lv2:Feature";
            }
            lilv_nodes_free (values);
        }
    }
    EXPECT_GT (asked, 5);
}

// The factory presets as a host's preset menu finds them (Ardour's, jalv's:
// lilv's presets related to the plug-in, each loaded as a state and restored
// through the host's port-value callback, then run): each sets the values the
// plug-in's own menu sets (its own settings, the others at their defaults) and
// leaves the ceiling, bypass and delta as they were.
TEST_F (Lv2Host, OffersTheFactoryPresetsToTheHostsPresetMenu)
{
    struct Preset
    {
        const char* label;
        std::map<std::string, double> set; // the rest at their defaults
    };
    const Preset presets[] = {
        { "M\xc3\xa1ster suave", { { "empuje", 6 } } },
        { "M\xc3\xa1ster fuerte", { { "empuje", 12 } } },
        { "Al tope", { { "empuje", 18 } } },
        { "Bus", { { "empuje", 4 }, { "efecto", 20 } } },
    };
    const std::map<std::string, double> defaults {
        { "empuje", 0 }, { "entrada", 0 }, { "efecto", 30 }, { "curva", 0 },     { "clip0", 0 },
        { "salida", 0 }, { "calidad", 2 }, { "liberacion", 60 }, { "auto", 0 }, { "enlace", 100 },
    };
    const std::map<std::string, double> elsewhere { // every port away from both
        { "empuje", 2 }, { "entrada", 3 }, { "efecto", 70 }, { "curva", 10 },     { "clip0", 1 },
        { "salida", -2 }, { "calidad", 0 }, { "liberacion", 300 }, { "auto", 1 }, { "enlace", 50 },
        { "techo", -3 }, { "delta", 1 },
    };

    const auto presetClass = host->uri (LV2_PRESETS__Preset), label = host->uri (LILV_NS_RDFS "label");
    std::map<std::string, std::string> found; // label -> preset URI
    LilvNodes* related = lilv_plugin_get_related (host->plugin, presetClass.get());
    LILV_FOREACH (nodes, it, related)
    {
        const auto* preset = lilv_nodes_get (related, it);
        lilv_world_load_resource (host->world, preset);
        const Node name (lilv_world_get (host->world, preset, label.get(), nullptr), &lilv_node_free);
        found[name ? lilv_node_as_string (name.get()) : ""] = lilv_node_as_uri (preset);
    }
    lilv_nodes_free (related);
    ASSERT_EQ (found.size(), std::size (presets));

    const auto input = loudNoise (16);
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.label);
        ASSERT_EQ (found.count (preset.label), 1u) << "not offered";

        Instance plug (*host, input);
        ASSERT_NE (plug.raw(), nullptr);
        for (const auto& [symbol, value] : elsewhere)
            plug.set (symbol, (float) value);
        plug.run (2);

        const auto uri = host->uri (found[preset.label].c_str());
        const State state (lilv_state_new_from_world (host->world, &host->map, uri.get()), &lilv_state_free);
        ASSERT_NE (state, nullptr);
        struct Setter
        {
            Instance& plug;
            int set = 0;
        } setter { plug };
        lilv_state_restore (state.get(), plug.raw(),
                            [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
                            {
                                auto& s = *static_cast<Setter*> (data);
                                if (size == sizeof (float) && type != 0)
                                {
                                    float v;
                                    std::memcpy (&v, value, sizeof v);
                                    s.plug.set (symbol, v);
                                    ++s.set;
                                }
                            },
                            &setter, 0, host->features);
        EXPECT_EQ (setter.set, (int) defaults.size()) << "ports the preset sets";
        plug.run (2);

        const auto text = host->storedState (plug.raw());
        for (const auto& [symbol, byDefault] : defaults)
        {
            const auto expected = preset.set.count (symbol) != 0 ? preset.set.at (symbol) : byDefault;
            EXPECT_NEAR (storedValueOf (text, symbol).value_or (NAN), expected, 1.0e-4) << symbol;
        }
        EXPECT_NEAR (storedValueOf (text, "techo").value_or (NAN), -3.0, 1.0e-4) << "the ceiling changed";
        EXPECT_NEAR (storedValueOf (text, "delta").value_or (NAN), 1.0, 1.0e-4) << "delta changed";
        EXPECT_NEAR (storedValueOf (text, "bypass").value_or (NAN), 0.0, 1.0e-4) << "bypass changed";
    }
}

// The limiter's gain reduction for the host, with no window open: an output
// control port in dB, at 0 while nothing is taken off (a quiet input, the
// host's bypass), and what the limiter takes off while a loud one plays pushed.
TEST_F (Lv2Host, TellsTheHostTheGainReductionWithoutAWindow)
{
    const auto output = host->uri (LV2_CORE__OutputPort), control = host->uri (LV2_CORE__ControlPort),
               unit = host->uri (LV2_UNITS__unit), db = host->uri (LV2_UNITS__db), designation = host->uri (LV2_CORE__designation);
    std::optional<uint32_t> reduction;
    for (uint32_t i = 0; i < host->numPorts; ++i)
    {
        const auto* p = lilv_plugin_get_port_by_index (host->plugin, i);
        LilvNodes* designations = lilv_port_get_value (host->plugin, p, designation.get());
        const bool hostsOwn = designations != nullptr && lilv_nodes_size (designations) > 0;
        lilv_nodes_free (designations);
        LilvNodes* units = lilv_port_get_value (host->plugin, p, unit.get());
        const bool inDb = units != nullptr && lilv_nodes_contains (units, db.get());
        lilv_nodes_free (units);
        if (lilv_port_is_a (host->plugin, p, output.get()) && lilv_port_is_a (host->plugin, p, control.get()) && ! hostsOwn && inDb)
            reduction = i;
    }
    ASSERT_TRUE (reduction) << "no output control port in dB";

    LilvNode *min = nullptr, *max = nullptr;
    lilv_port_get_range (host->plugin, lilv_plugin_get_port_by_index (host->plugin, *reduction), nullptr, &min, &max);
    const float top = max != nullptr ? lilv_node_as_float (max) : NAN;
    EXPECT_TRUE (min != nullptr && lilv_node_as_float (min) == 0.0f) << "a reduction reads from 0";
    EXPECT_GE (top, 12.0f);
    lilv_node_free (min);
    lilv_node_free (max);

    Stereo quiet = loudNoise (64);
    for (auto& ch : quiet.ch)
        for (auto& v : ch)
            v *= 0.01f; // -46 dBFS peaks
    const auto loud = loudNoise (64);

    struct Case
    {
        const char* what;
        const Stereo& input;
        float pushDb, enabled;
        bool reduces;
    };
    const Case cases[] = {
        { "a quiet input", quiet, 0.0f, 1.0f, false },
        { "a loud input pushed 12 dB", loud, 12.0f, 1.0f, true },
        { "the same with the host's bypass", loud, 12.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Instance plug (*host, c.input);
        ASSERT_NE (plug.raw(), nullptr);
        plug.set ("empuje", c.pushDb);
        plug.setEnabled (c.enabled);
        plug.setPort (*reduction, -1.0f);

        float least = INFINITY, most = -INFINITY;
        for (int block = 0; block < 128; ++block)
        {
            plug.run();
            if (block >= 32) // past the bypass's crossfade and the first peaks
            {
                least = std::min (least, plug.portValue (*reduction));
                most = std::max (most, plug.portValue (*reduction));
            }
        }

        EXPECT_GE (least, 0.0f);
        EXPECT_LE (most, top);
        if (c.reduces)
        {
            EXPECT_GT (least, 3.0f) << "a reduction the limiter must take off in every block";
        }
        else
        {
            EXPECT_EQ (most, 0.0f);
        }
        EXPECT_EQ (plug.allocationsInRun, 0);
    }
}

// The plug-in claims lv2:hardRTCapable: run() locks no mutex (a lock another
// thread may hold makes the audio thread wait) and allocates nothing, run after
// run while the ports hold still. While the host moves every parameter's port
// between runs (the quality too) it still allocates nothing; the framework's
// parameter notifications then lock their listener lists (a lock no thread
// holds for longer than it takes to call the listeners), which is not counted.
TEST_F (Lv2Host, RunsInHardRealTime)
{
    EXPECT_TRUE (lilv_world_ask (host->world, host->uri (PELK_LV2_URI).get(), host->uri (LV2_CORE__optionalFeature).get(),
                                 host->uri (LV2_CORE__hardRTCapable).get()));
    if (! allocationtrap::available())
        GTEST_SKIP() << "a sanitizer's runtime owns the allocator";

    const auto input = loudNoise (64);
    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);
    plug.set ("empuje", 12.0f);
    plug.run (4); // the first runs start the chain and take the ports' values

    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "the ports moving" : "the ports holding still");
        const long allocationsBefore = plug.allocationsInRun, locksBefore = plug.locksInRun;

        for (int block = 0; block < 200; ++block)
        {
            const float phase = (float) (block % 20) / 20.0f;
            for (const auto& port : host->parameters)
                if (moving && port.symbol != "bypass" && port.symbol != "delta")
                    plug.setPort (port.index, (float) (port.minimum + (port.maximum - port.minimum) * (port.integer ? std::round (phase * 4.0f) / 4.0f : phase)));
            plug.run();
        }

        EXPECT_EQ (plug.allocationsInRun - allocationsBefore, 0) << "allocations in run()";
        if (! moving)
        {
            EXPECT_EQ (plug.locksInRun - locksBefore, 0) << "mutexes locked in run()";
        }
    }
}

TEST_F (Lv2Host, BypassGivesTheDelayedInput)
{
    struct Case
    {
        const char* what;
        bool bypassBySet, bypassFromState;
        float enabled, pushDb;
        bool delayedInput;
    };
    const Case cases[] = {
        { "bypass port at 1 from the first block", true, false, 1.0f, 0.0f, true },
        { "bypass restored from a saved state", false, true, 1.0f, 0.0f, true },
        { "enabled port at 0", false, false, 0.0f, 0.0f, true },
        { "processing with empuje 12", false, false, 1.0f, 12.0f, false },
    };

    constexpr int blocks = 282;                 // 3 s
    constexpr size_t from = (size_t) rate / 2;  // past a switch's crossfade and the first block's settling
    const auto input = loudNoise (blocks);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Instance plug (*host, input);
        ASSERT_NE (plug.raw(), nullptr);

        if (c.bypassFromState)
        {
            Instance first (*host, input);
            ASSERT_NE (first.raw(), nullptr);
            first.set ("bypass", 1.0f);
            first.run (8);
            const auto state = host->save (first.raw());
            ASSERT_NE (state, nullptr);
            host->restore (state, plug.raw());
        }

        if (c.bypassBySet)
            plug.set ("bypass", 1.0f);
        if (c.pushDb != 0.0f)
            plug.set ("empuje", c.pushDb);
        plug.setEnabled (c.enabled);
        plug.run (blocks);

        const float latency = plug.latency();
        ASSERT_TRUE (latency >= 0.0f && latency < (float) from && latency == std::round (latency)) << latency;
        const auto difference = differenceFromDelayed (input, plug.output, (size_t) latency, from);

        if (c.delayedInput)
            EXPECT_EQ (difference, "") << "latency " << latency;
        else
            EXPECT_NE (difference, "") << "the output is the delayed input while processing";
    }
}

// Every port set as a host's control sets it, one block run: the plug-in holds
// the value from that block on (as its saved state tells), the host's port keeps
// what the host wrote, and the other parameters stay at their defaults. The host
// passes its block lengths as Audacity 3.2 does (atom:Int of 8 bytes) and finds
// the ports by symbol, as a host reading the metadata does.
TEST_F (Lv2Host, TakesEveryPortsValueInTheBlockItArrives)
{
    Host audacityLike (blockSize, LengthAtom::int64);
    ASSERT_NE (audacityLike.plugin, nullptr);

    const std::pair<const char*, float> values[] = {
        { "empuje", 9.0f },  { "techo", -1.5f },  { "entrada", -3.0f }, { "efecto", 60.0f },    { "curva", -20.0f },
        { "clip0", 1.0f },   { "salida", 2.5f },  { "calidad", 0.0f },  { "delta", 1.0f },      { "bypass", 1.0f },
        { "liberacion", 250.0f }, { "auto", 1.0f }, { "enlace", 40.0f },
    };
    ASSERT_EQ (std::size (values), audacityLike.parameters.size()) << "a port without a case";

    const auto input = loudNoise (8);
    for (const auto& [symbol, value] : values)
    {
        SCOPED_TRACE (symbol);
        Instance plug (audacityLike, input);
        ASSERT_NE (plug.raw(), nullptr);
        plug.run (2);
        plug.set (symbol, value);
        plug.run();

        const auto state = audacityLike.storedState (plug.raw());
        ASSERT_FALSE (state.empty()) << "no state stored";
        EXPECT_NEAR (storedValueOf (state, symbol).value_or (NAN), value, 1.0e-4);
        EXPECT_EQ (plug.portValue (audacityLike.port (symbol)->index), value) << "the plug-in wrote its input port";

        for (const auto& other : audacityLike.parameters)
        {
            if (other.symbol == symbol)
                continue;
            EXPECT_NEAR (storedValueOf (state, other.symbol).value_or (NAN), other.defaultValue, 1.0e-4) << other.symbol;
        }
    }
}

// The port's value is what the audio gets: the ceiling set through its port
// holds the output under it, and a new ceiling set while audio runs holds it
// under that one.
TEST_F (Lv2Host, TheOutputFollowsTheCeilingsPort)
{
    constexpr int blocksEach = 188; // 2 s
    constexpr size_t settled = (size_t) rate / 4;
    const auto input = loudNoise (2 * blocksEach);
    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);

    plug.set ("empuje", 12.0f);
    plug.set ("techo", -6.0f);
    plug.run (blocksEach);
    plug.set ("techo", -2.0f);
    plug.run (blocksEach);

    const auto db = [] (float v) { return 20.0f * std::log10 (v); };
    for (const auto& ch : plug.output.ch)
    {
        const std::vector<float> first (ch.begin() + (long) settled, ch.begin() + blocksEach * (long) blockSize);
        const std::vector<float> second (ch.begin() + blocksEach * (long) blockSize + (long) settled, ch.end());
        EXPECT_LE (db (peakOf (first)), -6.0f + 0.05f);
        EXPECT_GT (db (peakOf (first)), -6.0f - 3.0f) << "not pushed to the ceiling";
        EXPECT_LE (db (peakOf (second)), -2.0f + 0.05f);
        EXPECT_GT (db (peakOf (second)), -6.0f + 0.5f) << "the second ceiling never took effect";
    }
}

// A restored state stands until the host changes a port, whether it comes
// before the first run or while the instance runs: the host's unchanged port
// values (the defaults here) do not undo it; a port the host moves afterwards
// takes effect, and only that one.
TEST_F (Lv2Host, ARestoredStateStandsUntilTheHostChangesAPort)
{
    const auto input = loudNoise (16);
    Instance saved (*host, input);
    ASSERT_NE (saved.raw(), nullptr);
    saved.set ("empuje", 9.0f);
    saved.set ("techo", -1.0f);
    saved.set ("calidad", 0.0f);
    saved.run (2);
    const auto state = host->save (saved.raw());
    ASSERT_NE (state, nullptr);

    for (const bool runFirst : { false, true })
    {
        SCOPED_TRACE (runFirst ? "restored while running" : "restored before the first run");
        Instance plug (*host, input);
        ASSERT_NE (plug.raw(), nullptr);
        if (runFirst)
            plug.run (4);

        host->restore (state, plug.raw());
        plug.run (4);
        auto text = host->storedState (plug.raw());
        EXPECT_NEAR (storedValueOf (text, "empuje").value_or (NAN), 9.0, 1.0e-4);
        EXPECT_NEAR (storedValueOf (text, "techo").value_or (NAN), -1.0, 1.0e-4);
        EXPECT_NEAR (storedValueOf (text, "calidad").value_or (NAN), 0.0, 1.0e-4);

        plug.set ("empuje", 3.0f);
        plug.run();
        text = host->storedState (plug.raw());
        EXPECT_NEAR (storedValueOf (text, "empuje").value_or (NAN), 3.0, 1.0e-4);
        EXPECT_NEAR (storedValueOf (text, "techo").value_or (NAN), -1.0, 1.0e-4);
    }
}

// The control output carries nothing while nothing happens in the window: not
// at the start, not for a host's change of a port, not after a restored state
// (a state-changed notice at load would mark a session modified that nobody
// touched), and never a parameter as a patch message.
TEST_F (Lv2Host, SendsNothingOnItsControlOutputWithoutAnEditInTheWindow)
{
    const auto input = loudNoise (94);
    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);

    auto said = plug.run (quietBlocks);
    EXPECT_TRUE (said.empty()) << "sent with nothing from the host:" << listOf (said);

    plug.set ("efecto", 60.0f);
    plug.set ("calidad", 4.0f);
    said = plug.run (quietBlocks);
    EXPECT_TRUE (said.empty()) << "sent after the host changed ports:" << listOf (said);

    Instance other (*host, input);
    ASSERT_NE (other.raw(), nullptr);
    other.set ("empuje", 9.0f);
    other.run (2);
    const auto state = host->save (other.raw());
    ASSERT_NE (state, nullptr);
    host->restore (state, plug.raw());
    said = plug.run (quietBlocks);
    EXPECT_TRUE (said.empty()) << "sent after a restored state:" << listOf (said);
}

// A host that renders offline without free-wheeling: run() back to back, much
// faster than real time, while the plug-in's own message thread runs whenever it
// gets to. A quality other than the default, set with the first parameters or by a
// restored state (also after a run that only read the latency, deactivate and
// activate), is in effect from the first sample, so every render is the same at
// every block size; and the latency port, after every run(), tells where the
// output actually lies (an impulse's position).
TEST_F (Lv2Host, AnOfflineRenderIsTheSameEveryTimeAndAtEveryBlockSize)
{
    constexpr size_t impulseAt = 1000, noiseFrom = 24000, length = 3 * (size_t) rate;
    Stereo input = loudNoise (length / blockSize + 1);
    for (int c = 0; c < 2; ++c)
    {
        input.ch[c].resize (length);
        std::fill (input.ch[c].begin(), input.ch[c].begin() + noiseFrom, 0.0f);
        input.ch[c][impulseAt] = 0.5f;
    }

    State restoredX1 (nullptr, &lilv_state_free);
    {
        Instance first (*host, input);
        ASSERT_NE (first.raw(), nullptr);
        first.set ("calidad", 0.0f);
        first.set ("empuje", 6.0f);
        first.run (4);
        restoredX1 = host->save (first.raw());
        ASSERT_NE (restoredX1, nullptr);
    }

    struct Case
    {
        const char* what;
        float quality;        // set with the first parameters; < 0: from the restored state
        bool latencyRunFirst; // a block at the default quality, then deactivate and activate
    };
    const Case cases[] = { { "x1 with the first parameters", 0.0f, false },
                           { "x16 with the first parameters", 4.0f, false },
                           { "x1 from a restored state", -1.0f, false },
                           { "x1 with the first parameters after a latency run", 0.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::optional<Stereo> reference;

        for (uint32_t block : { 64u, 512u, 4096u })
        {
            Host sized (block);
            ASSERT_NE (sized.plugin, nullptr);

            for (int take = 0; take < 3; ++take)
            {
                SCOPED_TRACE ("block " + std::to_string (block) + ", take " + std::to_string (take));
                Instance plug (sized, input, block);
                ASSERT_NE (plug.raw(), nullptr);

                if (c.latencyRunFirst)
                {
                    plug.run();
                    plug.restart();
                }

                if (c.quality < 0.0f)
                {
                    host->restore (restoredX1, plug.raw());
                }
                else
                {
                    plug.set ("calidad", c.quality);
                    plug.set ("empuje", 6.0f);
                }

                std::vector<float> latencies;
                while (plug.output.ch[0].size() < length)
                {
                    plug.run();
                    latencies.push_back (plug.latency());
                }

                // Where the impulse came out: the band limit's centre tap.
                const auto& left = plug.output.ch[0];
                const auto peak = (size_t) std::distance (left.begin(), std::max_element (left.begin(), left.begin() + noiseFrom,
                                                          [] (float a, float b) { return std::abs (a) < std::abs (b); }));
                ASSERT_GT (peak, impulseAt);
                const float alignment = (float) (peak - impulseAt);

                for (size_t r = 0; r < latencies.size(); ++r)
                    ASSERT_EQ (latencies[r], alignment) << "run " << r;

                for (int ch = 0; ch < 2; ++ch)
                    plug.output.ch[ch].resize (length);

                if (! reference)
                {
                    reference = plug.output;
                    continue;
                }

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& ref = reference->ch[ch];
                    const auto& out = plug.output.ch[ch];
                    const auto firstDifference = std::mismatch (ref.begin(), ref.end(), out.begin()).first - ref.begin();
                    EXPECT_EQ ((size_t) firstDifference, length) << "channel " << ch << " differs from the first render at sample "
                                                                 << firstDifference;
                }
            }
        }
    }
}

// A quality changed while audio runs: the latency port tells the old latency up
// to the run in which the switch takes place (the bottom of its fade, where the
// output goes silent) and the new one from that run on, whenever the message
// thread runs; an impulse before the switch and one after it come out that late.
TEST_F (Lv2Host, TheLatencyPortFollowsASwitchInTheRunItHappens)
{
    constexpr int before = 40, after = 40;
    constexpr size_t firstImpulse = 1000, secondImpulse = before * blockSize + 12000;
    Stereo input = loudNoise (before + after);
    for (int c = 0; c < 2; ++c)
    {
        for (auto& v : input.ch[c])
            v *= 0.0125f; // a quiet bed, so the output is silent only where the switch holds it
        input.ch[c][firstImpulse] = input.ch[c][secondImpulse] = 0.5f;
    }

    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);
    std::vector<float> latencies;
    for (int r = 0; r < before + after; ++r)
    {
        if (r == before)
            plug.set ("calidad", 0.0f);
        plug.run();
        latencies.push_back (plug.latency());
    }

    const float oldLatency = latencies.front(), newLatency = latencies.back();
    ASSERT_NE (oldLatency, newLatency) << "the latency port never told the new quality's latency";

    const auto& left = plug.output.ch[0];
    const auto silent = std::find (left.begin() + before * blockSize, left.end(), 0.0f);
    ASSERT_NE (silent, left.end()) << "no switch";
    const size_t switchRun = (size_t) (silent - left.begin()) / blockSize;

    for (size_t r = 0; r < latencies.size(); ++r)
        EXPECT_EQ (latencies[r], r < switchRun ? oldLatency : newLatency) << "run " << r << ", switch in run " << switchRun;

    auto peakNear = [&] (size_t from, size_t to)
    {
        return (size_t) std::distance (left.begin(), std::max_element (left.begin() + (long) from, left.begin() + (long) to,
                                                                       [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    };
    EXPECT_EQ (peakNear (firstImpulse, firstImpulse + 2000) - firstImpulse, (size_t) oldLatency);
    EXPECT_EQ (peakNear (secondImpulse, secondImpulse + 2000) - secondImpulse, (size_t) newLatency);
}

// The maximum block length as hosts pass it: an atom:Int of 4 bytes, one of 8
// (Audacity 3.2 passes a size_t), an atom:Long, none at all, or more than any
// buffer should be made for. Each instance plays the same loud input, pushed 12 dB
// into a -1 dBTP ceiling, in runs of changing lengths up to the maximum; without
// one, and with the huge one, also in runs longer than anything prepared. Every
// render is the one of 512-sample blocks with an atom:Int of 4 bytes, bit for bit,
// its sample peaks stay under the ceiling (within 0.05 dB, as the limiter's own
// tests allow), and no run allocates, also one longer than the run before it.
TEST_F (Lv2Host, TakesTheBlockLengthAsEveryHostPassesIt)
{
    constexpr size_t length = 2 * (size_t) rate;
    constexpr float ceilingDb = -1.0f;
    const auto input = loudNoise (length / blockSize + 1);

    const std::vector<uint32_t> withinMaximum { 512, 4096, 1, 3000, 4096, 64, 2047 };
    const std::vector<uint32_t> longerThanPrepared { 20000, 1, 8193, 512, 65537, 4096, 16384 };

    struct Render
    {
        Stereo output;
        long allocations;
    };

    auto render = [&] (Host& h, const std::vector<uint32_t>& runs)
    {
        std::optional<Render> out;
        Instance plug (h, input, *std::max_element (runs.begin(), runs.end()));
        if (plug.raw() == nullptr)
            return out;

        plug.set ("techo", ceilingDb);
        plug.set ("empuje", 12.0f);
        std::vector<std::string> said;
        for (size_t r = 0; plug.output.ch[0].size() < length && ! ::testing::Test::HasFatalFailure(); ++r)
            plug.runOf ((uint32_t) std::min<size_t> (runs[r % runs.size()], length - plug.output.ch[0].size()), said);
        out = Render { plug.output, plug.allocationsInRun };
        return out;
    };

    Host referenceHost;
    ASSERT_NE (referenceHost.plugin, nullptr);
    const auto reference = render (referenceHost, { blockSize });
    ASSERT_TRUE (reference) << "not instantiated with the maximum as an atom:Int of 4 bytes";

    const float ceiling = std::pow (10.0f, (ceilingDb + 0.05f) / 20.0f);
    for (const auto& ch : reference->output.ch)
        ASSERT_GT (peakOf (ch), std::pow (10.0f, (ceilingDb - 3.0f) / 20.0f)) << "the reference is not held near the ceiling";

    struct Case
    {
        const char* what;
        LengthAtom atom;
        int64_t maximum;
        const std::vector<uint32_t>& runs;
    };
    const Case cases[] = {
        { "atom:Int of 4 bytes", LengthAtom::int32, 4096, withinMaximum },
        { "atom:Int of 8 bytes, as Audacity 3.2 passes it", LengthAtom::int64, 4096, withinMaximum },
        { "atom:Long", LengthAtom::long64, 4096, withinMaximum },
        { "no maximum, runs up to 65537", LengthAtom::none, 0, longerThanPrepared },
        { "atom:Long of 3 * 2^30, runs up to 65537", LengthAtom::long64, int64_t (3) << 30, longerThanPrepared },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host h (c.maximum, c.atom);
        ASSERT_NE (h.plugin, nullptr);
        const auto out = render (h, c.runs);
        if (! out)
        {
            ADD_FAILURE() << "not instantiated";
            continue;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& ref = reference->output.ch[ch];
            const auto& got = out->output.ch[ch];
            ASSERT_EQ (got.size(), length);
            const auto firstDifference = std::mismatch (ref.begin(), ref.end(), got.begin()).first - ref.begin();
            EXPECT_EQ ((size_t) firstDifference, length) << "channel " << ch << " differs from the reference at sample "
                                                         << firstDifference;
            EXPECT_LE (peakOf (got), ceiling) << "channel " << ch;
        }

        EXPECT_TRUE (out->allocations == 0 || ! allocationtrap::available()) << out->allocations << " allocations in run()";
    }
}

//==============================================================================
/** The plug-in's window as a host embeds it: in an X window of the host's, with
    the instance at hand, idled by the host; what the window writes goes to the
    instance's ports, as a host's write function does. */
class EmbeddedWindow
{
public:
    EmbeddedWindow (Host& h, Instance& plugIn) : host (h), plug (plugIn)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        // A host's toolkit handles X errors (Xlib's own handler ends the process);
        // the framework leaves that to the host in a plug-in. Under a server
        // without a window manager some of the atoms it sets do not exist.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 520, 0, 0, 0);
        XMapWindow (display, parent);
        XFlush (display);
        parentFeature.data = reinterpret_cast<void*> (parent);

        LilvUIs* uis = lilv_plugin_get_uis (host.plugin);
        const LilvUI* ui = uis != nullptr && lilv_uis_size (uis) > 0 ? lilv_uis_get (uis, lilv_uis_begin (uis)) : nullptr;
        if (ui != nullptr)
        {
            char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
            char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
            library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
            const auto entry = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
            descriptor = entry != nullptr ? entry (0) : nullptr;
            if (descriptor != nullptr)
                handle = descriptor->instantiate (descriptor, PELK_LV2_URI, bundle, &EmbeddedWindow::write, this, &widget, features);
            lilv_free (binary);
            lilv_free (bundle);
        }
        lilv_uis_free (uis);

        if (handle != nullptr)
        {
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            resize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize));
        }
    }

    ~EmbeddedWindow()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    bool hasDisplay() const { return display != nullptr; }
    bool isOpen() const { return handle != nullptr && idle != nullptr; }

    /** The host's turn: the window idles, then the plug-in runs a block; what it
        sends is added to `said`. Until `done` holds, at most `turns` times. */
    template <typename Done>
    bool turnsUntil (Done&& done, std::vector<std::string>& said, int turns = 2000)
    {
        for (int t = 0; t < turns; ++t)
        {
            if (done())
                return true;
            idle->idle (handle);
            for (auto& s : plug.run())
                said.push_back (s);
        }
        return done();
    }

    /** Where (x, y) of the window lies on the screen, for XTest's pointer; nothing
        without XTest. */
    std::optional<std::pair<int, int>> onScreen (int x, int y) const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
            return std::nullopt;

        int screenX = 0, screenY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, parent, DefaultRootWindow (display), x, y, &screenX, &screenY, &child);
        return std::pair { screenX, screenY };
    }

    /** The host's turns with nothing to wait for: the window settles. */
    void idleFor (int turns)
    {
        std::vector<std::string> ignored;
        int t = 0;
        turnsUntil ([&] { return ++t > turns; }, ignored);
    }

    /** The user double-clicks the window at (x, y) of its own and types `keys`,
        through the X server (XTest) as from a real mouse and keyboard; the host
        idles the window between events. False without XTest. */
    bool doubleClickAndType (int x, int y, std::initializer_list<KeySym> keys)
    {
        const auto at = onScreen (x, y);
        if (! at)
            return false;

        auto press = [&] (auto fake) { fake (True); fake (False); XSync (display, False); idleFor (5); };

        XTestFakeMotionEvent (display, DefaultScreen (display), at->first, at->second, CurrentTime);
        XSync (display, False);
        idleFor (10);
        for (int click = 0; click < 2; ++click)
            press ([&] (Bool down) { XTestFakeButtonEvent (display, 1, down, CurrentTime); });
        idleFor (20);
        for (auto key : keys)
            press ([&] (Bool down) { XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), down, CurrentTime); });
        return true;
    }

    /** The user drags the window's pointer from (x, y) of its own upwards by
        `distance` pixels, button held, a few pixels at a time. False without XTest. */
    bool dragUp (int x, int y, int distance)
    {
        const auto at = onScreen (x, y);
        if (! at)
            return false;

        auto moveTo = [&] (int toY)
        {
            XTestFakeMotionEvent (display, DefaultScreen (display), at->first, toY, CurrentTime);
            XSync (display, False);
            idleFor (3);
        };

        moveTo (at->second);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        idleFor (5);
        for (int d = 4; d <= distance; d += 4)
            moveTo (at->second - d);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
        idleFor (5);
        return true;
    }

    /** The host tells the window a port's value. */
    void portEvent (uint32_t index, float value) { descriptor->port_event (handle, index, sizeof (float), 0, &value); }

    /** The user resizes the host's window: the host asks the embedded one to follow. */
    void resizeTo (int width, int height) { resize->ui_resize (handle, width, height); }

    struct Written
    {
        uint32_t index;
        float value;
    };
    std::vector<Written> written; // what the window wrote, in order

    /** What happened to one port through the window, in order: "touched",
        "written", "released". */
    std::vector<std::string> historyOf (uint32_t index) const
    {
        std::vector<std::string> h;
        for (const auto& [i, what] : history)
            if (i == index)
                h.push_back (what);
        return h;
    }

    std::optional<float> lastWritten (uint32_t index) const
    {
        std::optional<float> v;
        for (const auto& w : written)
            if (w.index == index)
                v = w.value;
        return v;
    }

private:
    static void write (LV2UI_Controller controller, uint32_t index, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<EmbeddedWindow*> (controller);
        if (protocol != 0 || size != sizeof (float))
        {
            ADD_FAILURE() << "a write to port " << index << " with protocol " << protocol << " of " << size << " bytes";
            return;
        }
        float value;
        std::memcpy (&value, buffer, sizeof (float));
        self.written.push_back ({ index, value });
        self.history.emplace_back (index, "written");
        self.plug.setPort (index, value);
    }

    static void touch (LV2UI_Feature_Handle handle, uint32_t index, bool grabbed)
    {
        static_cast<EmbeddedWindow*> (handle)->history.emplace_back (index, grabbed ? "touched" : "released");
    }

    std::vector<std::pair<uint32_t, std::string>> history;
    LV2UI_Touch touchInterface { this, &EmbeddedWindow::touch };

    Host& host;
    Instance& plug;
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Resize* resize = nullptr;

    LV2_Feature parentFeature { LV2_UI__parent, nullptr };
    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plug.raw()) };
    LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    LV2_Feature touchFeature { LV2_UI__touch, &touchInterface };
    const LV2_Feature* features[6] { &host.mapFeature, &parentFeature, &instanceFeature, &idleFeature, &touchFeature, nullptr };
};

// Opened on an instance the host knows all about, the window writes nothing and
// announces nothing. A state restored while it is open reaches the host through
// the window's writes to the ports (LV2 gives a plug-in no way to write its input
// ports itself), with no state-changed notice: the host restored it. A value the
// host tells the window is taken, not written back. A value typed into the
// window reaches the host as a write to its port, inside a touch of the port
// (ui:touch: automation in touch mode records it). A window the user resizes
// (through the host's frame) changes the stored state beyond the ports: the host
// gets state:StateChanged on the control output, once.
TEST_F (Lv2Host, TheWindowTellsTheHostWhatItDoesNotKnow)
{
    const auto input = loudNoise (16);
    Instance saved (*host, input);
    ASSERT_NE (saved.raw(), nullptr);
    saved.set ("empuje", 9.0f);
    saved.set ("calidad", 0.0f);
    saved.run (2);
    const auto state = host->save (saved.raw());
    ASSERT_NE (state, nullptr);

    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);
    plug.run (2);
    EmbeddedWindow window (*host, plug);
    if (! window.hasDisplay())
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE (window.isOpen()) << "the window did not open";

    std::vector<std::string> said;
    int turns = 0;
    window.turnsUntil ([&] { return ++turns > 50; }, said);
    EXPECT_TRUE (window.written.empty()) << window.written.size() << " writes on opening, the first to port "
                                         << window.written.front().index;
    EXPECT_TRUE (said.empty()) << "sent on opening:" << listOf (said);

    const auto pushPort = host->port ("empuje")->index, qualityPort = host->port ("calidad")->index, ceilingPort = host->port ("techo")->index;
    host->restore (state, plug.raw());
    EXPECT_TRUE (window.turnsUntil ([&] { return window.lastWritten (pushPort) && window.lastWritten (qualityPort); }, said))
        << "the restored values never reached the host";
    EXPECT_EQ (window.lastWritten (pushPort).value_or (NAN), 9.0f);
    EXPECT_EQ (window.lastWritten (qualityPort).value_or (NAN), 0.0f);
    EXPECT_EQ (plug.portValue (pushPort), 9.0f);
    EXPECT_EQ (countOf (said, LV2_STATE__StateChanged), 0) << "a restored state announced as a change";

    window.portEvent (ceilingPort, -3.0f);
    turns = 0;
    window.turnsUntil ([&] { return ++turns > 10; }, said);
    EXPECT_NEAR (storedValueOf (host->storedState (plug.raw()), "techo").value_or (NAN), -3.0, 1.0e-4);
    EXPECT_FALSE (window.lastWritten (ceilingPort)) << "a value the host told was written back";

    // CEILING's face, at (584, 445) of the 900 x 520 window: a double-click opens
    // its field, "-1" and Return set it. The host gets the value through its
    // write function, as a float to the port.
    ASSERT_TRUE (window.doubleClickAndType (584, 445, { XK_minus, XK_1, XK_Return })) << "no XTest";
    EXPECT_TRUE (window.turnsUntil ([&] { return window.lastWritten (ceilingPort) == -1.0f; }, said))
        << "CEILING typed in the window never reached the host's port (last written: "
        << window.lastWritten (ceilingPort).value_or (NAN) << ")";
    EXPECT_EQ (plug.portValue (ceilingPort), -1.0f);
    EXPECT_TRUE (window.historyOf (pushPort) == std::vector<std::string> { "written" }) << "a restored value is no touch";

    // PUSH's knob dragged: the host's port is touched for the drag, the values
    // written while it lasts, the last one before it is released.
    const auto before = window.historyOf (pushPort).size();
    ASSERT_TRUE (window.dragUp (215, 445, 40));
    EXPECT_TRUE (window.turnsUntil ([&] { return window.historyOf (pushPort).size() > before + 2; }, said));
    auto drag = window.historyOf (pushPort);
    drag.erase (drag.begin(), drag.begin() + (long) before);
    ASSERT_GE (drag.size(), 3u) << listOf (drag);
    EXPECT_EQ (drag.front(), "touched") << listOf (drag);
    EXPECT_EQ (drag.back(), "released") << listOf (drag);
    EXPECT_EQ (std::count (drag.begin(), drag.end(), "written"), (long) drag.size() - 2) << listOf (drag);
    EXPECT_EQ (plug.portValue (pushPort), window.lastWritten (pushPort).value_or (NAN));

    said.clear();
    window.resizeTo (1080, 624);
    EXPECT_TRUE (window.turnsUntil ([&] { return countOf (said, LV2_STATE__StateChanged) > 0; }, said))
        << "no state:StateChanged after the window was resized:" << listOf (said);
    EXPECT_NE (host->storedState (plug.raw()).find ("uiW=\"1080\""), std::string::npos);
    EXPECT_EQ (countOf (said, LV2_STATE__StateChanged), 1) << listOf (said);
}
