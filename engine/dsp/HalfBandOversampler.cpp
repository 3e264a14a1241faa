/*
 * Runs a signal up through a cascade of doubling stages and back down, holding the raised-rate
 * blocks here while the stages hold the filter histories. For each block, a channel's processUp()
 * comes before its processDown(), which reads the last buffer and overwrites the lower ones. At
 * least one stage has to be prepared, since processUp() writes to stages[0].
 */
#include "engine/dsp/HalfBandOversampler.h"

#include <algorithm>

void HalfBandOversampler::prepare (const std::vector<StageImpulses>& impulses, int channels,
                                   int maxBlock, const VectorKernels& kernels)
{
    numChannels = std::max (1, channels);
    stages.assign (impulses.size(), {});
    buffers.assign (impulses.size() * (size_t) numChannels, {});

    int inputSamples = std::max (1, maxBlock);

    for (size_t s = 0; s < impulses.size(); ++s)
    {
        stages[s].prepare (impulses[s].up, impulses[s].down, numChannels, inputSamples, kernels);
        // With maxBlock 64, stage 0 takes 64 samples and stage 1 takes 128, so their buffers hold
        // 128 and 256.
        inputSamples *= 2;

        for (int ch = 0; ch < numChannels; ++ch)
            buffers[s * (size_t) numChannels + (size_t) ch].assign ((size_t) inputSamples, 0.0);
    }
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

double HalfBandOversampler::getLatency() const noexcept
{
    double latency = 0.0;
    double order = 1.0;

    for (const auto& stage : stages)
    {
        // A stage's latency counts samples at its raised rate, so its own doubling goes into the
        // divisor first: 62 and 22 give 62 / 2 + 22 / 4 = 36.5.
        order *= 2.0;
        latency += stage.getLatency() / order;
    }

    return latency;
}

double* HalfBandOversampler::processUp (int channel, const double* in, int n) noexcept
{
    const int last = (int) stages.size() - 1;
    std::copy (in, in + n, stages[0].upInput (channel));

    for (int s = 0; s <= last; ++s)
    {
        double* out = s < last ? stages[(size_t) s + 1].upInput (channel) : buffer (s, channel);
        stages[(size_t) s].up (channel, out, n);
        n *= 2;
    }

    return buffer (last, channel);
}

void HalfBandOversampler::processDown (int channel, double* out, int n) noexcept
{
    for (int s = (int) stages.size() - 1; s >= 0; --s)
    {
        // n counts samples at the lowest rate: with n = 64, stage 2 puts out 256, stage 1 128 and
        // stage 0 the caller's 64.
        const int outSamples = n << s;
        double* target = s > 0 ? buffer (s - 1, channel) : out;
        stages[(size_t) s].down (channel, buffer (s, channel), target, outSamples);
    }
}
