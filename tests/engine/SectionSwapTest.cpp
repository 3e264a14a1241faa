/*
 * Stresses SectionSwap with a real second thread, then checks that a changed path waits for
 * prepare() and how the swap answers before it is prepared. In the stress test the audio thread
 * keeps its record in plain locals, which the test reads only after join(), while two atomics mark
 * the start and end of the race. Each test calls prepare() before it installs or touches a
 * section.
 */
#include <gtest/gtest.h>

#include "engine/SectionSwap.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// The section swap between the thread that processes and the message thread,
// with no processor: the audio thread installs qualities and announces the
// latency, the message thread takes the announcements and reads latencies.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    constexpr int limiterDelay = 576; // any fixed addition to the section's latency

    // The ordered set merges equal latencies, and its last element is the largest one.
    std::set<int> sectionLatencies (const SectionSwap& swap)
    {
        std::set<int> all;

        for (int k = 0; k < numQualities; ++k)
            all.insert (swap.latencyOf (k));

        return all;
    }
}

TEST (SectionSwap, TheMessageThreadEndsOnTheLatencyTheAudioThreadAnnouncedLast)
{
    SectionSwap swap;
    swap.prepare (rate, block, 0);
    const auto valid = sectionLatencies (swap);

    constexpr int installs = 20000;
    std::atomic<bool> messageRunning { false }, audioDone { false };
    int lastAnnounced = -1;
    std::vector<int> installed;
    installed.reserve ((size_t) installs);

    std::thread audio ([&] {
        juce::AudioBuffer<double> buffer (2, block);
        ShaperSettings settings;

        // Waiting here makes the installs overlap the reading loop below instead of finishing
        // before it starts.
        while (! messageRunning.load())
            std::this_thread::yield();

        for (int i = 0; i < installs; ++i)
        {
            // The index moves on by 7, and by 8 at each multiple of 5: i = 4 gives 28, i = 5 gives
            // 36, both before the modulo.
            const int k = (i * 7 + i / 5) % numQualities;
            swap.install (k, settings);
            installed.push_back (swap.currentQuality());

            if (i % 500 == 0)
            {
                buffer.clear();
                swap.section().process (juce::dsp::AudioBlock<double> (buffer));
            }

            lastAnnounced = swap.currentLatency() + limiterDelay;
            swap.announceLatency (lastAnnounced);
        }

        audioDone = true;
    });

    // The message thread: the timer's work, as often as it can.
    int told = -1;
    bool everyReadValid = true;
    messageRunning = true;

    while (! audioDone.load())
    {
        if (swap.takeAnnouncement())
            told = swap.announcedLatency();

        // Reads must hold while sections change: the current latency is always one from the set,
        // and the highest quality keeps the largest.
        everyReadValid = everyReadValid && valid.count (swap.currentLatency()) == 1
                         && swap.latencyOf (numQualities - 1) == *valid.rbegin();
    }

    audio.join();

    // The last announcement can land after the loop's final take but before audioDone is seen, so
    // one more take follows the join. If the loop already had it, told stands.
    if (swap.takeAnnouncement())
        told = swap.announcedLatency();

    EXPECT_TRUE (everyReadValid) << "a latency read while the audio thread swaps is one a section has";
    EXPECT_EQ (told, lastAnnounced);
    EXPECT_FALSE (swap.takeAnnouncement()) << "one announcement is taken once";

    for (size_t i = 0; i < installed.size(); ++i)
        ASSERT_EQ (installed[i], (int) ((i * 7 + i / 5) % (size_t) numQualities)) << "install " << i;
}

TEST (SectionSwap, APathChosenWhileAudioRunsTakesEffectAtTheNextPrepare)
{
    SectionSwap swap;
    swap.prepare (rate, block, 2);
    ASSERT_EQ (swap.currentQuality(), 2);
    ASSERT_NE (swap.section().stages, nullptr);

    std::atomic<bool> chosen { false };
    std::thread message ([&] {
        swap.setPath (SectionPath::framework);
        chosen = true;
    });

    ShaperSettings settings;

    // May run zero times if the path is set first; the expectations after join() hold either way.
    while (! chosen.load())
        swap.install (2, settings); // the running sections stay as built

    message.join();
    EXPECT_NE (swap.section().stages, nullptr);
    EXPECT_EQ (swap.section().oversampler, nullptr);

    swap.prepare (rate, block, 2);
    EXPECT_EQ (swap.getPath(), SectionPath::framework);
    EXPECT_EQ (swap.section().stages, nullptr);
    EXPECT_NE (swap.section().oversampler, nullptr);
}

TEST (SectionSwap, HoldsNoSectionBeforePrepareAndReportsNoLatency)
{
    SectionSwap swap;
    EXPECT_FALSE (swap.isPrepared());
    EXPECT_EQ (swap.currentLatency(), 0);

    swap.prepare (rate, block, numQualities - 1);
    EXPECT_TRUE (swap.isPrepared());
    EXPECT_EQ (swap.currentLatency(), swap.latencyOf (numQualities - 1));
}
