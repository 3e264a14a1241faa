#pragma once

#include <algorithm>
#include <vector>

/** A whole-sample delay for one channel.

    prepare() allocates room for the longest delay; setDelay(), reset() and process()
    never allocate. A delay of 0 passes samples through untouched.
*/
class SampleDelay
{
public:
    void prepare (int maxDelaySamples)
    {
        ring.assign ((size_t) std::max (1, maxDelaySamples), 0.0);
        spare.assign (ring.size(), 0.0);
        delay = std::min (delay, (int) ring.size());
        reset();
    }

    void setDelay (int samples) noexcept
    {
        delay = std::clamp (samples, 0, (int) ring.size());
        position = position < delay ? position : 0;
    }
    int getDelay() const noexcept          { return delay; }

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0);
        position = 0;
    }

    /** Delays n samples in place. */
    void process (double* x, int n) noexcept
    {
        if (delay == 0)
            return;

        if (n >= delay)
        {
            // A block at least as long as the delay: the block moves up by delay
            // samples, the stored ones (oldest first) fill the front, and its last
            // delay samples are stored in their place.
            const auto d = (size_t) delay;
            const auto p = (size_t) position;
            std::copy_n (x + n - delay, d, spare.begin());
            std::copy_backward (x, x + n - delay, x + n);
            std::copy (ring.begin() + (std::ptrdiff_t) p, ring.begin() + (std::ptrdiff_t) d, x);
            std::copy_n (ring.begin(), p, x + (d - p));
            std::copy_n (spare.begin(), d, ring.begin());
            position = 0;
            return;
        }

        // Each sample trades places with the one stored delay samples ago: in runs up
        // to the ring's end, as plain block swaps.
        for (int i = 0; i < n;)
        {
            const int run = std::min (n - i, delay - position);
            std::swap_ranges (x + i, x + i + run, ring.begin() + position);
            i += run;
            position = position + run < delay ? position + run : 0;
        }
    }

private:
    std::vector<double> ring, spare;
    int delay = 0;
    int position = 0;
};
