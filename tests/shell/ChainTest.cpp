/*
 * Checks a PelkAudioProcessor from the outside: a test sets parameters, calls prepareToPlay, sends
 * a generated signal through rig::run in host-sized blocks and compares the returned samples or
 * reported gain with an expectation built separately. Parameters are normally set before
 * prepareToPlay so that they hold from the first sample; setting one afterwards exercises the
 * transition. Reported latency links most chain tests, since it is the offset at which output is
 * lined up with input. Comparisons are exact wherever the result should be the same arithmetic,
 * with a tolerance left for measured peaks, settled gain and mono against stereo. Processors are
 * not shared between tests, so state carries over only between successive runs on one instance.
 */
#include <gtest/gtest.h>

#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include "engine/dsp/BandLimitFilter.h"

#include <cmath>

using rig::Stereo;

namespace
{
    // The two channels use neighbouring seeds, so they carry different noise and a swap or leak
    // between left and right shows up in the comparisons.
    Stereo noise (int n, double amplitude, uint64_t seed)
    {
        return { testsignals::uniformNoise (n, amplitude, seed), testsignals::uniformNoise (n, amplitude, seed + 1) };
    }
}

//==============================================================================
TEST (Chain, BypassGivesTheInputDelayedByTheLatencyBitForBit)
{
    for (int quality : { 0, 2 })
    {
        SCOPED_TRACE (quality);
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", (float) quality);
        rig::setParam (p, "empuje", 12.0f); // the processed path differs clearly from the dry one
        p.prepareToPlay (48000.0, 256);
        // Set after prepareToPlay on purpose: the chain starts on the processed path and has to
        // fade over to the dry one.
        rig::setParam (p, "bypass", 1.0f);

        const auto in = noise (24000, 0.9, 3);
        const auto out = rig::run (p, in, 256);
        const int latency = p.getLatencySamples();
        ASSERT_EQ (latency, p.getChainLatency());
        // With zero latency the loop below would also accept an undelayed pass-through, so the
        // delay itself must be present.
        ASSERT_GT (latency, 0);

        // The crossfade takes 480 samples; after that, the dry signal exactly.
        for (size_t i = 490; i < in.size(); ++i)
        {
            // Until the delay line has filled, the dry path gives silence. At quality 0 the
            // latency is 687, so samples 490 to 686 must be exactly 0 and sample 687 must equal
            // input sample 0.
            const double expectL = i >= (size_t) latency ? in.left[i - (size_t) latency] : 0.0;
            const double expectR = i >= (size_t) latency ? in.right[i - (size_t) latency] : 0.0;
            ASSERT_EQ (out.left[i], expectL) << i;
            ASSERT_EQ (out.right[i], expectR) << i;
        }
    }
}

TEST (Chain, BypassIsExactInSinglePrecisionToo)
{
    PelkAudioProcessor p;
    // Bypass is on before prepareToPlay here, so no fade is skipped and the comparison starts
    // right at the latency.
    rig::setParam (p, "bypass", 1.0f);
    p.prepareToPlay (44100.0, 512);
    const int latency = p.getLatencySamples();

    const auto sig = testsignals::uniformNoise (8192, 0.8, 5);
    juce::AudioBuffer<float> buffer (2, 8192);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            buffer.setSample (ch, i, (float) sig[(size_t) i]);

    // processBlock overwrites the buffer in place, so the input is copied first. The copy already
    // holds the values rounded to float, which is what makes an exact comparison possible.
    const auto original = buffer;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int i = latency; i < 8192; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i - latency)) << i;
}

