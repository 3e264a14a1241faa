#pragma once

#include "engine/dsp/VectorKernels.h"

#include <vector>

/** One 2x stage: a half-band FIR up (one rate to twice it) and another down, per
    channel, from a designed impulse response of odd order 4m + 2 (every other tap
    zero apart from the centre one).

    Polyphase: an upsampled pair is one symmetric sum over the m + 1 non-zero outer
    taps (even output) and the centre tap times an input m samples back (odd output);
    a downsampled sample is the same sum over the even inputs plus the centre tap
    times an odd input m + 1 samples back. The zero taps are never touched. Each
    filter keeps its history in front of the block in one linear buffer, so a whole
    block runs as one loop over output samples, and the history moves once per block.

    The sums run in the order of the taps, from the outermost in, so the output
    matches a direct-form filter over the same taps to the last bit or two.

    prepare() allocates; reset(), up() and down() never do.
*/
class HalfBandStage
{
public:
    /** True when an impulse response has the shape this stage runs. */
    static bool canRun (const std::vector<double>& impulse) noexcept;

    void prepare (const std::vector<double>& upImpulse, const std::vector<double>& downImpulse,
                  int numChannels, int maxInputSamples, const VectorKernels& kernels);
    void reset() noexcept;

    /** Where the next block of up to maxInputSamples samples to be upsampled goes,
        right after the filter's history; the stage below writes its output here. */
    double* upInput (int channel) noexcept;

    /** The n samples placed at upInput() in, 2n out. */
    void up (int channel, double* out, int n) noexcept;

    /** 2n samples in, n out. in and out may be the same buffer. */
    void down (int channel, const double* in, double* out, int n) noexcept;

    /** Latency at the stage's lower rate, up and down together. */
    double getLatency() const noexcept { return latency; }

private:
    struct Filter
    {
        std::vector<double> taps; // the non-zero outer taps, outermost first
        double centre = 0.0;
        int m = 0;
    };

    struct Channel
    {
        std::vector<double> upHistory;   // 2m + 1 past inputs, then the block
        std::vector<double> evenHistory; // 2m + 1 past even inputs, then the block
        std::vector<double> oddHistory;  // m + 1 past odd inputs, then the block
    };

    static Filter makeFilter (const std::vector<double>& impulse, double gain);
    static void keepHistory (std::vector<double>& buffer, int historyLength, int n) noexcept;

    const VectorKernels* kernels = nullptr;
    Filter upFilter, downFilter;
    std::vector<Channel> channels;
    std::vector<double> scratch;
    double latency = 0.0;
};
