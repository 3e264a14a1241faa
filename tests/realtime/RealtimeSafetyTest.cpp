#include <gtest/gtest.h>

#include "tests/realtime/AllocationTrap.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <thread>

// The audio thread must never touch the heap: not while parameters are
// automated (the limiter's release and link among them), the quality goes back
// and forth (faded, or at once after a reset), delta, bypass, the automatic
// release and the level match toggle, the editor opens and closes, and the host
// loads state. In sanitizer builds the same threads run without the trap, for
// the thread sanitizer's sake.
TEST (RealtimeSafety, TheAudioThreadNeverAllocatesOrFrees)
{
    PelkAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.feeds.editorOpen = true; // analysis on: the most work per block

    juce::MemoryBlock state;
    p.getStateInformation (state);

    auto& params = p.getParameters();
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> latencyChanges { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> f (2, 512);
        juce::AudioBuffer<double> d (2, 512);
        juce::MidiBuffer midi;
        testsignals::Random rng (17);
        int lastLatency = p.getChainLatency();

        allocationtrap::ScopedTrap trap;

        for (int b = 0; ! done.load() || b < 400; ++b)
        {
            // Host automation arrives on the audio thread, between blocks.
            for (int i : { 0, 1, 2, 3, 4, 6, (int) ParamIDs::iLiberacion, (int) ParamIDs::iEnlace })
                params[i]->setValueNotifyingHost ((float) rng.uniform());

            if (b % 5 == 0)
            {
                auto* automatic = params[ParamIDs::iAuto];
                automatic->setValueNotifyingHost (automatic->getValue() < 0.5f ? 1.0f : 0.0f);
            }

            if (b % 7 == 0)
                params[5]->setValueNotifyingHost (params[5]->getValue() < 0.5f ? 1.0f : 0.0f); // clip0
            if (b % 11 == 0)
                params[8]->setValueNotifyingHost (params[8]->getValue() < 0.5f ? 1.0f : 0.0f); // delta
            if (b % 13 == 0)
                params[9]->setValueNotifyingHost (params[9]->getValue() < 0.5f ? 1.0f : 0.0f); // bypass
            if (b % 40 == 0)
                params[7]->setValueNotifyingHost ((float) rng.between (0, 4) / 4.0f); // calidad
            if (b % 17 == 0)
                p.setLevelMatch (! p.isLevelMatchOn());
            if (b % 29 == 0)
                p.feeds.editorOpen = ! p.feeds.editorOpen.load(); // closed, the match measures on its own
            if (b % 97 == 96)
                p.reset(); // the next block starts the chain over, at whatever quality is asked for then

            const int n = rng.between (1, 512);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    const double v = rng.bipolar() * 0.9;
                    f.setSample (ch, i, (float) v);
                    d.setSample (ch, i, v);
                }
            }

            if (b % 2 == 0)
            {
                juce::AudioBuffer<float> view (f.getArrayOfWritePointers(), 2, n);
                p.processBlock (view, midi);
            }
            else
            {
                juce::AudioBuffer<double> view (d.getArrayOfWritePointers(), 2, n);
                p.processBlock (view, midi);
            }

            if (p.getChainLatency() != lastLatency)
            {
                lastLatency = p.getChainLatency();
                latencyChanges.fetch_add (1);
            }

            blocks.fetch_add (1);
        }
    });

    // The message thread: reports latency, loads state, reads the feeds.
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    WaveRecord records[256];

    while (juce::Time::getMillisecondCounter() < until || latencyChanges.load() < 4)
    {
        p.updateHostLatency();
        p.feeds.readWaveRecords (records, 256);
        p.feeds.inputPeakDb.exchange (-100.0f);

        if (blocks.load() % 50 == 0)
            p.setStateInformation (state.getData(), (int) state.getSize());

        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (juce::Time::getMillisecondCounter() > until + 20000)
            break;
    }

    done = true;
    audio.join();

    EXPECT_EQ (allocationtrap::violations(), 0);
    EXPECT_GE (latencyChanges.load(), 4) << "the quality switches were not exercised";
    EXPECT_GE (blocks.load(), 400);
}

TEST (RealtimeSafety, TheTrapSeesAllocations)
{
    if (! allocationtrap::available())
        GTEST_SKIP() << "no allocation trap in sanitizer builds";

    const long before = allocationtrap::violations();
    {
        allocationtrap::ScopedTrap trap;
        auto* v = new std::vector<int> (100);
        delete v;
    }
    EXPECT_EQ (allocationtrap::violations() - before, 4);
    allocationtrap::setTrapping (false);
}