TEST (Chain, ATransparentSettingOnlyEmptiesTheTopOfTheBand)
{
    // At x1 without push the only stage that changes the signal is the band limit ahead
    // of the limiter: the output is the input through that filter, late by the latency,
    // bit for bit, and delta is exactly that minus the dry input.
    for (bool delta : { false, true })
    {
        SCOPED_TRACE (delta ? "delta" : "output");
        PelkAudioProcessor p;
        rig::setParam (p, "calidad", 0.0f);
        rig::setParam (p, "delta", delta ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, 512);
        p.reset(); // delta from the first sample, without the toggle's fade

        // Peaks well under the ceiling: the limiter never acts.
        const auto in = noise (48000, 0.5, 9);
        const auto out = rig::run (p, in, 512);

        BandLimitFilter filter;
        filter.prepare (48000.0, 2);
        // The reference filter takes the whole signal in one call while the processor gets blocks
        // of 512, so equality also requires the filter to carry its state cleanly across block
        // edges.
        auto left = in.left, right = in.right;
        filter.process (0, left.data(), (int) left.size());
        filter.process (1, right.data(), (int) right.size());

        // The filtered reference already contains the filter's own delay, so only the rest is
        // added: 687 - 44 = 643 samples.
        const auto late = (size_t) (p.getLatencySamples() - filter.getDelaySamples());
        const auto latency = (size_t) p.getLatencySamples();

        for (size_t i = 0; i < out.size(); ++i)
        {
            auto expectL = i >= late ? left[i - late] : 0.0, expectR = i >= late ? right[i - late] : 0.0;

            // From sample 643 to 686 the filtered signal has begun but the delayed dry input is
            // still silent, so there is nothing to subtract yet.
            if (delta && i >= latency)
            {
                expectL -= in.left[i - latency];
                expectR -= in.right[i - latency];
            }

            ASSERT_EQ (out.left[i], expectL) << i;
            ASSERT_EQ (out.right[i], expectR) << i;
        }
    }
}

TEST (Chain, ReportedLatencyMatchesTheMeasuredLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int quality = 0; quality < 5; ++quality)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, quality " << quality);
            PelkAudioProcessor p;
            rig::setParam (p, "calidad", (float) quality);
            p.prepareToPlay (rate, 512);

            // The impulse sits far enough in for output on both sides of it to be searched, and
            // 13383 samples follow it; a latency beyond that would push the peak out of the
            // buffer.
            constexpr int at = 3000;
            Stereo in (16384);
            in.left[at] = in.right[at] = 0.25;
            const auto out = rig::run (p, in, 512);

            size_t loudest = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs (out.left[i]) > std::abs (out.left[loudest]))
                    loudest = i;

            EXPECT_EQ ((int) loudest - at, p.getLatencySamples());
            EXPECT_GT (out.left[loudest], 0.15); // the integer-latency alignment smears a lone impulse a little
        }
    }
}

TEST (Chain, LimiterDelayAt48kHzAndQualityX1)
{
    PelkAudioProcessor p;
    rig::setParam (p, "calidad", 0.0f);
    p.prepareToPlay (48000.0, 512);
    // 12 ms at 48 kHz is 0.012 * 48000 = 576 samples, giving 687 in total.
    EXPECT_EQ (p.getLatencySamples(), 44 + 576 + 67);     // band limit + 12 ms lookahead + the detector's delay
}

//==============================================================================
TEST (PushStage, SettlesNearFiveDbOnAQuietSineAndLetsGoInSilence)
{
    // The three runs share one processor and their order matters: the silent second run must
    // release the gain built up by the first, so that the third starts from no push and shows the
    // gate staying shut.
    PelkAudioProcessor p;
    rig::setParam (p, "empuje", 18.0f);
    p.prepareToPlay (48000.0, 512);

    // Mean square 10^-3 (-30 dB): a sine of amplitude sqrt (2e-3) on both channels.
    const double amplitude = std::sqrt (2.0e-3);
    const auto s = testsignals::sine (48000, 48000.0, 1000.0, amplitude);
    rig::run (p, Stereo (s, s), 512);
    EXPECT_NEAR (p.getPushGainDb(), 5.0, 0.1);

    rig::run (p, Stereo (48000), 512);
    EXPECT_LT (p.getPushGainDb(), 1.0e-3);

    // At -60 dB the gate stays shut: no push at all.
    const auto quiet = testsignals::sine (48000, 48000.0, 1000.0, std::sqrt (2.0e-6));
    rig::run (p, Stereo (quiet, quiet), 512);
    EXPECT_LT (p.getPushGainDb(), 1.0e-3);
}

