#pragma once

#include "tools/render/AudioInput.h"

#include <soxr.h>

#include <vector>

namespace render
{
    /** An input read at another sample rate: libsoxr's very-high-quality setting
        (28-bit precision, linear phase, the pass band flat to 0.913 of the lower
        rate's Nyquist frequency) between the file and the reader. The first
        frame read is the resampled signal's first frame (soxr takes its own
        filter delay out), and the stream ends with the input, flushed. */
    class ResampledInput final : public AudioInput
    {
    public:
        /** Null (with error set) when the resampler cannot be made. */
        static std::unique_ptr<AudioInput> wrap (std::unique_ptr<AudioInput> source, double rate, juce::String& error);
        ~ResampledInput() override;

        int read (float* const* dest, int frames) override;

    private:
        ResampledInput() = default;
        /** Resamples more of the source into `pending`; false when nothing more comes. */
        bool refill();

        std::unique_ptr<AudioInput> source;
        soxr_t resampler = nullptr;
        std::vector<float> sourceBlock, interleavedIn, pending;
        size_t pendingStart = 0;
        bool sourceEnded = false, flushed = false;
    };
}
