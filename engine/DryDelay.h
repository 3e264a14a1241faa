#pragma once

#include <juce_dsp/juce_dsp.h>

/** The raw input kept for bypass, delta and the input's meters: each chunk is
    written into a ring as it arrives, and read back the chain's latency later, so
    that it lines up sample for sample with the chunk's output.

    Audio thread only, after prepare() (which allocates).
*/
class DryDelay
{
public:
    /** Room for chunks of up to blockSize samples and delays of up to
        capacity - blockSize samples; two channels. */
    void prepare (int blockSize, int capacity);

    /** Forgets the input: silence, writing from the start of the ring. */
    void reset();

    /** Writes one chunk's input (1 or 2 channels) and returns where it began. */
    int capture (juce::dsp::AudioBlock<double> block) noexcept;

    /** The n samples written at writePosition, read back `latency` samples earlier,
        into the aligned buffer. */
    void readAligned (int writePosition, int latency, int n, int channels) noexcept;

    /** The aligned input of the last readAligned(), channel 0 or 1. */
    const double* aligned (int channel) const noexcept { return alignedDry.getReadPointer (channel); }

private:
    juce::AudioBuffer<double> alignedDry; // the dry input lined up with one chunk's output
    juce::AudioBuffer<double> ring;
    int writePos = 0;
    int capacity = 1;
};
