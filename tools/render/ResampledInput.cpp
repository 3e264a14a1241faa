/*
 * Puts a sample-rate converter between an audio source and its reader. wrap() builds it around a
 * source that it then owns; read() hands out planar frames from `pending` and calls refill() when
 * that buffer runs dry. refill() pulls one chunk, interleaves it for soxr and appends what comes
 * out; once the source has ended, it drains the filter until nothing more comes.
 */
#include "tools/render/ResampledInput.h"

#include <algorithm>

namespace render
{
    namespace
    {
        constexpr int chunkFrames = 4096;
    }

    std::unique_ptr<AudioInput> ResampledInput::wrap (std::unique_ptr<AudioInput> source, double rate, juce::String& error)
    {
        std::unique_ptr<ResampledInput> r (new ResampledInput());
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        soxr_error_t err = nullptr;
        r->resampler = soxr_create (source->sampleRate, rate, (unsigned) source->channels, &err, &io, &quality, nullptr);

        if (err != nullptr || r->resampler == nullptr)
        {
            error = "cannot resample from " + juce::String (source->sampleRate, 0) + " to " + juce::String (rate, 0)
                  + " Hz" + (err != nullptr ? juce::String (": ") + err : juce::String());
            return nullptr;
        }

        r->sampleRate = rate;
        r->channels = source->channels;
        const auto ratio = rate / source->sampleRate;
        // A negative claim is passed on as -1 instead of being scaled. Otherwise lengths follow
        // the ratio: 441000 frames at 44100 Hz become 480000 at 48000 Hz.
        r->claimedFrames = source->claimedFrames < 0 ? -1 : (juce::int64) std::llround ((double) source->claimedFrames * ratio);
        r->expectedFrames = (juce::int64) std::llround ((double) source->expectedFrames * ratio);
        r->sourceBlock.resize ((size_t) (chunkFrames * source->channels));
        r->interleavedIn.resize (r->sourceBlock.size());
        r->source = std::move (source);
        return r;
    }

    ResampledInput::~ResampledInput()
    {
        if (resampler != nullptr)
            soxr_delete (resampler);
    }

    bool ResampledInput::refill()
    {
        const int ch = channels;
        const auto ratio = sampleRate / source->sampleRate;
        // Space for one chunk's output plus 64 frames: from 44100 to 48000 Hz, 4096 * 1.0884
        // rounds up to 4459, so room is 4523.
        const auto room = (size_t) std::ceil (chunkFrames * ratio) + 64;
        pending.erase (pending.begin(), pending.begin() + (long) pendingStart);
        pendingStart = 0;
        const auto kept = pending.size();
        pending.resize (kept + room * (size_t) ch);
        size_t produced = 0;

        if (! sourceEnded)
        {
            std::vector<float*> planes ((size_t) ch);
            for (int c = 0; c < ch; ++c)
                planes[(size_t) c] = sourceBlock.data() + (size_t) (c * chunkFrames);

            const int got = source->read (planes.data(), chunkFrames);

            if (got < 0)
            {
                error = source->error;
                // Drops the space just added for output, which would otherwise be read as audio.
                pending.resize (kept);
                return false;
            }

            sourceEnded = got < chunkFrames;

            for (int i = 0; i < got; ++i)
                for (int c = 0; c < ch; ++c)
                    interleavedIn[(size_t) (i * ch + c)] = planes[(size_t) c][i];

            size_t used = 0;
            soxr_process (resampler, interleavedIn.data(), (size_t) got, &used, pending.data() + kept, room, &produced);
        }
        else if (! flushed)
        {
            // A null input tells soxr that the signal has ended. The tail may take several calls,
            // so only a call that yields nothing sets `flushed`.
            soxr_process (resampler, nullptr, 0, nullptr, pending.data() + kept, room, &produced);
            flushed = produced == 0;
        }

        pending.resize (kept + produced * (size_t) ch);

        if (sourceEnded && warning.isEmpty())
            warning = source->warning;

        // The last chunk may yield no frames by itself; returning true until `flushed` is set
        // makes read() come back for the tail.
        return produced > 0 || ! flushed;
    }

    int ResampledInput::read (float* const* dest, int frames)
    {
        const int ch = channels;
        int done = 0;

        while (done < frames)
        {
            const auto available = (pending.size() - pendingStart) / (size_t) ch;

            if (available == 0)
            {
                if (! refill())
                {
                    // refill() returns false at the end as well as on failure, and a non-empty
                    // error tells them apart. At the end the caller gets the frames copied so far,
                    // possibly 0.
                    if (error.isNotEmpty())
                        return -1;

                    break;
                }

                continue;
            }

            const auto n = std::min ((size_t) (frames - done), available);

            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < ch; ++c)
                    dest[c][(size_t) done + i] = pending[pendingStart + i * (size_t) ch + (size_t) c];

            pendingStart += n * (size_t) ch;
            done += (int) n;
        }

        return done;
    }
}
