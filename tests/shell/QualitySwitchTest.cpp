#include <gtest/gtest.h>

#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include "engine/dsp/BandLimitFilter.h"

#include <memory>

using rig::Stereo;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    constexpr double level = 0.25;
    constexpr int fadeLength = 240; // 5 ms

    // The oversampling filters pass DC with a gain a few millionths off unity;
    // one step of the fade moves the level by 1/240 of it.
    constexpr double tolerance = 2.0e-4;

    int latencyFor (int quality)
    {
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", (float) quality);
        p.prepareToPlay (rate, block);
        return p.getLatencySamples();
    }

    /** A processor fed with a steady DC level: its output shows the switch fade's
        envelope directly (the push stage and curve are transparent without push). */
    struct SwitchRig
    {
        std::unique_ptr<PelkAudioProcessor> p = std::make_unique<PelkAudioProcessor>();
        std::vector<double> output;

        explicit SwitchRig (int quality)
        {
            rig::setParam (*p, "calidad", (float) quality);
            p->prepareToPlay (rate, block);
            play (48000, false); // settle
            output.clear();
        }

        /** Plays n samples; with service, the message thread runs between blocks. */
        void play (int n, bool service)
        {
            const Stereo in (std::vector<double> ((size_t) n, level), std::vector<double> ((size_t) n, level));
            const auto out = rig::run (*p, in, block, 2, [&] (size_t) {
                if (service)
                    p->updateHostLatency();
            });
            output.insert (output.end(), out.left.begin(), out.left.end());
        }

        struct Envelope
        {
            int fadeOutStart = -1, silenceStart = -1, silenceLength = 0, fadeInLength = 0, dips = 0;
        };

        Envelope envelope() const
        {
            Envelope e;
            const int n = (int) output.size();

            for (int i = 0; i < n; ++i)
            {
                if (std::abs (output[(size_t) i] - level) > tolerance && e.fadeOutStart < 0)
                    e.fadeOutStart = i;

                if (output[(size_t) i] == 0.0 && (i == 0 || output[(size_t) i - 1] != 0.0))
                {
                    ++e.dips;

                    if (e.silenceStart < 0)
                    {
                        e.silenceStart = i;
                        int j = i;
                        while (j < n && output[(size_t) j] == 0.0)
                            ++j;
                        e.silenceLength = j - i;
                        int k = j;
                        while (k < n && output[(size_t) k] < level - tolerance)
                            ++k;
                        e.fadeInLength = k - j;
                    }
                }
            }

            return e;
        }
    };
}

TEST (QualitySwitch, FadesOutStaysSilentWhileFillingAndFadesBackIn)
{
    SwitchRig r (2);
    const int newLatency = latencyFor (4);

    rig::setParam (*r.p, "calidad", 4.0f);
    r.play (48000, true);

    const auto e = r.envelope();
    ASSERT_GE (e.fadeOutStart, 0);
    EXPECT_NEAR (e.silenceStart - e.fadeOutStart, fadeLength, 2);

    // The rest of the swap's chunk is silent, then the new pipeline fills in silence.
    EXPECT_GE (e.silenceLength, newLatency);
    EXPECT_LE (e.silenceLength, newLatency + block);
    EXPECT_NEAR (e.fadeInLength, fadeLength, 2);
    EXPECT_EQ (e.dips, 1);

    EXPECT_EQ (r.p->getLatencySamples(), newLatency);
    EXPECT_EQ (r.p->getChainLatency(), newLatency);
}

TEST (QualitySwitch, RapidChangesInstallOnlyTheLastValue)
{
    SwitchRig r (2);

    for (float q : { 3.0f, 4.0f, 1.0f, 0.0f })
    {
        rig::setParam (*r.p, "calidad", q);
        r.play (block, false);
        r.p->updateHostLatency();
    }

    r.play (48000, true);
    EXPECT_EQ (r.envelope().dips, 1);
    EXPECT_EQ (r.p->getLatencySamples(), latencyFor (0));
    EXPECT_EQ (r.p->getChainLatency(), latencyFor (0));
}

