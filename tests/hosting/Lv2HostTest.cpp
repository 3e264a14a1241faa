// A small LV2 host on lilv that loads the built bundle and checks what passes
// between host and plug-in: the host's enable port and the bypass property, the
// answers to patch:Get, the parameter changes the plug-in announces on its
// control output, and the block-length options as hosts pass them. Nothing of
// the plug-in or the framework is linked; the allocation trap counts what the
// plug-in allocates in run().

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "tests/realtime/AllocationTrap.h"
#include "tools/bench/lv2/UridTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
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
            uint32_t seed = 2024u + 7919u * (uint32_t) c;
            s.ch[c].resize (blocks * blockSize);
            for (auto& v : s.ch[c])
            {
                seed = seed * 1664525u + 1013904223u;
                v = 1.6f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
            }
        }
        return s;
    }

    /** One value the plug-in sent: a patch:Set, or one entry of a patch:Put's body. */
    struct Announced
    {
        std::string property; // the id after "<plug-in URI>:"
        float value;
    };

    std::string listOf (const std::vector<Announced>& said)
    {
        std::string s;
        for (size_t i = 0; i < std::min<size_t> (said.size(), 12); ++i)
            s += " " + said[i].property + "=" + std::to_string (said[i].value);
        return said.size() > 12 ? s + " ... (" + std::to_string (said.size()) + " in all)" : s;
    }

    /** How a host passes bufs:minBlockLength and bufs:maxBlockLength. */
    enum class LengthAtom
    {
        int32,  // an atom:Int of 4 bytes
        int64,  // an atom:Int of 8 bytes, a size_t (Audacity 3.2, with bufs:nominalBlockLength too)
        long64, // an atom:Long
        none,   // neither option
    };

    std::optional<float> lastValueOf (const std::vector<Announced>& said, const std::string& id)
    {
        std::optional<float> v;
        for (const auto& a : said)
            if (a.property == id)
                v = a.value;
        return v;
    }

    long countOf (const std::vector<Announced>& said, const std::string& id)
    {
        return std::count_if (said.begin(), said.end(), [&] (const Announced& a) { return a.property == id; });
    }

    //==========================================================================
    /** The world with the bundle loaded, and what every instance shares: the URID
        map, the features, and the plug-in's ports and properties as read from it. */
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
        std::string prefix;                          // "<plug-in URI>:"
        std::map<std::string, double> defaults;      // patch:writable id -> lv2:default
        std::map<std::string, std::pair<double, double>> ranges;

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
                       atom = uri (LV2_ATOM__AtomPort), message = uri (LV2_PATCH__Message);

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
            if (controlIn && ! lilv_port_supports_event (plugin, lilv_plugin_get_port_by_index (plugin, *controlIn), message.get()))
                controlIn.reset();

            const auto defaultKey = uri (LV2_CORE__default), minKey = uri (LV2_CORE__minimum), maxKey = uri (LV2_CORE__maximum);
            auto number = [&] (const LilvNode* subject, const Node& key)
            {
                const Node n (lilv_world_get (world, subject, key.get(), nullptr), &lilv_node_free);
                return n != nullptr ? std::strtod (lilv_node_as_string (n.get()), nullptr) : NAN;
            };

            LilvNodes* writable = lilv_plugin_get_value (plugin, uri (LV2_PATCH__writable).get());
            LILV_FOREACH (nodes, i, writable)
            {
                const LilvNode* property = lilv_nodes_get (writable, i);
                const auto name = shortName (lilv_node_as_uri (property));
                defaults[name] = number (property, defaultKey);
                ranges[name] = { number (property, minKey), number (property, maxKey) };
            }
            lilv_nodes_free (writable);
        }

        ~Host() { lilv_world_free (world); }

        std::string shortName (const std::string& full) const
        {
            return full.rfind (prefix, 0) == 0 ? full.substr (prefix.size()) : full;
        }

        State save (LilvInstance* instance)
        {
            return State (lilv_state_new_from_instance (plugin, instance, &map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features),
                          &lilv_state_free);
        }

        void restore (const State& state, LilvInstance* instance)
        {
            lilv_state_restore (state.get(), instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        }
    };

    //==========================================================================
    /** One running instance. Each run() plays the next block of its source (from
        the start again when it runs out), sends what was queued with set() and
        get() at frame 0, keeps the audio output and returns what the plug-in sent.
        Blocks are of blockSize samples unless another length is given; runOf() plays
        one block of any length up to that. What run() allocates or frees is counted
        in allocationsInRun. */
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

        void set (const std::string& id, float value) { queued.push_back ({ LV2_PATCH__Set, host.prefix + id, value }); }
        void get (const std::string& id = {}) { queued.push_back ({ LV2_PATCH__Get, id.empty() ? id : host.prefix + id, 0.0f }); }

        std::vector<Announced> run (int blocks = 1)
        {
            std::vector<Announced> said;
            for (int b = 0; b < blocks; ++b)
                runOf (length, said);
            return said;
        }

        void runOf (uint32_t samples, std::vector<Announced>& said)
        {
            ASSERT_LE (samples, length);
            writeInput();
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            out->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            out->atom.type = host.id (LV2_ATOM__Chunk);

            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < samples; ++i)
                    audioIn[c][i] = source.ch[c][(position + i) % source.ch[c].size()];

            const long before = allocationtrap::violations();
            {
                allocationtrap::ScopedTrap trap;
                lilv_instance_run (instance, samples);
            }
            allocationsInRun += allocationtrap::violations() - before;
            position += samples;

            for (int c = 0; c < 2; ++c)
                output.ch[c].insert (output.ch[c].end(), audioOut[c].begin(), audioOut[c].begin() + samples);
            readOutput (*out, said);
        }

        Stereo output; // everything played so far
        long allocationsInRun = 0;

    private:
        struct Message
        {
            const char* type;
            std::string property;
            float value;
        };

        void writeInput()
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            for (const auto& m : queued)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, host.id (m.type));
                if (! m.property.empty())
                {
                    lv2_atom_forge_key (&forge, host.id (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, host.id (m.property.c_str()));
                }
                if (m.type == std::string (LV2_PATCH__Set))
                {
                    lv2_atom_forge_key (&forge, host.id (LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, m.value);
                }
                lv2_atom_forge_pop (&forge, &object);
            }

            lv2_atom_forge_pop (&forge, &sequence);
            queued.clear();
        }

        float numberIn (const LV2_Atom* a)
        {
            if (a == nullptr)
                return NAN;
            if (a->type == host.id (LV2_ATOM__Float))
                return ((const LV2_Atom_Float*) a)->body;
            if (a->type == host.id (LV2_ATOM__Double))
                return (float) ((const LV2_Atom_Double*) a)->body;
            if (a->type == host.id (LV2_ATOM__Int) || a->type == host.id (LV2_ATOM__Bool))
                return (float) ((const LV2_Atom_Int*) a)->body;
            return NAN;
        }

        std::string nameOf (const LV2_Atom* property)
        {
            if (property == nullptr || property->type != host.id (LV2_ATOM__URID))
                return "(no patch:property)";
            return host.shortName (host.urids.names.at (((const LV2_Atom_URID*) property)->body));
        }

        void readOutput (const LV2_Atom_Sequence& out, std::vector<Announced>& said)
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
                if (! lv2_atom_forge_is_object_type (&forge, ev->body.type))
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);

                if (object->body.otype == host.id (LV2_PATCH__Set))
                {
                    const LV2_Atom *property = nullptr, *value = nullptr;
                    lv2_atom_object_get (object, host.id (LV2_PATCH__property), &property, host.id (LV2_PATCH__value), &value, 0);
                    said.push_back ({ nameOf (property), numberIn (value) });
                }
                else if (object->body.otype == host.id (LV2_PATCH__Put))
                {
                    const LV2_Atom* body = nullptr;
                    lv2_atom_object_get (object, host.id (LV2_PATCH__body), &body, 0);
                    if (body != nullptr && lv2_atom_forge_is_object_type (&forge, body->type))
                        LV2_ATOM_OBJECT_FOREACH (reinterpret_cast<const LV2_Atom_Object*> (body), p)
                            said.push_back ({ host.shortName (host.urids.names.at (p->key)), numberIn (&p->value) });
                }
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
        std::vector<Message> queued;
        size_t position = 0;
        bool noSequenceSeen = false;
    };

    /** "" when, from `from` on, the output is the input delayed by `latency`
        samples, bit for bit; else where it first differs. */
    std::string differenceFromDelayed (const Stereo& in, const Stereo& out, size_t latency, size_t from)
    {
        for (size_t i = from; i < out.ch[0].size(); ++i)
            for (int c = 0; c < 2; ++c)
                if (out.ch[c][i] != in.ch[c][i - latency])
                    return "channel " + std::to_string (c) + " sample " + std::to_string (i) + ": " + std::to_string (out.ch[c][i])
                           + " for " + std::to_string (in.ch[c][i - latency]);
        return {};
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
        ASSERT_TRUE (host->controlIn) << "no atom input designated lv2:control that supports patch:Message";
        ASSERT_TRUE (host->controlOut) << "no atom output designated lv2:control";
        ASSERT_TRUE (host->latency) << "no output designated lv2:latency";
        ASSERT_TRUE (host->enabled) << "no input designated lv2:enabled";
    }

    static Host* host;
};

