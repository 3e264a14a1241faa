#pragma once

#include <array>
#include <vector>

/** Linear-phase lowpass that empties the top of the band ahead of the ceiling limiter.

    The limiter's detector reconstructs the signal exactly only up to 0.475 of the
    sample rate; above that its half-sample interpolation falls off (-0.04 dB at 0.48,
    -6.5 dB at 0.495), as any interpolator of finite length must. Content there (the
    curve's and the clip's harmonics, aliased material) would let the output rise over
    the ceiling on a converter that rebuilds the whole band. This filter keeps the band
    up to 0.4535 of the rate (20 kHz at 44.1 kHz, higher at higher rates) flat within
    1e-5 (0.0001 dB), is 6 dB down at 0.47, more than 50 dB down at 0.48 and more than
    95 dB down from 0.4825 up to the Nyquist frequency.

    The design: 255 taps, a sinc with its cut-off at 0.47 of the rate under a Kaiser
    window (beta 10), scaled to unity gain at 0 Hz. Its delay is 127 samples.

    Each channel is filtered on its own. prepare() allocates; reset() and process()
    do not. Each output depends only on the input, never on how it was split into
    calls.
*/
class BandLimitFilter
{
public:
    static constexpr int taps = 255;
    static constexpr int delaySamples = (taps - 1) / 2;

    BandLimitFilter();

    /** Room for the channels; clears them. */
    void prepare (int numChannels);
    void reset() noexcept;

    /** Filters n samples of channel ch in place (the output is delaySamples late). */
    void process (int ch, double* x, int n) noexcept;

private:
    static constexpr int run = 128;
    static constexpr int historyLength = taps - 1;

    std::array<double, delaySamples + 1> coefs {};    // h[0..delaySamples]; the rest mirrors them
    std::vector<std::array<double, historyLength + run>> windows;
};
