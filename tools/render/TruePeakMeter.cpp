#include "tools/render/TruePeakMeter.h"

#include "engine/dsp/KaiserWindow.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
    constexpr int oversampling = 16;
    constexpr int phases = oversampling - 1;    // points between two samples
    constexpr int halfLength = 4096;        // taps on either side of a point
    constexpr int taps = 2 * halfLength;
    constexpr int blockLength = 32768;      // samples per transform: 24,577 new ones each time
    constexpr int bins = blockLength / 2 + 1;
    constexpr double beta = 9.0;            // the Kaiser window's

    struct FftwFree
    {
        void operator() (void* p) const { fftwf_free (p); }
    };

    template <typename T>
    using FftwArray = std::unique_ptr<T[], FftwFree>;

    template <typename T>
    FftwArray<T> allocate (size_t n)
    {
        auto* p = static_cast<T*> (fftwf_malloc (sizeof (T) * n));
        std::memset (static_cast<void*> (p), 0, sizeof (T) * n);
        return FftwArray<T> (p);
    }

    /** The transforms and the 15 fractional points' filters in the frequency
        domain, made once (FFTW's planner is not thread-safe) and shared: executing
        a plan on other arrays of the same alignment is. */
    struct Kernels
    {
        fftwf_plan forward = nullptr, backward = nullptr;
        std::vector<FftwArray<fftwf_complex>> phases; // filter p + 1's spectrum, scaled for the inverse transform

        Kernels()
        {
            auto time = allocate<float> (blockLength);
            auto spectrum = allocate<fftwf_complex> (bins);
            forward = fftwf_plan_dft_r2c_1d (blockLength, time.get(), spectrum.get(), FFTW_ESTIMATE);
            backward = fftwf_plan_dft_c2r_1d (blockLength, spectrum.get(), time.get(), FFTW_ESTIMATE);

            constexpr double pi = 3.14159265358979323846;
            std::vector<double> g ((size_t) taps);

            for (int p = 1; p < oversampling; ++p)
            {
                // y[n] = sum g[k] x[n - k]: the point tau = p / 16 of a sample after
                // x[n - halfLength], from the samples halfLength either side of it.
                const double tau = (double) p / oversampling;
                double sum = 0.0;

                for (int k = 0; k < taps; ++k)
                {
                    const double t = tau - halfLength + k;
                    const double r = t / halfLength;
                    const double window = std::abs (r) < 1.0 ? kaiser::window (r, beta) : 0.0;
                    g[(size_t) k] = std::sin (pi * t) / (pi * t) * window;
                    sum += g[(size_t) k];
                }

                std::fill (time.get(), time.get() + blockLength, 0.0f);
                for (int k = 0; k < taps; ++k)
                    time[(size_t) k] = (float) (g[(size_t) k] / sum);

                auto phase = allocate<fftwf_complex> (bins);
                fftwf_execute_dft_r2c (forward, time.get(), phase.get());

                for (int b = 0; b < bins; ++b)
                {
                    phase[(size_t) b][0] /= (float) blockLength;
                    phase[(size_t) b][1] /= (float) blockLength;
                }

                phases.push_back (std::move (phase));
            }
        }

        // At the process's exit: the plans, then what FFTW's planner keeps of its own.
        ~Kernels()
        {
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (backward);
            fftwf_cleanup();
        }
    };

    const Kernels& kernels()
    {
        static std::once_flag once;
        static std::unique_ptr<Kernels> k;
        std::call_once (once, [] { k = std::make_unique<Kernels>(); });
        return *k;
    }
}

struct TruePeakMeter::Channel
{
    FftwArray<float> block = allocate<float> (blockLength);    // taps - 1 samples of history, then the new ones
    FftwArray<fftwf_complex> spectrum = allocate<fftwf_complex> (bins);
    FftwArray<fftwf_complex> turned = allocate<fftwf_complex> (bins);
    std::vector<FftwArray<float>> points;                       // each fractional point's values over the block
    FftwArray<float> tops = allocate<float> (blockLength);      // the largest of each output's 16 values
    int filled = taps - 1;                                      // the silence before the file

    // The reconstruction's last two values in time order, and the peak so far.
    float before = 0.0f, last = 0.0f;
    double peak = 0.0;

    Channel()
    {
        for (int p = 1; p < oversampling; ++p)
            points.push_back (allocate<float> (blockLength));
    }

