#pragma once

#include <array>

struct LoudnessFeed;

/** The last minute of the output's short-term loudness, one reading per 100 ms
    block, taken from the processor's loudness feed on every editor tick.
    Starts empty with each editor. Message thread only. */
class LoudnessHistory
{
public:
    static constexpr int capacity = 600;

    /** Appends the short-term reading once for each block measured since the
        last call (the first call only notes where the feed stands). */
    void take (const LoudnessFeed& feed) noexcept;

    void clear() noexcept;

    int size() const noexcept { return count; }

    /** The reading `age` blocks back from the newest (0 is the newest). */
    float fromNewest (int age) const noexcept;

private:
    std::array<float, capacity> readings {};
    int writeIndex = 0, count = 0;
    int blocksSeen = -1;
};
