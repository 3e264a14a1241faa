/*
 * Runs aax::registerPlugin against a fake host that writes the calls it receives into a log, then
 * compares that log and the collected components with what is expected. The collection and the
 * descriptor it hands out write to the same log, so the order of calls across both objects is
 * checked as well. A test steers the host through plain fields: it can withhold the descriptor,
 * narrow the supported stem formats or make addEffect return an error. Each test builds its own
 * collection, so no entries carry over from one to another.
 */
#include <gtest/gtest.h>

#include "host/AaxRegistration.h"

#include <string>
#include <vector>

namespace
{
    // Records every call in order, as a host's collection would receive them.
    struct RecordingDescriptor : aax::EffectDescriptor
    {
        // Refers to the log of the collection that owns this descriptor, so that collection has to
        // outlive it.
        std::vector<std::string>& log;
        // Copies, so the tests can look at the fields after registerPlugin has returned.
        std::vector<aax::ComponentProperties> components;
        explicit RecordingDescriptor (std::vector<std::string>& l) : log (l) {}

        void addName (const juce::String& n) override { log.push_back ("name " + n.toStdString()); }
        void addCategory (uint32_t c) override { log.push_back ("category " + std::to_string (c)); }
        void addMidiNode (const juce::String& n, bool) override { log.push_back ("midi " + n.toStdString()); }
        void addMeter (int i) override { log.push_back ("meter " + std::to_string (i)); }
        void addComponent (const aax::ComponentProperties& c) override
        {
            log.push_back ("component");
            components.push_back (c);
        }
    };

    struct RecordingCollection : aax::Collection
    {
        std::vector<std::string> log;
        RecordingDescriptor descriptor { log };
        bool giveDescriptor = true;
        // Wider than what PELK offers: with all six supported, the first test still expects two
        // components, so the list is limited by the plug-in's own layouts too.
        std::vector<aax::StemFormat> supported { aax::StemFormat::mono, aax::StemFormat::stereo, aax::StemFormat::lcr,
                                                 aax::StemFormat::quad, aax::StemFormat::surround51, aax::StemFormat::surround71 };
        int32_t addEffectResult = aax::noError;

        aax::EffectDescriptor* newDescriptor() override
        {
            log.push_back ("newDescriptor");
            return giveDescriptor ? &descriptor : nullptr;
        }

        bool hostSupports (aax::StemFormat f) const override
        {
            return std::find (supported.begin(), supported.end(), f) != supported.end();
        }

        int32_t addEffect (aax::EffectDescriptor& d, const juce::String& id) override
        {
            // The effect must be added with the very descriptor that newDescriptor gave out. The
            // call is logged before the result is returned, so a refused effect leaves its entry
            // too.
            EXPECT_EQ (&d, &descriptor);
            log.push_back ("addEffect " + id.toStdString());
            return addEffectResult;
        }

        void setManufacturerName (const juce::String& n) override { log.push_back ("manufacturer " + n.toStdString()); }
        void addPackageName (const juce::String& n) override { log.push_back ("package " + n.toStdString()); }
        void setPackageVersion (uint32_t v) override { log.push_back ("version " + std::to_string (v)); }
    };

    constexpr uint32_t fourCC (const char (&s)[5])
    {
        // The first letter lands in the top byte: "Pelk" gives 0x50656c6b. The array size of 5
        // accepts only four letters and their terminator.
        return ((uint32_t) s[0] << 24) | ((uint32_t) s[1] << 16) | ((uint32_t) s[2] << 8) | (uint32_t) s[3];
    }
}

TEST (AaxRegistration, DescribesOneEffectWithMonoAndStereoComponentsInOrder)
{
    RecordingCollection host;
    ASSERT_EQ (aax::registerPlugin (host, createPluginFilter), aax::noError);

    const std::vector<std::string> expected {
        "newDescriptor",
        "name PELK",
        "category 0",
        "component",
        "component",
        "addEffect com.brosvendaker.pelk",
        "manufacturer Brosvendaker",
        "package PELK",
        "package PELK",
        "version 65793",
    };
    // The whole list is compared, so a missing, extra or reordered call fails, not just a wrong
    // text.
    EXPECT_EQ (host.log, expected);

    // Stops the test here on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ (host.descriptor.components.size(), 2u);
    const auto& mono = host.descriptor.components[0];
    const auto& stereo = host.descriptor.components[1];
    EXPECT_EQ (mono.input, aax::StemFormat::mono);
    EXPECT_EQ (mono.output, aax::StemFormat::mono);
    EXPECT_EQ (stereo.input, aax::StemFormat::stereo);
    EXPECT_EQ (stereo.output, aax::StemFormat::stereo);

    for (const auto& c : host.descriptor.components)
    {
        EXPECT_EQ (c.manufacturerId, fourCC ("Bvdk"));
        EXPECT_EQ (c.productId, fourCC ("Pelk"));
    }

    // The framework's default rule: a base code per kind plus one byte per bus
    // for the position of its layout in the framework's table (mono 1, stereo 2).
    EXPECT_EQ (mono.nativeId, (int32_t) (fourCC ("jcaa") + 0x0101));
    EXPECT_EQ (mono.audioSuiteId, (int32_t) (fourCC ("jyaa") + 0x0101));
    // Stereo in and out adds 2 to each of the two lowest bytes: "jcaa" becomes "jccc", where mono
    // gave "jcbb".
    EXPECT_EQ (stereo.nativeId, (int32_t) (fourCC ("jcaa") + 0x0202));
    EXPECT_EQ (stereo.audioSuiteId, (int32_t) (fourCC ("jyaa") + 0x0202));
}

TEST (AaxRegistration, OffersOnlyConfigurationsTheHostSupports)
{
    RecordingCollection host;
    // Mono is left out and surround 5.1 is allowed, so only stereo is both offered by PELK and
    // supported here.
    host.supported = { aax::StemFormat::stereo, aax::StemFormat::surround51 };
    ASSERT_EQ (aax::registerPlugin (host, createPluginFilter), aax::noError);
    ASSERT_EQ (host.descriptor.components.size(), 1u);
    EXPECT_EQ (host.descriptor.components[0].input, aax::StemFormat::stereo);
}

TEST (AaxRegistration, FailsWithNullObjectWhenTheHostGivesNoDescriptor)
{
    RecordingCollection host;
    host.giveDescriptor = false;
    EXPECT_EQ (aax::registerPlugin (host, createPluginFilter), aax::errNullObject);
    EXPECT_EQ (host.log, (std::vector<std::string> { "newDescriptor" }));
}

TEST (AaxRegistration, AHostErrorFromAddEffectIsPassedOnAndStopsRegistration)
{
    RecordingCollection host;
    host.addEffectResult = -20001;
    EXPECT_EQ (aax::registerPlugin (host, createPluginFilter), -20001);
    // On success four more entries follow this one: the manufacturer, two package names and the
    // version.
    EXPECT_EQ (host.log.back(), "addEffect com.brosvendaker.pelk");
}
