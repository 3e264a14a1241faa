/*
 * Drives PelkAudioProcessor as a host would, through layout, prepare and block calls, and checks
 * what reaches the signal chain and what comes out. The processor builds its chain from a factory,
 * so the block-handling tests slip in a chain that notes the size of each chunk before processing
 * it as usual. Those notes pile up across calls, so a test that processes twice clears them in
 * between. Other tests read the accepted layouts and the parameter set, and the last one plays
 * tones through the limiter, moves a parameter at a block boundary and compares levels before and
 * after.
 */
#include <gtest/gtest.h>

#include "shell/PelkAudioProcessor.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{
    // Records the chunk lengths that the processing entries hand to the chain.
    struct RecordingChain : SignalChain
    {
        using SignalChain::SignalChain;

        std::vector<int> chunks;
        std::vector<int> channels;

        // The block is noted first and then passed to the real chain, so recording leaves the
        // sound as it would be.
        void processChunk (juce::dsp::AudioBlock<double> block) override
        {
            chunks.push_back ((int) block.getNumSamples());
            channels.push_back ((int) block.getNumChannels());
            SignalChain::processChunk (block);
        }
    };

    // The factory only makes a RecordingChain, which is what makes the static_cast below valid.
    // The references are bound once, at construction, so they hold only while the processor keeps
    // that same chain object. Their order matters too: recording must be declared before the two
    // that refer into it.
    struct ChunkRecorder : PelkAudioProcessor
    {
        ChunkRecorder()
            : PelkAudioProcessor ([] (const ChainParameters& values, AnalysisFeeds& taps) -> std::unique_ptr<SignalChain>
                                  { return std::make_unique<RecordingChain> (values, taps); })
        {
        }

        RecordingChain& recording = static_cast<RecordingChain&> (getChain());
        std::vector<int>& chunks = recording.chunks;
        std::vector<int>& channels = recording.channels;
    };

    template <typename Sample>
    juce::AudioBuffer<Sample> noise (int channels, int samples, unsigned seed)
    {
        // A fixed seed makes each call repeatable; different seeds keep the tests' buffers
        // distinct.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        juce::AudioBuffer<Sample> b (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, (Sample) dist (rng));

        return b;
    }

    template <typename Sample>
    bool identical (const juce::AudioBuffer<Sample>& a, const juce::AudioBuffer<Sample>& b)
    {
        // The sizes come from a, so b must be at least as large. The comparison is exact, with no
        // tolerance: one changed bit of a sample's value fails it.
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;

        return true;
    }
}

TEST (PelkProcessor, CutsHostBlocksIntoPreparedChunksInBothPrecisions)
{
    ChunkRecorder p;
    p.prepareToPlay (48000.0, 1024);
    juce::MidiBuffer midi;

    auto f = noise<float> (2, 3000, 1);
    p.processBlock (f, midi);
    // 3000 samples at a prepared size of 1024 give two full chunks and a remainder of 3000 - 2048
    // = 952.
    EXPECT_EQ (p.chunks, (std::vector<int> { 1024, 1024, 952 }));

    // The record keeps growing across calls, so without this the double run would be compared with
    // six chunks.
    p.chunks.clear();
    auto d = noise<double> (2, 3000, 2);
    p.processBlock (d, midi);
    EXPECT_EQ (p.chunks, (std::vector<int> { 1024, 1024, 952 }));
}

TEST (PelkProcessor, InvalidPrepareArgumentsFallBackToDefaults)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedBlock;
    };

    // A rate that is zero, negative, NaN or infinite becomes 48000, and a block size below 1
    // becomes 1. Each argument falls back on its own: a NaN rate still keeps its block of 64.
    const Case cases[] = {
        { 0.0, 0, 48000.0, 1 },
        { -44100.0, -5, 48000.0, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 64, 48000.0, 64 },
        { std::numeric_limits<double>::infinity(), 64, 48000.0, 64 },
        { 96000.0, 256, 96000.0, 256 },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so no earlier prepare can supply the expected values.
        ChunkRecorder p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p.getPreparedSampleRate(), c.expectedRate);
        EXPECT_EQ (p.getPreparedBlockSize(), c.expectedBlock);

        juce::MidiBuffer midi;
        auto b = noise<float> (2, 3, 3);
        p.processBlock (b, midi);
        // The buffer holds 3 samples: a prepared size of 1 cuts it into 3 chunks, while 64 or 256
        // takes it whole.
        EXPECT_EQ (p.chunks.size(), (size_t) (c.expectedBlock == 1 ? 3 : 1));
    }
}

