/*
 * Interpolates and decimates by two, spending arithmetic only on the taps that makeFilter() keeps.
 * prepare() sizes the histories from those filters and has to run before any audio; it stores the
 * address of the kernels, so that object must outlive the stage. For up(), the input is first
 * written at upInput(), whereas down() splits its input into the two phases itself. Both finish by
 * shifting the end of the block to the front, ready for the next call.
 */
#include "engine/dsp/HalfBandStage.h"

#include <algorithm>
#include <cassert>

bool HalfBandStage::canRun (const std::vector<double>& impulse) noexcept
{
    // The centre index has to be odd so that the alternate taps fall on the outer ends: 7 taps
    // give order 6 and m = 1, while 9 taps give order 8 and fail. Only the length is tested, not
    // the zeros.
    return impulse.size() >= 3 && (impulse.size() - 1) % 4 == 2;
}

HalfBandStage::Filter HalfBandStage::makeFilter (const std::vector<double>& impulse, double gain)
{
    assert (canRun (impulse));

    Filter f;
    const int half = (int) (impulse.size() - 1) / 2; // 2m + 1, the centre tap's index
    f.m = (half - 1) / 2;

    // With 7 taps half is 3, so taps 0 and 2 are kept and tap 1 is skipped. Taps 4 and 6 are never
    // read, so the impulse has to be symmetric.
    for (int k = 0; k < half; k += 2)
        f.taps.push_back (gain * impulse[(size_t) k]);

    f.centre = gain * impulse[(size_t) half];
    return f;
}

void HalfBandStage::prepare (const std::vector<double>& upImpulse, const std::vector<double>& downImpulse,
                             int numChannels, int maxInputSamples, const VectorKernels& k)
{
    kernels = &k;

    // Zero-stuffing halves the level; the up filter's gain of 2 makes it up. Scaling
    // the taps by 2 is exact, so this is the same as doubling the input.
    upFilter = makeFilter (upImpulse, 2.0);
    downFilter = makeFilter (downImpulse, 1.0);
    latency = (double) (upImpulse.size() - 1 + downImpulse.size() - 1) * 0.5;

    const int block = std::max (1, maxInputSamples);
    channels.assign ((size_t) std::max (1, numChannels), {});

    for (auto& c : channels)
    {
        c.upHistory.assign ((size_t) (2 * upFilter.m + 1 + block), 0.0);
        c.evenHistory.assign ((size_t) (2 * downFilter.m + 1 + block), 0.0);
        c.oddHistory.assign ((size_t) (downFilter.m + 1 + block), 0.0);
    }

    scratch.assign ((size_t) block, 0.0);
}

void HalfBandStage::reset() noexcept
{
    for (auto& c : channels)
    {
        std::fill (c.upHistory.begin(), c.upHistory.end(), 0.0);
        std::fill (c.evenHistory.begin(), c.evenHistory.end(), 0.0);
        std::fill (c.oddHistory.begin(), c.oddHistory.end(), 0.0);
    }
}

// The ranges overlap when n is below historyLength; copying front to back still works because the
// target starts before the source.
void HalfBandStage::keepHistory (std::vector<double>& buffer, int historyLength, int n) noexcept
{
    // The last historyLength samples move to the front for the next block.
    std::copy (buffer.begin() + n, buffer.begin() + n + historyLength, buffer.begin());
}

double* HalfBandStage::upInput (int channel) noexcept
{
    return channels[(size_t) channel].upHistory.data() + 2 * upFilter.m + 1;
}

void HalfBandStage::up (int channel, double* out, int n) noexcept
{
    auto& c = channels[(size_t) channel];
    const int m = upFilter.m;
    const int history = 2 * m + 1;
    const double* x = c.upHistory.data() + history;

    kernels->symmetricSum (x, upFilter.taps.data(), m, 2 * m + 1, scratch.data(), n);

    const double centre = upFilter.centre;

    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = scratch[(size_t) i];
        // For i < m this reads the history in front of the block, which is why the shift waits
        // until the loop is done.
        out[2 * i + 1] = x[i - m] * centre;
    }

    keepHistory (c.upHistory, history, n);
}

void HalfBandStage::down (int channel, const double* in, double* out, int n) noexcept
{
    auto& c = channels[(size_t) channel];
    const int m = downFilter.m;
    const int evenLength = 2 * m + 1;
    const int oddLength = m + 1;
    double* even = c.evenHistory.data() + evenLength;
    double* odd = c.oddHistory.data() + oddLength;

    // Both phases are copied out before the first output is written, which is what lets in and out
    // share a buffer.
    for (int i = 0; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }

    kernels->symmetricSum (even, downFilter.taps.data(), m, 2 * m + 1, out, n);

    const double centre = downFilter.centre;
    // With m = 1, out[i] takes in[2 * i - 3], the point 2m + 1 raised-rate samples back around
    // which the even sum is centred.
    const double* delayed = odd - oddLength;

    for (int i = 0; i < n; ++i)
        out[i] += delayed[i] * centre;

    keepHistory (c.evenHistory, evenLength, n);
    keepHistory (c.oddHistory, oddLength, n);
}