Host* Lv2Host::host = nullptr;

TEST_F (Lv2Host, DescribesEachParameterAsAWritableProperty)
{
    struct Expected
    {
        const char* id;
        double minimum, maximum, defaultValue;
    };
    const Expected params[] = {
        { "empuje", 0, 18, 0 },     { "techo", -12, 0, -0.1 }, { "entrada", -12, 12, 0 }, { "efecto", 0, 100, 30 },
        { "curva", -50, 50, 0 },    { "clip0", 0, 1, 0 },      { "salida", -12, 12, 0 },  { "calidad", 0, 4, 2 },
        { "delta", 0, 1, 0 },       { "bypass", 0, 1, 0 },     { "liberacion", 1, 1000, 60 }, { "auto", 0, 1, 0 },
        { "enlace", 0, 100, 100 },
    };

    EXPECT_EQ (host->defaults.size(), std::size (params));
    for (const auto& p : params)
    {
        SCOPED_TRACE (p.id);
        ASSERT_EQ (host->defaults.count (p.id), 1u) << "not patch:writable";
        EXPECT_NEAR (host->ranges[p.id].first, p.minimum, 1.0e-7);
        EXPECT_NEAR (host->ranges[p.id].second, p.maximum, 1.0e-7);
        EXPECT_NEAR (host->defaults[p.id], p.defaultValue, 1.0e-7); // -0.0999994 for techo is a float printed short
    }
}