TEST (PushStage, TransparentWithoutPush)
{
    PelkAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto s = testsignals::sine (48000, 48000.0, 1000.0, 0.05);
    rig::run (p, Stereo (s, s), 512);
    EXPECT_EQ (p.getPushGainDb(), 0.0);
}

//==============================================================================
TEST (Chain, NonFiniteInputIsSilencedWithoutDisturbingAnything)
{
    auto withHoles = noise (48000, 0.7, 21);
    auto withZeros = withHoles;
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };

    for (size_t k = 0; k < 60; ++k)
    {
        // The last index is 700 + 59 * 757 = 45363, inside the 48000 samples even with the right
        // channel's offset of 3. That offset leaves the other channel finite at each hole, and 757
        // is no multiple of 512, so the holes fall at different places in the block.
        const size_t i = 700 + k * 757;
        withHoles.left[i] = bad[k % 3];
        withHoles.right[i + 3] = bad[(k + 1) % 3];
        withZeros.left[i] = 0.0;
        withZeros.right[i + 3] = 0.0;
    }

    auto render = [] (const Stereo& in)
    {
        PelkAudioProcessor p;
        rig::setParam (p, "empuje", 12.0f);
        p.prepareToPlay (48000.0, 512);
        return rig::run (p, in, 512);
    };

    const auto a = render (withHoles);
    const auto b = render (withZeros);

    for (size_t i = 0; i < a.size(); ++i)
    {
        // Needed besides the equality checks, because two equal infinities would pass those.
        ASSERT_TRUE (std::isfinite (a.left[i]) && std::isfinite (a.right[i])) << i;
        ASSERT_EQ (a.left[i], b.left[i]) << i;
        ASSERT_EQ (a.right[i], b.right[i]) << i;
    }
}

TEST (Chain, MonoAndStereoAgreeOnIdenticalChannels)
{
    const auto s = testsignals::uniformNoise (24000, 0.8, 31);

    PelkAudioProcessor stereo;
    rig::setParam (stereo, "empuje", 9.0f);
    stereo.prepareToPlay (48000.0, 512);
    const auto so = rig::run (stereo, Stereo (s, s), 512);

    PelkAudioProcessor mono;
    // The layout is chosen before prepareToPlay, so preparation already sees a single channel.
    rig::setLayout (mono, 1);
    rig::setParam (mono, "empuje", 9.0f);
    mono.prepareToPlay (48000.0, 512);
    Stereo monoIn (s, std::vector<double> (s.size(), 0.5)); // second channel must stay untouched
    const auto mo = rig::run (mono, monoIn, 512, 1);

    EXPECT_EQ (mono.getLatencySamples(), stereo.getLatencySamples());

    for (size_t i = 0; i < s.size(); ++i)
    {
        ASSERT_NEAR (mo.left[i], so.left[i], 1.0e-12) << i;
        ASSERT_EQ (mo.right[i], 0.5);
    }
}

TEST (Chain, OutputIsTheSameHoweverTheHostCutsItsBlocks)
{
    const auto in = rig::denseMix (30000, 48000.0);

    auto render = [&] (int block)
    {
        PelkAudioProcessor p;
        rig::setParam (p, "empuje", 14.0f);
        rig::setParam (p, "clip0", 1.0f);
        p.prepareToPlay (48000.0, 512);
        return rig::run (p, in, block);
    };

    // The chain reads parameters per chunk and the host block never exceeds the
    // prepared size, so any cut of the same signal gives the same samples.
    const auto whole = render (512);

    // One sample is the smallest possible block, and neither 37 nor 500 divides 512, so the cuts
    // drift against the boundaries of the reference render.
    for (int block : { 1, 37, 500 })
    {
        const auto cut = render (block);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (cut.left[i], whole.left[i]) << "block " << block << " sample " << i;
    }
}
