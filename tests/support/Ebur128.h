#pragma once

// Debian's libebur128 as the independent loudness and true-peak reference.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace reference
{
    /** One libebur128 measurement over stereo frames. */
    class Ebur128
    {
    public:
        Ebur128 (double sampleRate, int mode)
            : state (ebur128_init (2, (unsigned long) sampleRate, mode), [] (ebur128_state* s) { ebur128_destroy (&s); })
        {
        }

        void add (const double* left, const double* right, size_t n)
        {
            interleaved.resize (2 * n);

            for (size_t i = 0; i < n; ++i)
            {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }

            ebur128_add_frames_double (state.get(), interleaved.data(), n);
        }

        /** Largest true peak over both channels, linear. */
        double truePeak() const
        {
            double peak = 0.0;

            for (unsigned ch = 0; ch < 2; ++ch)
            {
                double p = 0.0;
                ebur128_true_peak (state.get(), ch, &p);
                peak = std::max (peak, p);
            }

            return peak;
        }

        /** Gated loudness of everything added (needs EBUR128_MODE_I), LUFS. */
        double integrated() const
        {
            double l = -HUGE_VAL;
            ebur128_loudness_global (state.get(), &l);
            return l;
        }

        /** Loudness of the last 400 ms, LUFS. */
        double momentary() const
        {
            double l = -HUGE_VAL;
            ebur128_loudness_momentary (state.get(), &l);
            return l;
        }

        /** Loudness range (needs EBUR128_MODE_LRA), LU. */
        double range() const
        {
            double l = 0.0;
            ebur128_loudness_range (state.get(), &l);
            return l;
        }

        /** Loudness of the last 3 s, LUFS. */
        double shortTerm() const
        {
            double l = -HUGE_VAL;
            ebur128_loudness_shortterm (state.get(), &l);
            return l;
        }

    private:
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state;
        std::vector<double> interleaved;
    };

    inline double truePeak (const std::vector<double>& left, const std::vector<double>& right, double sampleRate)
    {
        Ebur128 meter (sampleRate, EBUR128_MODE_TRUE_PEAK);
        meter.add (left.data(), right.data(), left.size());
        return meter.truePeak();
    }
}
