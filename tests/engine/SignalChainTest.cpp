/*
 * Runs whole host blocks through a SignalChain and checks its latency announcement, its bypass and
 * its level match. BareChain fills the atomics, builds the chain on them and prepares it for
 * stereo; run() then feeds both channels the same signal and returns the left one. Tests that
 * compare outputs build a fresh BareChain for each run, so no state carries over from one to the
 * next.
 */
#include <gtest/gtest.h>

#include "engine/SignalChain.h"
#include "tests/support/Signals.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// The chain with no processor: its parameters are atomics of the test's own, and
// what only a host knows of a block comes with the block.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    using Settings = std::vector<std::pair<ParamIDs::Index, float>>;

    struct BareChain
    {
        // The chain is handed pointers to these atomics. It is declared last, so it is destroyed
        // before them.
        std::array<std::atomic<float>, ParamIDs::count> values {};
        AnalysisFeeds feeds;
        std::unique_ptr<SignalChain> chain;

        explicit BareChain (const Settings& settings)
        {
            ChainParameters parameters;

            for (int i = 0; i < ParamIDs::count; ++i)
            {
                const float held = ParameterTable::heldDefault (ParamIDs::info ((ParamIDs::Index) i));
                values[(size_t) i] = held;
                parameters.values[(size_t) i] = &values[(size_t) i];
                parameters.defaults[(size_t) i] = held;
            }

            // Overrides go in before the chain is built and prepared, so the first prepare() can
            // already see them. The defaults array keeps the held default even for an overridden
            // parameter.
            for (const auto& [index, value] : settings)
                values[(size_t) index] = value;

            chain = std::make_unique<SignalChain> (parameters, feeds);
            chain->prepare (rate, block, 2);
        }

        /** The left output of `in` on both channels, as one host block of any length. */
        std::vector<double> run (const std::vector<double>& in, SignalChain::BlockContext context)
        {
            // The block may be far longer than the 256 samples prepared, such as 12000 in the
            // bypass test.
            juce::AudioBuffer<double> buffer (2, (int) in.size());

            for (int ch = 0; ch < 2; ++ch)
                std::copy (in.begin(), in.end(), buffer.getWritePointer (ch));

            chain->process (buffer, context);
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + in.size() };
        }
    };

    std::vector<double> loudNoise (int n)
    {
        return testsignals::uniformNoise (n, 0.7, 5);
    }
}

TEST (SignalChain, AnnouncesItsLatencyWithTheFirstChunk)
{
    BareChain c ({ { ParamIDs::iCalidad, 3.0f }, { ParamIDs::iEmpuje, 6.0f } });
    const int starting = c.chain->getStartingLatency();
    EXPECT_TRUE (c.chain->isWaitingForAudio());
    EXPECT_FALSE (c.chain->takeLatencyAnnouncement()) << "prepare() leaves telling the host to its caller";

    c.run (loudNoise (1000), {});

    EXPECT_FALSE (c.chain->isWaitingForAudio());
    EXPECT_TRUE (c.chain->takeLatencyAnnouncement());
    EXPECT_EQ (c.chain->getAnnouncedLatency(), starting);
    EXPECT_EQ (c.chain->getChainLatency(), starting);
    // Taking an announcement consumes it, so a second take without new audio finds nothing.
    EXPECT_FALSE (c.chain->takeLatencyAnnouncement());
}

TEST (SignalChain, AHostBypassedBlockIsTheInputDelayedBitForBit)
{
    struct Case
    {
        const char* name;
        Settings settings;
        SignalChain::BlockContext context;
    };

    // The context's first flag is the host's bypass, the second marks offline rendering. The last
    // case leaves the context at its default and bypasses through the parameter alone. All push by
    // 12 dB, so a block that was still processed would not match the input.
    const Case cases[] = {
        { "the host's bypass", { { ParamIDs::iEmpuje, 12.0f }, { ParamIDs::iCalidad, 2.0f } }, { true, false } },
        { "the host's bypass, offline", { { ParamIDs::iEmpuje, 12.0f } }, { true, true } },
        { "the bypass parameter", { { ParamIDs::iEmpuje, 12.0f }, { ParamIDs::iBypass, 1.0f } }, {} },
    };

    const auto in = loudNoise (12000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BareChain chain (c.settings);
        const auto out = chain.run (in, c.context);
        const int latency = chain.chain->getChainLatency();
        // Without a real delay the comparison below would not test the shift. With a latency of
        // 100, for example, out[0] to out[99] must be zero and out[100] must equal in[0] exactly.
        ASSERT_GT (latency, 0);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < (size_t) latency ? 0.0 : in[i - (size_t) latency]) << "sample " << i;
    }
}

TEST (SignalChain, AnOfflineBlockNeverHearsTheLevelMatch)
{
    // Quiet material that 12 dB of push makes louder.
    const Settings loud { { ParamIDs::iEmpuje, 12.0f } };
    auto in = testsignals::sine ((int) rate * 5, rate, 110.0, 0.1);
    const auto hiss = testsignals::uniformNoise ((int) in.size(), 0.02, 3);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] += hiss[i];

    // The reference never switches the match on. The offline chain does, and must still equal it
    // sample for sample.
    BareChain unmatched (loud);
    const auto reference = unmatched.run (in, {});

    BareChain offline (loud);
    offline.chain->setLevelMatch (true);
    EXPECT_EQ (offline.run (in, { false, true }), reference);
    EXPECT_EQ (offline.chain->getLevelMatchDb(), 0.0f);

    // The counterpart with the offline flag off: it shows that the match does act on this
    // material, so the equality above is not met merely because the match never works.
    BareChain live (loud);
    live.chain->setLevelMatch (true);
    EXPECT_NE (live.run (in, { false, false }), reference);
    EXPECT_LT (live.chain->getLevelMatchDb(), -1.0f) << "12 dB of push is matched down while the host plays";
}
