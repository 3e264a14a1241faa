#include "engine/dsp/SampleDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// The delay against the signal read delay samples back, over blocks shorter and
// longer than the delay in any order.
TEST (SampleDelay, EverySampleComesOutDelaySamplesLater)
{
    for (int delay : { 1, 3, 7, 64, 300 })
    {
        SCOPED_TRACE (delay);
        std::vector<double> signal (20000);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = (double) i + 1.0;

        SampleDelay line;
        line.prepare (512);
        line.setDelay (delay);

        auto out = signal;
        uint32_t seed = (uint32_t) delay;

        for (int start = 0; start < (int) out.size();)
        {
            seed = seed * 1664525u + 1013904223u;
            const int count = std::min ((int) out.size() - start, 1 + (int) (seed >> 24) * 2);
            line.process (out.data() + start, count);
            start += count;
        }

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < (size_t) delay ? 0.0 : signal[i - (size_t) delay]) << i;
    }
}
