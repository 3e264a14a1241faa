// Loads the built bundles through the framework's plug-in hosting, the way a
// host finds, lists and runs them. Nothing of the plug-in's own code is linked.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <optional>
#include <random>

namespace
{
    struct ParamFacts
    {
        const char* name;
        const char* textAtMin;
        const char* textAtMax;
        float defaultNormalised;
    };

    // Host order, names, the ends of each range as the plug-in prints them, and
    // the defaults seen by the host (normalised).
    const ParamFacts expectedParams[] = {
        { "Empuje", "0.0", "18.0", 0.0f },
        { "Techo", "-12.0", "0.0", 11.9f / 12.0f },
        { "Entrada", "-12.0", "12.0", 0.5f },
        { "Efecto", "0", "100", 0.3f },
        { "Curva", "-50", "50", 0.5f },
        { "Clip 0 dB", "Off", "On", 0.0f },
        { "Salida", "-12.0", "12.0", 0.5f },
        { "Calidad", "x1", "x16", 0.5f },
        { "Delta", "Off", "On", 0.0f },
        { "Bypass", "Off", "On", 0.0f },
        { "Liberaci\xc3\xb3n", "1", "1000", 0.5002775f }, // (59 / 999)^0.2448
        { "Auto", "Off", "On", 0.0f },
        { "Enlace", "0", "100", 1.0f },
    };

    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& desc)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (desc, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    juce::OwnedArray<juce::PluginDescription> findVst3()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, PELK_VST3_BUNDLE);
        return types;
    }

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    /** Host-side bypass: after the plug-in's 10 ms crossfade, what comes out is
        what went in, delayed by the latency the plug-in reported, bit for bit. */
    template <typename Sample>
    void expectBypassIsTheDelayedInput (juce::AudioPluginInstance& plugin, int channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        ASSERT_TRUE (plugin.setBusesLayout (layout));

        constexpr bool isDouble = std::is_same_v<Sample, double>;
        plugin.setProcessingPrecision (isDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        plugin.prepareToPlay (48000.0, 512);

        // The plug-in reports its latency once prepared; the wrapper tells the
        // host through a restart request that arrives on the message thread.
        for (int i = 0; i < 100 && plugin.getLatencySamples() == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        auto* bypass = plugin.getBypassParameter();
        ASSERT_NE (bypass, nullptr);

        bypass->setValueNotifyingHost (1.0f);

        constexpr int blocks = 16, n = 512;
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        juce::AudioBuffer<Sample> input (channels, blocks * n), output (channels, blocks * n);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blocks * n; ++i)
                input.setSample (ch, i, (Sample) dist (rng));

        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<Sample> buffer (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, input, ch, b * n, n);

            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, b * n, buffer, ch, 0, n);
        }

        const int latency = plugin.getLatencySamples();
        EXPECT_GT (latency, 0);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = juce::jmax (latency, 600); i < blocks * n; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "channel " << ch << " sample " << i;

        bypass->setValueNotifyingHost (0.0f);
        plugin.releaseResources();
    }
}

TEST (HostedVst3, ListsExactlyOnePelkEffectUnderItsIdentity)
{
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "PELK");
    EXPECT_EQ (d.manufacturerName, "Brosvendaker");
    // A limiter files under dynamics, as the other limiters do.
    EXPECT_EQ (d.category, "Fx|Dynamics");
    EXPECT_EQ (d.version, PELK_VERSION);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (HostedVst3, PublishesEveryParameterInOrder)
{
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format, *types[0]);
    ASSERT_NE (plugin, nullptr);

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expectedParams));

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expectedParams[i].name);
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), juce::String::fromUTF8 (expectedParams[i].name));
        EXPECT_NEAR (p->getDefaultValue(), expectedParams[i].defaultNormalised, 1.0e-6f);
        EXPECT_EQ (p->getText (0.0f, 100), expectedParams[i].textAtMin);
        EXPECT_EQ (p->getText (1.0f, 100), expectedParams[i].textAtMax);
        EXPECT_TRUE (p->isAutomatable());
    }

    // One program: the VST3 wrapper publishes a program list only for more than
    // one, so a host sees no list (and no program-change parameter, as the
    // count of parameters shows).
    EXPECT_LE (plugin->getNumPrograms(), 1);

    // A program the host does list has a name: Steinberg's validator fails a
    // program list whose program has none.
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_EQ (plugin->getProgramName (i), "PELK");
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST (HostedVst3, AcceptsOnlyMatchedMonoOrStereo)
{
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format, *types[0]);
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedVst3, BypassGivesTheLatencyAlignedInputInBothPrecisions)
{
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format, *types[0]);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->supportsDoublePrecisionProcessing());

    // The host's bypass switch is the plug-in's own Bypass parameter.
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");

    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        expectBypassIsTheDelayedInput<float> (*plugin, channels);
        expectBypassIsTheDelayedInput<double> (*plugin, channels);
    }

    // x4 at 48 kHz: the oversampler's latency plus the limiter's 611 samples.
    EXPECT_GT (plugin->getLatencySamples(), 611);
}