TEST_F (Lv2Host, BypassGivesTheDelayedInput)
{
    struct Case
    {
        const char* what;
        bool bypassBySet, bypassFromState;
        float enabled, empuje;
        bool delayedInput;
    };
    const Case cases[] = {
        { "bypass set in the first block", true, false, 1.0f, 0.0f, true },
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
        if (c.empuje != 0.0f)
            plug.set ("empuje", c.empuje);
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

TEST_F (Lv2Host, AnswersPatchGetWithEveryValue)
{
    const auto input = loudNoise (16);
    Instance first (*host, input);
    ASSERT_NE (first.raw(), nullptr);
    first.set ("empuje", 9.0f);
    first.set ("techo", -1.0f);
    first.run (8);
    const auto state = host->save (first.raw());
    ASSERT_NE (state, nullptr);

    Instance second (*host, input);
    ASSERT_NE (second.raw(), nullptr);
    host->restore (state, second.raw());
    second.run();

    auto expected = host->defaults;
    expected["empuje"] = 9.0;
    expected["techo"] = -1.0;

    // Without patch:property: every writable property, in this block (or the next).
    second.get();
    const auto answer = second.run (2);
    for (const auto& [id, value] : expected)
    {
        const auto told = lastValueOf (answer, id);
        EXPECT_NEAR (told.value_or (NAN), value, 1.0e-4) << id << (told ? "" : " missing from the answer:" + listOf (answer));
    }
    for (const auto& a : answer)
        EXPECT_EQ (expected.count (a.property), 1u) << a.property << " is not a writable property";

    // With patch:property: that one.
    for (const char* id : { "calidad", "techo", "bypass" })
    {
        second.get (id);
        const auto one = second.run (2);
        const auto told = lastValueOf (one, id);
        EXPECT_NEAR (told.value_or (NAN), expected[id], 1.0e-4) << id << (told ? "" : " missing from the answer:" + listOf (one));
    }
}

TEST_F (Lv2Host, AnnouncesChangesOnceAndOtherwiseStaysQuiet)
{
    const auto input = loudNoise (94);
    Instance plug (*host, input);
    ASSERT_NE (plug.raw(), nullptr);
    plug.run (8); // whatever it says on starting

    const auto unasked = plug.run (quietBlocks);
    EXPECT_TRUE (unasked.empty()) << "sent with nothing from the host:" << listOf (unasked);

    // A change from the host: echoed once at most, then quiet.
    plug.set ("efecto", 60.0f);
    const auto echo = plug.run (quietBlocks);
    EXPECT_LE (echo.size(), 1u) << listOf (echo);
    EXPECT_EQ (countOf (echo, "efecto"), (long) echo.size()) << listOf (echo);
    EXPECT_NEAR (lastValueOf (echo, "efecto").value_or (60.0f), 60.0f, 1.0e-4f);

    // A state that differs from the running one in empuje only.
    Instance other (*host, input);
    ASSERT_NE (other.raw(), nullptr);
    other.set ("efecto", 60.0f);
    other.set ("empuje", 9.0f);
    other.run (8);
    const auto state = host->save (other.raw());
    ASSERT_NE (state, nullptr);
    host->restore (state, plug.raw());

    const auto restored = plug.run (4);
    EXPECT_EQ (countOf (restored, "empuje"), 1) << listOf (restored);
    EXPECT_NEAR (lastValueOf (restored, "empuje").value_or (NAN), 9.0f, 1.0e-4f);
    for (const auto& [id, value] : host->defaults)
        EXPECT_LE (countOf (restored, id), 1) << id << " announced more than once:" << listOf (restored);

    const auto after = plug.run (quietBlocks);
    EXPECT_TRUE (after.empty()) << "sent after the restore was announced:" << listOf (after);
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
        float calidad;        // set with the first parameters; < 0: from the restored state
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

                if (c.calidad < 0.0f)
                {
                    host->restore (restoredX1, plug.raw());
                }
                else
                {
                    plug.set ("calidad", c.calidad);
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
        std::vector<Announced> said;
        for (size_t r = 0; plug.output.ch[0].size() < length && ! ::testing::Test::HasFatalFailure(); ++r)
            plug.runOf ((uint32_t) std::min<size_t> (runs[r % runs.size()], length - plug.output.ch[0].size()), said);
        out = Render { plug.output, plug.allocationsInRun };
        return out;
    };

    Host referenceHost;
    ASSERT_NE (referenceHost.plugin, nullptr);
    const auto reference = render (referenceHost, { blockSize });
    ASSERT_TRUE (reference) << "not instantiated with the maximum as an atom:Int of 4 bytes";

    auto peakOf = [] (const std::vector<float>& v)
    {
        return std::abs (*std::max_element (v.begin(), v.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    };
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