TEST (QualitySwitch, PrepareDuringASwitchStartsAtTheQualityAskedFor)
{
    SwitchRig r (2);
    rig::setParam (*r.p, "calidad", 4.0f);
    r.play (fadeLength / 2, false); // half way down a fade to x16

    rig::setParam (*r.p, "calidad", 1.0f);
    r.p->prepareToPlay (rate, block);
    EXPECT_EQ (r.p->getLatencySamples(), latencyFor (1));

    // Built directly for x2: no fade, no swap afterwards.
    r.output.clear();
    r.play (48000, true);
    const auto e = r.envelope();
    EXPECT_EQ (e.dips, 1); // the fresh pipeline's own fill
    EXPECT_EQ (e.silenceStart, 0);
    // The limiter's delay line at least (the band limit ahead of it rings ahead of its delay).
    EXPECT_GE (e.silenceLength, latencyFor (0) - (BandLimitFilter::tapsFor (rate) - 1) / 2);
    EXPECT_LE (e.silenceLength, latencyFor (1));
    EXPECT_EQ (r.p->getLatencySamples(), latencyFor (1));
}

TEST (QualitySwitch, TheSwitchIsTimedByTheAudioAloneWhetherOrNotTheMessageThreadRuns)
{
    // A host that runs faster than real time without saying so lets the message
    // thread run at any time, or not at all: the switch falls on the same sample.
    const auto in = Stereo (testsignals::uniformNoise (48000, 0.5, 5), testsignals::uniformNoise (48000, 0.5, 6));

    auto render = [&] (int serviceEvery)
    {
        SwitchRig r (2);
        const int before = r.p->getLatencySamples();
        rig::setParam (*r.p, "calidad", 4.0f);
        int blocks = 0;
        const auto out = rig::run (*r.p, in, block, 2, [&] (size_t) {
            if (serviceEvery > 0 && ++blocks % serviceEvery == 0)
                r.p->updateHostLatency();
        });

        // The output is at the new latency at once; the host's figure follows when
        // the message thread gets to it.
        EXPECT_EQ (r.p->getChainLatency(), latencyFor (4));
        EXPECT_EQ (r.p->getLatencySamples(), serviceEvery > 0 ? latencyFor (4) : before) << serviceEvery;
        r.p->updateHostLatency();
        EXPECT_EQ (r.p->getLatencySamples(), latencyFor (4));
        return out.left;
    };

    const auto first = render (0);

    for (int serviceEvery : { 1, 3, 7 })
        EXPECT_TRUE (render (serviceEvery) == first) << serviceEvery;
}

TEST (QualitySwitch, DeltaToggleFadesThroughSilence)
{
    SwitchRig r (0);
    rig::setParam (*r.p, "delta", 1.0f);
    r.play (4800, false);

    // Out over 5 ms, switched at the bottom, back in over 5 ms: the delta of a
    // transparent chain is silence (up to the band limit's rounding), so the output
    // ends at 0.
    const auto e = r.envelope();
    EXPECT_NEAR (e.silenceStart - e.fadeOutStart, fadeLength, 2);
    EXPECT_NEAR (r.output.back(), 0.0, 1e-12);
}

TEST (QualitySwitch, TheDropoutIsTheSameAtEveryBlockSize)
{
    const int newLatency = latencyFor (4);

    for (int hostBlock : { 64, 512, 8192 })
    {
        SCOPED_TRACE (hostBlock);
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", 2.0f);
        p.prepareToPlay (rate, hostBlock);
        const int n = 3 * 8192;
        const Stereo settle (std::vector<double> ((size_t) n, level), std::vector<double> ((size_t) n, level));
        rig::run (p, settle, hostBlock);

        // The section is ready before the block in which the change is seen.
        rig::setParam (p, "calidad", 4.0f);
        rig::run (p, Stereo ((size_t) 1), 1);
        p.updateHostLatency();

        const auto out = rig::run (p, settle, hostBlock, 2, [&] (size_t) { p.updateHostLatency(); });

        int silent = 0, firstSilent = -1;

        for (size_t i = 0; i < out.size(); ++i)
        {
            if (out.left[i] == 0.0)
            {
                ++silent;
                firstSilent = firstSilent < 0 ? (int) i : firstSilent;
            }
        }

        // The hold, and the fade-in's first step from zero.
        EXPECT_EQ (silent, newLatency + 1);
        EXPECT_NEAR (firstSilent, fadeLength, 1);
        EXPECT_EQ (p.getChainLatency(), newLatency);
    }
}

