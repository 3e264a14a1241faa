#include "engine/DryDelay.h"

#include <algorithm>

void DryDelay::prepare (int blockSize, int newCapacity)
{
    capacity = newCapacity;
    alignedDry.setSize (2, blockSize);
    ring.setSize (2, capacity);
}

void DryDelay::reset()
{
    ring.clear();
    writePos = 0;
}

int DryDelay::capture (juce::dsp::AudioBlock<double> block) noexcept
{
    // The raw input is the reference for bypass and delta.
    const int p0 = writePos;
    const int n = (int) block.getNumSamples();

    for (int c = 0; c < (int) block.getNumChannels(); ++c)
    {
        const double* x = block.getChannelPointer ((size_t) c);
        double* dst = ring.getWritePointer (c);
        const int first = juce::jmin (n, capacity - p0);
        std::copy (x, x + first, dst + p0);
        std::copy (x + first, x + n, dst);
    }

    writePos = (p0 + n) % capacity;
    return p0;
}

void DryDelay::readAligned (int writePosition, int latency, int n, int channels) noexcept
{
    // The chain's latency back from where this chunk was written: exactly what the
    // host is told, so the dry input lines up sample for sample with the output.
    int r = (writePosition - latency) % capacity;

    if (r < 0)
        r += capacity;

    const int first = juce::jmin (n, capacity - r);

    for (int c = 0; c < channels; ++c)
    {
        const double* src = ring.getReadPointer (c);
        double* dst = alignedDry.getWritePointer (c);
        std::copy (src + r, src + r + first, dst);
        std::copy (src, src + (n - first), dst + first);
    }
}