TEST (PelkProcessor, ProcessingBeforePrepareLeavesTheBufferUntouched)
{
    ChunkRecorder p;
    juce::MidiBuffer midi;
    auto b = noise<float> (2, 256, 4);
    const auto original = b;
    p.processBlock (b, midi);
    EXPECT_TRUE (p.chunks.empty());
    EXPECT_TRUE (identical (b, original));

    p.reset(); // harmless before prepare
    EXPECT_TRUE (p.chunks.empty());
}

TEST (PelkProcessor, MonoLayoutProcessesOneChannel)
{
    ChunkRecorder p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getProcessedChannelCount(), 1);

    juce::MidiBuffer midi;
    // The buffer has two channels although the layout is mono. The chain must be handed one, and
    // the second must come back exactly as it went in.
    auto b = noise<double> (2, 512, 5);
    const auto original = b;
    p.processBlock (b, midi);
    EXPECT_EQ (p.channels, (std::vector<int> { 1 }));

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.getSample (1, i), original.getSample (1, i));
}

TEST (PelkProcessor, ChannelsBeyondTheSecondAreNeverTouched)
{
    ChunkRecorder p;
    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    // A third channel beyond the stereo layout: the chain sees two, and the extra one must keep
    // its samples.
    auto b = noise<float> (3, 64, 8);
    const auto original = b;
    p.processBlock (b, midi);
    EXPECT_EQ (p.channels, (std::vector<int> { 2 }));

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.getSample (2, i), original.getSample (2, i));
}

TEST (PelkProcessor, RefusesLayoutsOtherThanMatchedMonoOrStereo)
{
    PelkAudioProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    // Input and output must match and be mono or stereo. Matching alone is not enough, as the LCR
    // and 5.1 rows show, and neither is a stereo output without an input.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (PelkProcessor, ParameterLayoutAndFacts)
{
    PelkAudioProcessor p;

    struct Expected
    {
        const char* id;
        const char* name;
        float lo, hi, step, def;
    };

    const Expected floats[] = {
        { "empuje", "Empuje", 0.0f, 18.0f, 0.1f, 0.0f },
        { "techo", "Techo", -12.0f, 0.0f, 0.1f, -0.1f },
        { "entrada", "Entrada", -12.0f, 12.0f, 0.1f, 0.0f },
        { "efecto", "Efecto", 0.0f, 100.0f, 1.0f, 30.0f },
        { "curva", "Curva", -50.0f, 50.0f, 1.0f, 0.0f },
        { "salida", "Salida", -12.0f, 12.0f, 0.1f, 0.0f },
    };

    for (const auto& e : floats)
    {
        SCOPED_TRACE (e.id);
        // The cast gives null both for an unknown id and for a parameter of another type, so the
        // assertion below covers both before f is used.
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p.parameters.getParameter (e.id));
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->getName (100), e.name);
        EXPECT_EQ (f->range.start, e.lo);
        EXPECT_EQ (f->range.end, e.hi);
        EXPECT_EQ (f->range.interval, e.step);
        // A skew of 1 keeps the host's 0 to 1 value linear: 0.5 on empuje is 9.0.
        EXPECT_EQ (f->range.skew, 1.0f);
        // The framework snaps the default onto the step grid (-0.1 becomes -12 + 119 * 0.1f).
        EXPECT_NEAR (f->get(), e.def, 1.0e-5f);
        EXPECT_EQ (f->getVersionHint(), 1);
        EXPECT_NEAR (*p.parameters.getRawParameterValue (e.id), e.def, 1.0e-5f);
    }

    for (const char* id : { "clip0", "delta", "bypass" })
    {
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter (id));
        ASSERT_NE (b, nullptr) << id;
        EXPECT_FALSE (b->get());
    }

    auto* q = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("calidad"));
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->choices, (juce::StringArray { "x1", "x2", "x4", "x8", "x16" }));
    EXPECT_EQ (q->getIndex(), 2);
    // The raw value of a choice is its index as a float, so 2.0 means x4, not a factor of 2.
    EXPECT_EQ (*p.parameters.getRawParameterValue ("calidad"), 2.0f);

    // Host order.
    const auto& params = p.getParameters();
    // Hosts may address parameters by position, so a new one belongs at the end.
    const char* order[] = { "empuje", "techo",  "entrada", "efecto",     "curva", "clip0", "salida",
                            "calidad", "delta", "bypass",  "liberacion", "auto",  "enlace" };
    // Must stop the test on a mismatch, or the loop could read past the end of order.
    ASSERT_EQ (params.size(), (int) std::size (order));
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), order[i]);

    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.parameters.state.getType().toString(), "PELK");
    EXPECT_EQ (p.getName(), "PELK");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

