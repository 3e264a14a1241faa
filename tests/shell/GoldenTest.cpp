#include <gtest/gtest.h>

#include "tests/shell/GoldenCases.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <fstream>
#include <iomanip>
#include <sstream>

// Guards refactors: the chain's output for fixed material and settings, kept in
// tests/engine/golden/. Set PELK_UPDATE_GOLDEN=1 to write the files anew after
// a change that is meant to change the sound.

namespace
{
    using golden::GoldenCase;

    std::vector<double> render (const GoldenCase& c)
    {
        PelkAudioProcessor p;
        rig::setLayout (p, c.channels);
        for (const auto& [id, v] : c.settings)
            rig::setParam (p, id, v);
        p.prepareToPlay (c.rate, 256);

        const int n = (int) c.rate; // one second
        auto l = testsignals::sine (n, c.rate, 110.0, 0.6);
        auto r = testsignals::sine (n, c.rate, 164.8, 0.5);
        const auto noise = testsignals::uniformNoise (n, 0.3, 99);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            l[i] += noise[i];
            r[i] -= 0.5 * noise[i];
        }

        const auto out = rig::run (p, rig::Stereo (l, r), 256, c.channels);

        // Every 97th sample of each channel processed.
        std::vector<double> picks;
        for (size_t i = 0; i < out.size(); i += 97)
        {
            picks.push_back (out.left[i]);
            if (c.channels == 2)
                picks.push_back (out.right[i]);
        }
        return picks;
    }

    juce::File goldenFile (const char* name)
    {
        return juce::File (PELK_SOURCE_DIR).getChildFile ("tests/engine/golden").getChildFile (juce::String (name) + ".txt");
    }
}

TEST (Golden, ChainOutputMatchesTheStoredValues)
{
    const auto cases = golden::cases();

    const bool update = std::getenv ("PELK_UPDATE_GOLDEN") != nullptr;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto values = render (c);
        const auto file = goldenFile (c.name);

        if (update)
        {
            std::ostringstream text;
            text << std::setprecision (17);
            for (double v : values)
                text << v << "\n";
            ASSERT_TRUE (file.replaceWithText (text.str()));
            continue;
        }

        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        std::istringstream text (file.loadFileAsString().toStdString());
        std::vector<double> stored;
        for (double v; text >> v;)
            stored.push_back (v);

        ASSERT_EQ (stored.size(), values.size());

        // Tight, but not bit-exact: the C library's tanh may differ in the last place.
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR (values[i], stored[i], 1.0e-9) << "value " << i;
    }
}
