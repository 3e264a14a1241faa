#include "engine/ShaperSection.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The own half-band stages against the framework's oversampler, which stays in the
// code as the reference: same latency and the same output to 1e-12 at every
// quality and rate, whatever the block sizes.

namespace
{
    constexpr int blockSize = 512;

    /** 10 s: noise, then a full-scale sine, then a full-scale square (the square
        toggles every 37 samples, so its edges land everywhere in the blocks). */
    std::vector<double> material (double rate, uint64_t seed)
    {
        const int n = (int) (10.0 * rate);
        auto x = testsignals::uniformNoise (n, 1.0, seed);

        for (int i = n * 4 / 10; i < n * 7 / 10; ++i)
            x[(size_t) i] = std::sin (2.0 * testsignals::pi * 997.0 * i / rate + (double) seed);

        for (int i = n * 7 / 10; i < n; ++i)
            x[(size_t) i] = (i / 37) % 2 == 0 ? 1.0 : -1.0;

        return x;
    }

    using Channels = std::vector<std::vector<double>>;

    /** Runs a section over the channels in blocks of blockSize, or of random sizes
        from 1 to blockSize. */
    Channels run (ShaperSection& section, Channels audio, bool randomBlocks)
    {
        ShaperSettings settings;
        settings.pushDb = 9.0;
        settings.effect = 1.0;
        settings.curve = 20.0;
        settings.clip = true;
        section.shaper.apply (settings);

        testsignals::Random sizes (7);
        const int n = (int) audio[0].size();
        double* pointers[2] = {};

        for (int start = 0; start < n;)
        {
            const int len = std::min (n - start, randomBlocks ? sizes.between (1, blockSize) : blockSize);

            for (size_t ch = 0; ch < audio.size(); ++ch)
                pointers[ch] = audio[ch].data() + start;

            section.process (juce::dsp::AudioBlock<double> (pointers, audio.size(), (size_t) len));
            start += len;
        }

        return audio;
    }

    double largestDifference (const Channels& a, const Channels& b)
    {
        double worst = 0.0;

        for (size_t ch = 0; ch < a.size(); ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));

        return worst;
    }
}

TEST (SectionEquivalence, OwnStagesMatchTheFrameworkAtEveryQualityAndRate)
{
    struct Layout
    {
        int channels;
        bool randomBlocks;
    };

    // Every quality and rate in mono with fixed blocks and in stereo with random
    // blocks; at 48 kHz also the other two pairings.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        std::vector<Layout> layouts { { 1, false }, { 2, true } };

        if (rate == 48000.0)
            layouts.insert (layouts.end(), { { 1, true }, { 2, false } });

        for (const auto& layout : layouts)
        {
            Channels input;
            for (int ch = 0; ch < layout.channels; ++ch)
                input.push_back (material (rate, (uint64_t) ch + 3));

            for (int quality = 1; quality <= 4; ++quality)
            {
                SCOPED_TRACE (testing::Message() << "x" << (1 << quality) << " at " << rate << " Hz, "
                                                 << layout.channels << " channel(s), "
                                                 << (layout.randomBlocks ? "random" : "fixed") << " blocks");

                auto reference = buildSection (quality, rate, blockSize, SectionPath::framework);
                ASSERT_NE (reference->oversampler, nullptr);
                const auto expected = run (*reference, input, false);

                for (auto path : { SectionPath::automatic, SectionPath::baseline })
                {
                    auto own = buildSection (quality, rate, blockSize, path);
                    ASSERT_NE (own->stages, nullptr);
                    EXPECT_EQ (own->latency, reference->latency);
                    EXPECT_EQ (own->alignment[0].getDelay(), reference->alignment[0].getDelay());

                    const auto actual = run (*own, input, layout.randomBlocks);
                    EXPECT_LT (largestDifference (actual, expected), 1.0e-12) << own->kernels->name;
                }
            }
        }
    }
}

TEST (SectionEquivalence, ResetClearsTheOwnStagesHistory)
{
    auto section = buildSection (3, 48000.0, blockSize);
    Channels input { material (48000.0, 5) };
    input[0].resize (4096);

    const auto first = run (*section, input, false);
    section->reset();
    section->shaper.reseed();
    const auto second = run (*section, input, false);

    EXPECT_EQ (largestDifference (first, second), 0.0);
}