namespace
{
    /** Level of x[from, from + n) in dB. */
    double levelDb (const std::vector<double>& x, size_t from, size_t n)
    {
        double sum = 0.0;

        for (size_t i = from; i < from + n; ++i)
            sum += x[i] * x[i];

        // Ten times the log of the mean square, so a full-scale sine reads about -3 dB and silence
        // reads minus infinity. The tests use only differences between two such levels, where that
        // offset cancels.
        return 10.0 * std::log10 (sum / (double) n);
    }

    /** A processor with the curve out of the way, limiting at -1 dBTP. */
    void limiterOnly (PelkAudioProcessor& p)
    {
        // Values are in the parameters' own units: calidad 0 is the first choice, x1. Efecto and
        // techo need setting because their defaults are 30 and -0.1.
        for (const auto& [id, v] : { std::pair ("efecto", 0.0f), std::pair ("curva", 0.0f), std::pair ("empuje", 0.0f),
                                     std::pair ("calidad", 0.0f), std::pair ("techo", -1.0f) })
            rig::setParam (p, id, v);
    }
}

TEST (PelkProcessor, TheLimitersLinkAndReleaseTakeEffectWhileAudioRuns)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, n = 48000;
    // 20480 samples, a whole number of blocks, so the callbacks' done == changeAt comes true
    // exactly once.
    const size_t changeAt = 40 * block;

    // The link: a loud left channel beside a quiet right one, linked until changeAt,
    // then apart. The quiet channel gives up the loud one's reduction.
    {
        PelkAudioProcessor p;
        limiterOnly (p);
        p.prepareToPlay (rate, block);
        // Left peaks at 2.0, about +6 dB, and needs some 7 dB of reduction to meet -1 dB. Right
        // peaks at -20 dB and needs none, so any drop there comes from the link.
        const rig::Stereo in (testsignals::sine (n, rate, 300.0, 2.0), testsignals::sine (n, rate, 440.0, 0.1));
        const auto out = rig::run (p, in, block, 2, [&] (size_t done) { if (done == changeAt) rig::setParam (p, "enlace", 0.0f); });
        const auto latency = (size_t) p.getLatencySamples();
        // 4800 samples hold 44 whole cycles of 440 Hz, so the level does not depend on the phase
        // and the output's delay needs no correction.
        const auto inputLevel = levelDb (in.right, 0, 4800);

        EXPECT_LT (levelDb (out.right, changeAt - 4800, 4800) - inputLevel, -5.0) << "linked";
        EXPECT_NEAR (levelDb (out.right, (size_t) n - 4800, 4800) - inputLevel, 0.0, 0.01) << "apart";
        // Output at this point entered latency / 2 samples before the change, so it must still
        // carry the linked reduction.
        EXPECT_LT (levelDb (out.right, changeAt + latency / 2, 480) - inputLevel, -5.0) << "what was in flight kept its gain";
    }

    // The release: a loud burst, then a quiet tone; the release shortened from
    // 1000 to 1 ms as the burst ends lets the tone back at once.
    {
        std::vector<double> x (n);
        const auto loud = testsignals::sine (n, rate, 300.0, 2.0), quiet = testsignals::sine (n, rate, 440.0, 0.1);

        for (size_t i = 0; i < (size_t) n; ++i)
            x[i] = i < changeAt ? loud[i] : quiet[i];

        double tone[2] {};

        // The first pass keeps 1000 ms throughout as the comparison; the flag also serves as the
        // index into tone.
        for (bool shortened : { false, true })
        {
            PelkAudioProcessor p;
            limiterOnly (p);
            rig::setParam (p, "liberacion", 1000.0f);
            p.prepareToPlay (rate, block);
            const auto out = rig::run (p, rig::Stereo (x, x), block, 2, [&] (size_t done)
            {
                if (shortened && done == changeAt)
                    rig::setParam (p, "liberacion", 1.0f);
            });
            const auto latency = (size_t) p.getLatencySamples();
            // The burst's end leaves the processor at changeAt + latency. The window runs from 50
            // to 100 ms after that: long past a 1 ms release, but early in a 1000 ms one.
            tone[shortened] = levelDb (out.left, changeAt + latency + 2400, 2400) - levelDb (quiet, 0, 4800);
        }

        EXPECT_LT (tone[0], -3.0) << "a 1000 ms release is still holding the burst's reduction";
        EXPECT_NEAR (tone[1], 0.0, 0.01) << "the 1 ms release has let go";
    }
}
