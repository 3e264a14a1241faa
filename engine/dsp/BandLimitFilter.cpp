/*
 * A linear-phase low-pass that removes what lies above the band, run in place per channel.
 * prepare() designs a Kaiser-windowed sinc for the rate and keeps only its first half and centre,
 * as the taps are symmetric. process() keeps the last taps - 1 inputs of each channel between
 * calls, so how the signal is cut into blocks leaves the filtering unchanged.
 */
#include "engine/dsp/BandLimitFilter.h"

#include "engine/dsp/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double attenuationDb = 100.0;
    // Kaiser's shape formula for attenuations above 50 dB; here it gives about 10.06.
    constexpr double beta = 0.1102 * (attenuationDb - 8.7);
    constexpr int fewestTaps = 33;

    double passEdgeFor (double sampleRate) noexcept
    {
        return sampleRate > 0.0 ? std::min (BandLimitFilter::highestPassEdge, BandLimitFilter::flatToHz / sampleRate)
                                : BandLimitFilter::highestPassEdge;
    }
}

int BandLimitFilter::tapsFor (double sampleRate) noexcept
{
    // Kaiser's estimate of the length for the attenuation over the transition.
    const auto transition = stopEdge - passEdgeFor (sampleRate);
    const auto estimate = (int) std::ceil ((attenuationDb - 7.95) / (14.36 * transition));
    // Setting the lowest bit makes the length odd, so there is a middle tap: a transition of 0.03
    // gives 214, which becomes 215.
    return std::max (fewestTaps, estimate | 1);
}

void BandLimitFilter::prepare (double sampleRate, int numChannels, const VectorKernels& k)
{
    kernels = &k;
    taps = tapsFor (sampleRate);

    const int centre = getDelaySamples();
    const double cutoff = 0.5 * (passEdgeFor (sampleRate) + stopEdge);
    coefs.assign ((size_t) centre + 1, 0.0);
    double sum = 0.0;

    for (int i = 0; i <= centre; ++i)
    {
        const double t = i - centre;
        const double r = t / centre;
        const double window = kaiser::window (r, beta);
        // At the centre the sinc is 0/0, so its limit is used.
        const double ideal = i == centre ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        coefs[(size_t) i] = ideal * window;
        // Each stored side tap stands for two, so it counts twice; dividing by the sum then gives
        // unity gain at DC.
        sum += (i == centre ? 1.0 : 2.0) * coefs[(size_t) i];
    }

    for (auto& c : coefs)
        c /= sum;

    windows.assign ((size_t) std::max (0, numChannels), std::vector<double> ((size_t) (taps - 1 + run), 0.0));
}

void BandLimitFilter::reset() noexcept
{
    for (auto& w : windows)
        std::fill (w.begin(), w.end(), 0.0);
}

void BandLimitFilter::process (int ch, double* x, int n) noexcept
{
    double* w = windows[(size_t) ch].data();
    const int history = taps - 1, delay = getDelaySamples();
    const double centreTap = coefs[(size_t) delay];

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        // The input is copied out first because the outputs overwrite x.
        std::copy (x + start, x + start + count, w + history);

        // The symmetric pairs in order, then the centre tap: every output's sum is
        // formed the same way, whatever the run it falls in.
        const double* newest = w + history;
        kernels->symmetricSum (newest, coefs.data(), delay - 1, history, x + start, count);

        for (int i = 0; i < count; ++i)
            x[start + i] += centreTap * newest[i - delay];

        // Moves the newest history samples to the front for the next run. In a short run the
        // ranges overlap, which std::copy allows as the destination starts earlier.
        std::copy (w + count, w + count + history, w);
    }
}
