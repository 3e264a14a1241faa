/*
 * Gathers loudness and true peak in one pass by giving both meters the same interleaved copy of
 * each block. Check ready() before the first add(), since a failed ebur128_init() leaves a null
 * state, and call measure() after the last block, because it finishes the true-peak meter.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/dsp/Decibels.h"
#include "tools/render/TruePeakMeter.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace render
{
    using Ebur128 = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

    /** A file's integrated loudness (libebur128) and true peak (TruePeakMeter), fed block by block. */
    struct LoudnessMeter
    {
        LoudnessMeter (int numChannels, double rate)
            : loudness (ebur128_init ((unsigned) numChannels, (unsigned long) rate, EBUR128_MODE_I),
                        [] (ebur128_state* s) { ebur128_destroy (&s); }),
              truePeak (numChannels),
              channels (numChannels)
        {
        }

        bool ready() const { return loudness != nullptr; }

        bool add (const juce::AudioBuffer<float>& b, int n)
        {
            /* An empty block counts as success, and a negative n never reaches the size_t
               conversions below. */
            if (n <= 0)
                return true;

            interleaved.resize ((size_t) (n * channels));

            /* Frame by frame: in stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7. */
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) (i * channels + ch)] = b.getSample (ch, i);

            truePeak.addInterleaved (interleaved.data(), n);
            return ebur128_add_frames_float (loudness.get(), interleaved.data(), (size_t) n) == EBUR128_SUCCESS;
        }

        /** Once, at the end. */
        bool measure (double& lufs, double& truePeakDb)
        {
            if (ebur128_loudness_global (loudness.get(), &lufs) != EBUR128_SUCCESS)
                return false;

            const double peak = truePeak.finish();
            /* A zero peak has no finite logarithm, so silence reads as minus infinity, which
               std::isfinite can tell apart. */
            truePeakDb = peak > 0.0 ? decibels::fromGain (peak) : -HUGE_VAL;
            return true;
        }

        Ebur128 loudness;
        TruePeakMeter truePeak;
        int channels;
        std::vector<float> interleaved;
    };
}
