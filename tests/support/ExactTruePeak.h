#pragma once

// Reference true-peak meter for tests, exact up to the Nyquist frequency: the signal's
// own band-limited reconstruction, read at 16 points per sample. The whole signal
// (samples outside it are zero) is padded with at least three times its length of
// silence and transformed once with FFTW; each fractional point p / 16 comes from
// the spectrum turned by that fraction of a sample and transformed back. That is the
// ideal reconstruction of the padded signal taken as periodic, which differs from the
// infinite one by a term that shrinks with the square of the padding (under 1e-4 of
// full scale for any signal here). The Nyquist bin, whose phase the samples cannot
// tell, is taken as a cosine on the samples.
//
// Nothing here is shared with the engine's detector or the other reference meter.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace exacttruepeak
{
    constexpr int oversampling = 16;

    namespace detail
    {
        struct FftwFree
        {
            void operator() (void* p) const     { fftw_free (p); }
        };

        template <typename T>
        using FftwArray = std::unique_ptr<T[], FftwFree>;

        /** FFTW's planner is not thread-safe; the tests may measure from several threads. */
        inline std::mutex& plannerLock()
        {
            static std::mutex m;
            return m;
        }

        inline size_t paddedLength (size_t n)
        {
            size_t m = 1024;

            while (m < 4 * n)
                m *= 2;

            return m;
        }
    }

    /** Per sample i: the largest magnitude of the reconstruction at x[i] and at the 15
        points between it and x[i + 1]. */
    inline std::vector<double> truePeaks (const double* x, size_t n)
    {
        using namespace detail;
        std::vector<double> peaks (n, 0.0);

        if (n == 0)
            return peaks;

        const auto m = paddedLength (n);
        const auto bins = m / 2 + 1;
        FftwArray<double> time ((double*) fftw_malloc (sizeof (double) * m));
        FftwArray<fftw_complex> spectrum ((fftw_complex*) fftw_malloc (sizeof (fftw_complex) * bins));
        FftwArray<fftw_complex> turned ((fftw_complex*) fftw_malloc (sizeof (fftw_complex) * bins));

        fftw_plan forward, backward;
        {
            std::lock_guard<std::mutex> lock (plannerLock());
            forward = fftw_plan_dft_r2c_1d ((int) m, time.get(), spectrum.get(), FFTW_ESTIMATE);
            backward = fftw_plan_dft_c2r_1d ((int) m, turned.get(), time.get(), FFTW_ESTIMATE);
        }

        std::fill (time.get(), time.get() + m, 0.0);
        std::copy (x, x + n, time.get());
        fftw_execute (forward);

        for (size_t i = 0; i < n; ++i)
            peaks[i] = std::abs (x[i]);

        constexpr double pi = 3.14159265358979323846;

        for (int p = 1; p < oversampling; ++p)
        {
            // x(t + tau) has the spectrum X[k] e^(2 pi i k tau / m).
            const double tau = (double) p / oversampling;

            for (size_t k = 0; k < bins; ++k)
            {
                const std::complex<double> bin (spectrum[k][0], spectrum[k][1]);
                const auto r = k == m / 2 ? std::complex<double> (bin.real() * std::cos (pi * tau), 0.0)
                                          : bin * std::polar (1.0 / (double) m, 2.0 * pi * (double) k * tau / (double) m);
                turned[k][0] = k == m / 2 ? r.real() / (double) m : r.real();
                turned[k][1] = r.imag();
            }

            fftw_execute (backward);

            for (size_t i = 0; i < n; ++i)
                peaks[i] = std::max (peaks[i], std::abs (time[i]));
        }

        {
            std::lock_guard<std::mutex> lock (plannerLock());
            fftw_destroy_plan (forward);
            fftw_destroy_plan (backward);
        }

        return peaks;
    }

    inline std::vector<double> truePeaks (const std::vector<double>& x)     { return truePeaks (x.data(), x.size()); }

    /** Largest magnitude of the reconstruction, at the samples and 15 points between
        each pair of neighbours. */
    inline double truePeak (const double* x, size_t n)
    {
        const auto peaks = truePeaks (x, n);
        return peaks.empty() ? 0.0 : *std::max_element (peaks.begin(), peaks.end());
    }

    inline double truePeak (const std::vector<double>& x)     { return truePeak (x.data(), x.size()); }
}