    /** The next value of the reconstruction in time order: where the one before
        was a local maximum that could top the peak, a parabola through it and its
        neighbours finds the top between them (which a grid of 16 points per sample
        misses by up to 0.04 dB near the Nyquist frequency). */
    void track (float v) noexcept
    {
        v = std::abs (v);
        const float y0 = before, y1 = last, y2 = v;
        before = last;
        last = v;

        if (y1 < y0 || y1 < y2 || (double) y1 * 1.01 < peak)
            return;

        const double curvature = 2.0 * y1 - y0 - y2;
        const double top = curvature > 0.0 ? y1 + (y2 - y0) * (double) (y2 - y0) / (8.0 * curvature) : y1;
        peak = std::max (peak, top);
    }
};

TruePeakMeter::TruePeakMeter (int numChannels)
{
    kernels();

    for (int c = 0; c < numChannels; ++c)
        channels.push_back (std::make_unique<Channel>());
}

TruePeakMeter::~TruePeakMeter() = default;

void TruePeakMeter::addSample (Channel& c, float x)
{
    c.block[(size_t) c.filled++] = x;

    if (c.filled == blockLength)
        processBlock (c);
}

void TruePeakMeter::add (const float* const* data, int n)
{
    for (size_t ch = 0; ch < channels.size(); ++ch)
        for (int i = 0; i < n; ++i)
            addSample (*channels[ch], data[ch][i]);
}

void TruePeakMeter::addInterleaved (const float* frames, int n)
{
    const auto count = channels.size();

    for (int i = 0; i < n; ++i)
        for (size_t ch = 0; ch < count; ++ch)
            addSample (*channels[ch], frames[(size_t) i * count + ch]);
}

void TruePeakMeter::processBlock (Channel& c)
{
    const auto& k = kernels();

    // The rest of a block that the file does not fill is the silence after it.
    std::fill (c.block.get() + c.filled, c.block.get() + blockLength, 0.0f);
    fftwf_execute_dft_r2c (k.forward, c.block.get(), c.spectrum.get());

    for (size_t p = 0; p < k.phases.size(); ++p)
    {
        const auto& phase = k.phases[p];

        // The product written out: std::complex's would check every bin for NaNs.
        for (int b = 0; b < bins; ++b)
        {
            const float xr = c.spectrum[(size_t) b][0], xi = c.spectrum[(size_t) b][1];
            const float gr = phase[(size_t) b][0], gi = phase[(size_t) b][1];
            c.turned[(size_t) b][0] = xr * gr - xi * gi;
            c.turned[(size_t) b][1] = xr * gi + xi * gr;
        }

        fftwf_execute_dft_c2r (k.backward, c.turned.get(), c.points[p].get());
    }

    // Points whose filter window lies inside the block, from taps - 1 on: output i
    // holds the points after sample i - halfLength, in time order after that sample.
    // Outputs whose largest value is too low to top the peak are stepped over: the
    // tracker picks up again from the last two points before the next one.
    const auto sample = [&c] (int i) { return c.block[(size_t) (i - halfLength)]; };
    float* tops = c.tops.get();

    for (int i = taps - 1; i < blockLength; ++i)
        tops[i] = std::abs (sample (i));

    for (const auto& p : c.points)
        for (int i = taps - 1; i < blockLength; ++i)
            tops[i] = std::max (tops[i], std::abs (p[(size_t) i]));

    bool stepped = false;

    for (int i = taps - 1; i < blockLength; ++i)
    {
        if ((double) tops[i] * 1.01 < c.peak)
        {
            stepped = true;
            continue;
        }

        if (stepped)
        {
            c.before = std::abs (c.points[phases - 2][(size_t) (i - 1)]);
            c.last = std::abs (c.points[phases - 1][(size_t) (i - 1)]);
            stepped = false;
        }

        c.track (sample (i));

        for (const auto& p : c.points)
            c.track (p[(size_t) i]);
    }

    if (stepped)
    {
        c.before = std::abs (c.points[phases - 2][(size_t) (blockLength - 1)]);
        c.last = std::abs (c.points[phases - 1][(size_t) (blockLength - 1)]);
    }

    std::copy (c.block.get() + blockLength - (taps - 1), c.block.get() + blockLength, c.block.get());
    c.filled = taps - 1;
}

double TruePeakMeter::finish()
{
    double peak = 0.0;

    for (auto& c : channels)
    {
        // The silence after the file, until the points halfLength samples past its
        // last sample are in: the reconstruction's ringing there.
        for (int i = 0; i < taps - 1; ++i)
            addSample (*c, 0.0f);

        if (c->filled > taps - 1)
            processBlock (*c);

        c->track (0.0f);
        peak = std::max (peak, c->peak);
    }

    return peak;
}
