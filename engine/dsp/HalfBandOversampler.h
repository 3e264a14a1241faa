#pragma once

#include "engine/dsp/HalfBandStage.h"

#include <cstddef>
#include <vector>

/** A chain of 2x half-band stages: factor 2^stages, for one or two channels.

    Upsampling, each stage writes straight behind the next stage's history, the last
    one into a buffer at the raised rate; down-sampling runs the stages in reverse,
    each into a buffer at its lower rate, the first one into the caller's block.

    prepare() allocates; reset(), processUp() and processDown() never do.
*/
class HalfBandOversampler
{
public:
    struct StageImpulses
    {
        std::vector<double> up, down;
    };

    void prepare (const std::vector<StageImpulses>& stages, int numChannels, int maxBlock, const VectorKernels& kernels);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << (int) stages.size(); }

    /** Latency at the host rate: each stage's, divided by the factor up to it. */
    double getLatency() const noexcept;

    /** Upsamples n samples of each channel; returns the raised-rate channel (n * factor samples). */
    double* processUp (int channel, const double* in, int n) noexcept;

    /** Downsamples what processUp() returned, after it was worked on, into n samples. */
    void processDown (int channel, double* out, int n) noexcept;

private:
    std::vector<HalfBandStage> stages;
    std::vector<std::vector<double>> buffers; // [stage * channels + channel], the stage's raised rate
    int numChannels = 0;

    double* buffer (int stage, int channel) noexcept { return buffers[(std::size_t) (stage * numChannels + channel)].data(); }
};
