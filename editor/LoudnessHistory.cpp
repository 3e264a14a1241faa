/*
 * Fills a ring buffer by the feed's block count, so the history advances with finished blocks, not
 * with calls to take().
 */
#include "editor/LoudnessHistory.h"

#include "engine/LoudnessFeed.h"

#include <algorithm>

void LoudnessHistory::take (const LoudnessFeed& feed) noexcept
{
    const int blocks = feed.blocks.load();
    // The first call only notes the count; a count that went backwards adds nothing.
    const int fresh = blocksSeen < 0 ? 0 : std::clamp (blocks - blocksSeen, 0, capacity);
    const float reading = feed.shortTerm.load();
    blocksSeen = blocks;

    // Blocks that ended between two ticks share the reading of the last one.
    for (int i = 0; i < fresh; ++i)
    {
        readings[(size_t) writeIndex] = reading;
        writeIndex = (writeIndex + 1) % capacity;
        count = std::min (count + 1, capacity);
    }
}

void LoudnessHistory::clear() noexcept
{
    writeIndex = count = 0;
}

float LoudnessHistory::fromNewest (int age) const noexcept
{
    // Adding capacity wraps negative indices: writeIndex 0 with age 0 gives -1, then capacity - 1.
    return readings[(size_t) (((writeIndex - 1 - age) % capacity + capacity) % capacity)];
}
