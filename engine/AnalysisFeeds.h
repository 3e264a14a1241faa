#pragma once

#include <juce_core/juce_core.h>

#include "engine/LoudnessFeed.h"
#include "engine/WaveRecord.h"

#include <atomic>
#include <vector>

/** What the audio thread measures for the views, and the gates that say whether
    anybody is looking. The processor owns one; the editor's views and REAPER's
    mixer panel take it, and nothing else of the processor.

    Threads. The audio thread writes every feed, and only while a view is open
    (isAnyViewOpen()); with both gates shut it touches nothing here. The editor,
    on the message thread, opens and shuts its gate, reads each peak and resets
    it in one exchange, reads the loudness figures and drains the wave records
    (the queue's only reader). REAPER's mixer panel, on REAPER's interface
    thread, counts its open views, reads the reduction and resets it in one
    exchange, and reads the loudness gain. Every hand-over is an atomic or the
    single-producer, single-consumer record queue: nothing here locks, and
    nothing allocates after construction.
*/
class AnalysisFeeds
{
public:
    AnalysisFeeds() : waveRecords ((size_t) waveFifoSize) {}

    // Gates.
    std::atomic<bool> editorOpen { false };
    std::atomic<int> embedViewCount { 0 };

    bool isAnyViewOpen() const noexcept { return editorOpen.load() || embedViewCount.load() > 0; }

    // Feeds.
    std::atomic<float> inputPeakDb { -100.0f };   // read and reset (-100) by the editor
    std::atomic<float> outputPeakDb { -100.0f };  // read and reset (-100) by the editor
    std::atomic<float> loudnessGainLu { 0.0f };   // short-term after minus before
    std::atomic<float> curveInputPeak { 0.0f };   // linear level meeting the curve
    std::atomic<float> gainReductionDb { 0.0f };  // read and reset (0) by the mixer panel
    LoudnessFeed loudness;                        // the loudness panel's figures

    static constexpr int waveFifoSize = 4096;
    static constexpr int waveReadLimit = 256;

    /** Audio thread: queues one record; a full queue drops it. */
    void writeWaveRecord (const WaveRecord& record) noexcept
    {
        const auto scope = waveFifo.write (1);

        if (scope.blockSize1 > 0)
            waveRecords[(size_t) scope.startIndex1] = record;
        else if (scope.blockSize2 > 0)
            waveRecords[(size_t) scope.startIndex2] = record;
    }

    /** Message thread: moves up to min(capacity, 256) records into dest, oldest
        first, and returns how many. */
    int readWaveRecords (WaveRecord* dest, int capacity) noexcept
    {
        const auto scope = waveFifo.read (juce::jmin (capacity, waveReadLimit));

        for (int i = 0; i < scope.blockSize1; ++i)
            dest[i] = waveRecords[(size_t) (scope.startIndex1 + i)];

        for (int i = 0; i < scope.blockSize2; ++i)
            dest[scope.blockSize1 + i] = waveRecords[(size_t) (scope.startIndex2 + i)];

        return scope.blockSize1 + scope.blockSize2;
    }

private:
    juce::AbstractFifo waveFifo { waveFifoSize };
    std::vector<WaveRecord> waveRecords;

    JUCE_DECLARE_NON_COPYABLE (AnalysisFeeds)
};
