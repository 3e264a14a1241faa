#pragma once

#include <algorithm>
#include <limits>

/** A peak reading as the meters hold it: it follows every new high at once, stays
    for a number of ticks, then falls by a fixed step per tick down to a floor. */
struct HeldPeak
{
    float value = -100.0f;
    int ticksLeft = 0;

    void update (float x, int holdTicks, float fallPerTick, float floor = std::numeric_limits<float>::lowest()) noexcept
    {
        if (x >= value)
        {
            value = x;
            ticksLeft = holdTicks;
        }
        else if (ticksLeft > 0)
        {
            --ticksLeft;
        }
        else
        {
            value = std::max (value - fallPerTick, floor);
        }
    }
};