TEST (QualitySwitch, AFullyBypassedSignalPassesThroughASwitch)
{
    PelkAudioProcessor p;
    rig::setParam (p, "calidad", 2.0f);
    rig::setParam (p, "bypass", 1.0f);
    p.prepareToPlay (rate, block);
    const int before = p.getChainLatency();

    const auto in = Stereo (testsignals::uniformNoise (48000, 0.5, 7), testsignals::uniformNoise (48000, 0.5, 8));
    rig::setParam (p, "calidad", 4.0f);
    const auto out = rig::run (p, in, block, 2, [&] (size_t) { p.updateHostLatency(); });
    const int after = p.getChainLatency();
    ASSERT_NE (before, after);

    // The dry input at the old alignment, then at the new one: never muted.
    for (size_t i = (size_t) after; i < out.size(); ++i)
    {
        const bool old = out.left[i] == in.left[i - (size_t) before];
        const bool now = out.left[i] == in.left[i - (size_t) after];
        ASSERT_TRUE (old || now) << i;
    }
}

TEST (QualitySwitch, AQualitySetBeforeTheFirstSampleIsInEffectFromIt)
{
    // Set by the host's first parameter message or by a restored state, before or
    // after prepareToPlay(): the output is that of a processor prepared at that
    // quality, from the first sample, in real time or not, whenever the message
    // thread runs.
    const auto in = Stereo (testsignals::uniformNoise (24000, 0.5, 3), testsignals::uniformNoise (24000, 0.5, 4));

    auto withQuality = [] (PelkAudioProcessor& p, float quality)
    {
        rig::setParam (p, "calidad", quality);
        rig::setParam (p, "empuje", 6.0f);
    };

    PelkAudioProcessor prepared;
    withQuality (prepared, 4.0f);
    juce::MemoryBlock state;
    prepared.getStateInformation (state);
    prepared.prepareToPlay (rate, block);
    const auto expected = rig::run (prepared, in, block).left;

    enum class Way { parameterAfterPrepare, stateBeforePrepare, stateAfterPrepare };

    for (const auto way : { Way::parameterAfterPrepare, Way::stateBeforePrepare, Way::stateAfterPrepare })
    {
        for (const bool offline : { false, true })
        {
            for (int serviceEvery : { 0, 1, 3 })
            {
                SCOPED_TRACE (testing::Message() << "way " << (int) way << (offline ? ", offline" : ", real time") << ", service every " << serviceEvery);
                PelkAudioProcessor p;
                p.setNonRealtime (offline);

                if (way == Way::stateBeforePrepare)
                    p.setStateInformation (state.getData(), (int) state.getSize());

                p.prepareToPlay (rate, block);

                if (way == Way::parameterAfterPrepare)
                    withQuality (p, 4.0f);

                if (way == Way::stateAfterPrepare)
                {
                    p.setStateInformation (state.getData(), (int) state.getSize());
                    EXPECT_EQ (p.getLatencySamples(), latencyFor (4)); // before the first block
                }

                int blocks = 0;
                const auto out = rig::run (p, in, block, 2, [&] (size_t) {
                    if (serviceEvery > 0 && ++blocks % serviceEvery == 0)
                        p.updateHostLatency();
                });

                EXPECT_TRUE (out.left == expected);
                EXPECT_EQ (p.getChainLatency(), latencyFor (4));
                p.updateHostLatency();
                EXPECT_EQ (p.getLatencySamples(), latencyFor (4));
            }
        }
    }
}

TEST (QualitySwitch, AfterResetTheChainStartsAtTheQualityAskedFor)
{
    // A host's reset() starts the chain over: the next quality is in effect from the
    // next sample, with no fade; once audio runs again, a change fades as ever.
    SwitchRig r (2);
    r.p->reset();
    rig::setParam (*r.p, "calidad", 4.0f);
    r.play (block, false);
    EXPECT_EQ (r.p->getChainLatency(), latencyFor (4));
    EXPECT_EQ (r.envelope().silenceStart, 0); // the fresh pipeline's fill, from the start

    r.play (48000, false);
    r.output.clear();
    rig::setParam (*r.p, "calidad", 1.0f);
    r.play (48000, false);
    const auto e = r.envelope();
    EXPECT_NEAR (e.silenceStart - e.fadeOutStart, fadeLength, 2);
    EXPECT_EQ (e.dips, 1);
    EXPECT_EQ (r.p->getChainLatency(), latencyFor (1));
}
