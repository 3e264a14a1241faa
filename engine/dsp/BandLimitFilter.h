#pragma once

#include "engine/dsp/VectorKernels.h"

#include <vector>

/** Linear-phase lowpass that empties the top of the band ahead of the ceiling limiter.

    The limiter's detector reconstructs the signal exactly only up to 0.475 of the
    sample rate; above that its half-sample interpolation falls off (-0.04 dB at 0.48,
    -1.9 dB at 0.49, -6.5 dB at 0.495), as any interpolator of finite length must.
    Content there (the curve's and the clip's harmonics, aliased material) would let
    the output rise over the ceiling on a converter that rebuilds the whole band. This
    filter keeps the band up to 20 kHz flat within 1.5e-5 (0.00013 dB) and takes
    everything from 0.49 of the rate up at least 94 dB down; in between, its slope
    keeps what the detector misses of any tone under 0.005 dB. Below 44.1 kHz, where
    20 kHz lies beyond that, the flat band ends at 0.4535 of the rate instead.

    The design: a sinc with its cut-off halfway between the two edges under a Kaiser
    window for 100 dB (beta 10.06), as many taps as Kaiser's estimate asks for that
    transition (odd, at least 33), scaled to unity gain at 0 Hz: 177 taps at 44.1 kHz
    (delay 88 samples), 89 at 48 kHz (44), 33 from 88.2 kHz up (16).

    Each channel is filtered on its own. prepare() allocates; reset() and process()
    do not. Each output depends only on the input, never on how it was split into
    calls.
*/
class BandLimitFilter
{
public:
    /** Designs the filter for the rate and makes room for the channels, cleared; the
        kernels do the sums. */
    void prepare (double sampleRate, int numChannels, const VectorKernels& kernels = bestKernels());
    void reset() noexcept;

    /** Filters n samples of channel ch in place (the output is getDelaySamples() late). */
    void process (int ch, double* x, int n) noexcept;

    int getTaps() const noexcept                { return taps; }
    int getDelaySamples() const noexcept        { return (taps - 1) / 2; }

    /** The taps the design takes at a sample rate. */
    static int tapsFor (double sampleRate) noexcept;

    static constexpr double flatToHz = 20000.0;
    static constexpr double highestPassEdge = 0.4535;   // fractions of the sample rate
    static constexpr double stopEdge = 0.49;

private:
    static constexpr int run = 128;

    int taps = 1;
    std::vector<double> coefs;      // h[0..delay]; the rest mirrors them
    const VectorKernels* kernels = &bestKernels();
    std::vector<std::vector<double>> windows;
};