TEST (HostedLv2, FoundUnderItsUriWithAudioAndControlPorts)
{
    juce::LV2PluginFormat format;
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (PELK_LV2_DIR), true, false);
    ASSERT_TRUE (found.contains (PELK_LV2_URI)) << found.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, PELK_LV2_URI);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "PELK");
    EXPECT_EQ (types[0]->numInputChannels, 2);
    EXPECT_EQ (types[0]->numOutputChannels, 2);

    auto plugin = instantiate (format, *types[0]);
    ASSERT_NE (plugin, nullptr);

    // The LV2 host makes a parameter of every input control port: first the
    // host's enable port (which it names Bypass), then PELK's, once each (a
    // port, no property besides), in their order.
    juce::StringArray names, expectedNames { "Bypass" };
    for (auto* p : plugin->getParameters())
        names.add (p->getName (100));

    for (const auto& e : expectedParams)
        expectedNames.add (juce::String::fromUTF8 (e.name));

    EXPECT_EQ (names.joinIntoString (","), expectedNames.joinIntoString (","));

    // Runs: pushed noise comes out changed, finite and under full scale, and the
    // latency port reports the chain's delay.
    plugin->prepareToPlay (48000.0, 512);
    auto* push = findByName (*plugin, "Empuje");
    ASSERT_NE (push, nullptr);
    push->setValueNotifyingHost (1.0f);

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::MidiBuffer midi;
    float changed = 0.0f, largest = 0.0f;

    for (int b = 0; b < 32; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, dist (rng));

        const auto in = buffer;
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                changed = std::max (changed, std::abs (buffer.getSample (ch, i) - in.getSample (ch, i)));
                largest = std::max (largest, std::abs (buffer.getSample (ch, i)));
            }
        }
    }

    EXPECT_GT (changed, 0.1f);
    EXPECT_LT (largest, 1.0f);
    EXPECT_GT (plugin->getLatencySamples(), 611);
}

// Host state round trip ------------------------------------------------------
namespace
{
    // The host keeps the plug-in's own state blob (the framework's XML wrapper,
    // then the VST3 wrapper's private data) base64-encoded in its "IComponent"
    // element. These reach into it the way a project file would be edited.
    struct PluginBlob
    {
        std::unique_ptr<juce::XmlElement> hostState, pluginState;
        juce::MemoryBlock trailer;
    };

    PluginBlob openHostState (const juce::MemoryBlock& hostState)
    {
        PluginBlob b;
        b.hostState = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (b.hostState == nullptr)
            return b;

        if (auto* component = b.hostState->getChildByName ("IComponent"))
        {
            juce::MemoryBlock data;

            if (data.fromBase64Encoding (component->getAllSubText()) && data.getSize() > 9)
            {
                b.pluginState = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
                const auto blobSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data.getData(), 4));

                if (blobSize <= data.getSize())
                    b.trailer.append (juce::addBytesToPointer (data.getData(), blobSize), data.getSize() - blobSize);
            }
        }

        return b;
    }

    juce::MemoryBlock closeHostState (const PluginBlob& b)
    {
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (*b.pluginState, data);
        data.append (b.trailer.getData(), b.trailer.getSize());

        auto* component = b.hostState->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (data.toBase64Encoding());

        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (*b.hostState, hostState);
        return hostState;
    }
}

