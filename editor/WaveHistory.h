#pragma once

#include "engine/WaveRecord.h"

#include <array>
#include <cstddef>

class AnalysisFeeds;

/** The editor's copy of the newest 4096 wave records (about 10 s), filled from
    the analysis feeds' record queue on every tick. Message thread only. */
struct WaveHistory
{
    static constexpr int capacity = 4096;

    std::array<WaveRecord, capacity> records {};
    int writeIndex = 0; // slot the next record goes to
    int count = 0;      // valid records, at most capacity

    void append (const WaveRecord& record) noexcept
    {
        records[(std::size_t) writeIndex] = record;
        writeIndex = (writeIndex + 1) % capacity;
        count = count < capacity ? count + 1 : capacity;
    }

    /** The record `age` places back from the newest (0 is the newest). */
    const WaveRecord& fromNewest (int age) const noexcept
    {
        return records[(std::size_t) (((writeIndex - 1 - age) % capacity + capacity) % capacity)];
    }
};

/** Moves every record the audio thread has queued into the history, 256 at a
    time, oldest first. The queue's only reader. Returns the largest gain
    reduction among the records moved, in dB (0 when none came). */
float drainWaveFeed (AnalysisFeeds& feeds, WaveHistory& history);