TEST (HostedVst3, HostStateRestoresEveryParameterAndThePresetNameInAFreshInstance)
{
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);
    juce::VST3PluginFormat format;

    // Every parameter away from its default, on a legal step.
    const float targets[] = { 0.5f, 0.75f, 0.25f, 0.64f, 0.33f, 1.0f, 0.6f, 0.75f, 1.0f, 1.0f,
                              0.7116984f /* 250 ms */, 1.0f, 0.4f };
    constexpr int count = (int) std::size (targets);
    const auto presetName = juce::String::fromUTF8 ("Proyecto \xc3\xb1 <1>");

    juce::MemoryBlock saved;
    {
        auto first = instantiate (format, *types[0]);
        ASSERT_NE (first, nullptr);
        ASSERT_EQ (first->getParameters().size(), count);

        for (int i = 0; i < count; ++i)
            first->getParameters()[i]->setValueNotifyingHost (targets[i]);

        first->getStateInformation (saved);
    }

    // Give the saved state a preset name, as a project saved after loading a preset would have.
    auto blob = openHostState (saved);
    ASSERT_NE (blob.pluginState, nullptr) << "no plug-in state in the host's saved state";
    EXPECT_EQ (blob.pluginState->getTagName(), "PELK");
    EXPECT_EQ (blob.pluginState->getNumChildElements(), count);
    blob.pluginState->setAttribute ("presetName", presetName);
    saved = closeHostState (blob);

    // The project is loaded into a fresh instance, saved again and loaded into another.
    for (int generation = 0; generation < 2; ++generation)
    {
        SCOPED_TRACE (generation);
        auto fresh = instantiate (format, *types[0]);
        ASSERT_NE (fresh, nullptr);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());

        const auto& params = fresh->getParameters();
        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), targets[i], 1.0e-5f) << expectedParams[i].name;

        saved.reset();
        fresh->getStateInformation (saved);
        const auto again = openHostState (saved);
        ASSERT_NE (again.pluginState, nullptr);
        EXPECT_EQ (again.pluginState->getStringAttribute ("presetName"), presetName);
        EXPECT_EQ (again.pluginState->getIntAttribute ("stateVersion"), 1);
    }
}

TEST (HostedVst3, ARestoredQualityIsInEffectFromTheFirstSample)
{
    // A project at x1 (not the default) loaded before the host prepares the plug-in
    // or after it: the host learns the latency before it plays, and an impulse in
    // the first block comes out exactly that late, with nothing pumped in between.
    auto types = findVst3();
    ASSERT_EQ (types.size(), 1);
    juce::VST3PluginFormat format;

    // The wrapper passes a latency change on through the message thread.
    const auto settledLatency = [] (juce::AudioPluginInstance& plugin, int unlike)
    {
        for (int i = 0; i < 100 && (plugin.getLatencySamples() == 0 || plugin.getLatencySamples() == unlike); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return plugin.getLatencySamples();
    };

    juce::MemoryBlock saved;
    int defaultLatency = 0;
    {
        auto first = instantiate (format, *types[0]);
        ASSERT_NE (first, nullptr);
        first->prepareToPlay (48000.0, 512);
        defaultLatency = settledLatency (*first, 0);
        auto* quality = findByName (*first, "Calidad");
        ASSERT_NE (quality, nullptr);
        quality->setValueNotifyingHost (0.0f); // x1
        first->getStateInformation (saved);
    }

    std::optional<int> firstLatency;

    for (const bool beforePrepare : { true, false })
    {
        SCOPED_TRACE (beforePrepare ? "restored before prepareToPlay" : "restored after prepareToPlay");
        auto plugin = instantiate (format, *types[0]);
        ASSERT_NE (plugin, nullptr);
        const auto prepare = [&] { plugin->prepareToPlay (48000.0, 512); };

        if (! beforePrepare)
            prepare();

        plugin->setStateInformation (saved.getData(), (int) saved.getSize());

        if (beforePrepare)
            prepare();

        const int latency = settledLatency (*plugin, defaultLatency);
        EXPECT_GT (latency, 0);
        EXPECT_NE (latency, defaultLatency);
        firstLatency = firstLatency.value_or (latency);
        EXPECT_EQ (latency, *firstLatency);

        constexpr int n = 512, blocks = 4, impulseAt = 100;
        juce::AudioBuffer<float> output (2, blocks * n);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            if (b == 0)
                buffer.setSample (0, impulseAt, 0.5f);
            plugin->processBlock (buffer, midi);
            output.copyFrom (0, b * n, buffer, 0, 0, n);
        }

        const auto* left = output.getReadPointer (0);
        const auto peak = std::max_element (left, left + blocks * n, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - left;
        EXPECT_EQ (peak - impulseAt, latency);
        plugin->releaseResources();
    }
}

// LeakSanitizer (address-sanitizer builds): the framework's bundled lilv keeps
// its plug-in class list and path option when bundles are loaded a second time.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_plugin_class_new\n"
           "leak:lilv_world_set_option\n"
           "leak:lilv_world_load_plugin_classes\n";
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
