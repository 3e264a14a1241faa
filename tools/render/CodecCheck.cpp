/*
 * Measures what a lossy codec does to a master by encoding it in memory, decoding it again and
 * metering the decode. Text choices are parsed first, then the encoder itself is asked whether it
 * opens with the channels and rate, and only then does audio flow: converter, FIFO, encoder,
 * decoder, float conversion, meters. Packets go to the decoder as soon as they are ready, so no
 * encoded file is kept. Each round trip builds its own contexts and meters; the libraries' log
 * level is the one setting shared between them. Failures come back as text, and success as an
 * empty optional.
 */
#include "tools/render/CodecCheck.h"

#include "engine/dsp/Decibels.h"
#include "engine/dsp/TruePeakDetector.h"
#include "tools/render/TruePeakMeter.h"

#include <ebur128.h>

// FFmpeg's headers declare plain C functions, which would not link from C++ without this block.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace render
{
    namespace
    {
        struct KnownCodec
        {
            // `name` is matched against the lower-cased command line text; `encoder` is the name
            // FFmpeg looks the encoder up by. The bounds are inclusive, in kbit/s.
            const char* name;
            const char* encoder;
            int lowestKbps, highestKbps;
        };

        constexpr KnownCodec knownCodecs[] = {
            { "aac", "aac", 32, 512 },
            { "mp3", "libmp3lame", 32, 320 },
            { "opus", "libopus", 6, 510 },
            { "vorbis", "libvorbis", 48, 480 },
        };

        // Must stay ascending: describeRuns() treats neighbours in this list as consecutive, so
        // 32, 40 and 48 count as an unbroken run.
        constexpr int mp3Rates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };

        const KnownCodec* findCodec (const juce::String& name)
        {
            for (const auto& c : knownCodecs)
                if (name == c.name)
                    return &c;

            return nullptr;
        }

        // Lets one unique_ptr alias own every FFmpeg and ebur128 object here. Most of the C
        // functions take the address of a pointer so that they can null it; that only clears the
        // local parameter, which is enough because the unique_ptr gives up its own copy. The
        // FIFO's function takes the plain pointer.
        struct Freer
        {
            void operator() (AVCodecContext* c) const   { avcodec_free_context (&c); }
            void operator() (AVFrame* f) const          { av_frame_free (&f); }
            void operator() (AVPacket* p) const         { av_packet_free (&p); }
            void operator() (SwrContext* s) const       { swr_free (&s); }
            void operator() (AVAudioFifo* f) const      { av_audio_fifo_free (f); }
            void operator() (ebur128_state* s) const    { ebur128_destroy (&s); }
        };

        template <typename T>
        using Owned = std::unique_ptr<T, Freer>;

        /** The rate the encoder takes that is nearest above the master's (or its
            highest). */
        int encoderRate (const AVCodec* codec, int rate)
        {
            if (codec->supported_samplerates == nullptr)
                return rate;

            // For a list of 48000, 24000 and 16000, a 44100 Hz master gets 48000, the lowest rate
            // above it. A 96000 Hz master finds nothing above and falls back to `highest`, also
            // 48000. Zero means "none found yet" in `best` and ends the codec's list.
            int best = 0, highest = 0;

            for (const int* r = codec->supported_samplerates; *r != 0; ++r)
            {
                if (*r == rate)
                    return rate;

                highest = std::max (highest, *r);

                if (*r > rate && (best == 0 || *r < best))
                    best = *r;
            }

            return best != 0 ? best : highest;
        }

        AVSampleFormat encoderFormat (const AVCodec* codec)
        {
            // Float is preferred, planar or interleaved, whichever the codec lists first, so that
            // the master is not reduced to integers before encoding. A codec without float gets
            // its first listed format, and the converter in measureThroughCodec() follows whatever
            // is chosen here.
            if (codec->sample_fmts == nullptr)
                return AV_SAMPLE_FMT_FLTP;

            for (const auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
                    return *f;

            return codec->sample_fmts[0];
        }

        /** The encoder opened for `kbps` with `channels` at the rate it takes nearest
            the master's, or nullptr when it refuses them. */
        Owned<AVCodecContext> openEncoder (const AVCodec* codec, int kbps, int channels, double rate)
        {
            Owned<AVCodecContext> encoder (avcodec_alloc_context3 (codec));

            if (encoder == nullptr)
                return nullptr;

            encoder->bit_rate = (int64_t) kbps * 1000;
            encoder->sample_rate = encoderRate (codec, (int) rate);
            encoder->sample_fmt = encoderFormat (codec);
            // One tick per sample, so timestamps can be counted in samples. PeakBins::frameAt()
            // relies on that unit.
            encoder->time_base = { 1, encoder->sample_rate };
            av_channel_layout_default (&encoder->ch_layout, channels);

            // A negative result is how the encoder refuses the combination. The context is freed
            // on return, so callers can probe many bitrates and keep nothing.
            if (avcodec_open2 (encoder.get(), codec, nullptr) < 0)
                return nullptr;

            return encoder;
        }

        /** The bitrates parseCodecList() allows for a codec, lowest first. */
        std::vector<int> allowedKbps (const KnownCodec& codec)
        {
            if (juce::String (codec.name) == "mp3")
                return { std::begin (mp3Rates), std::end (mp3Rates) };

            std::vector<int> rates;
            for (int k = codec.lowestKbps; k <= codec.highestKbps; ++k)
                rates.push_back (k);
            return rates;
        }

        /** "32 to 240", "32, 40 or 48", "45 to 100 or 120": runs of neighbours in `all` as ranges. */
        juce::String describeRuns (const std::vector<int>& taken, const std::vector<int>& all)
        {
            juce::StringArray runs;

            // Each round takes the longest run from `i`, stepping through both lists together
            // while the next taken value is also the next allowed one. With the MP3 rates, 32, 40,
            // 48 and 64 taken gives "32 to 48 or 64", because 56 is missing. `taken` must be drawn
            // from `all` in the same order, since the result of find() is used without a test for
            // the end.
            for (size_t i = 0; i < taken.size();)
            {
                auto at = std::find (all.begin(), all.end(), taken[i]);
                size_t j = i;

                while (j + 1 < taken.size() && at + 1 != all.end() && *(at + 1) == taken[j + 1])
                {
                    ++j;
                    ++at;
                }

                // Two neighbours are listed singly, as "32, 40"; "to" is used from three values
                // up.
                runs.add (j - i >= 2 ? juce::String (taken[i]) + " to " + juce::String (taken[j])
                                     : j > i ? juce::String (taken[i]) + ", " + juce::String (taken[j]) : juce::String (taken[i]));
                i = j + 1;
            }

            if (runs.size() < 2)
                return runs.joinIntoString ("");

            return runs.joinIntoString (", ", 0, runs.size() - 1) + " or " + runs[runs.size() - 1];
        }

        // The level is global to the process. A static initialiser runs once even when several
        // round trips start on different threads, so calling this at every entry point costs next
        // to nothing.
        void quietLibraries()
        {
            // The libraries' own notes (encoder statistics, timestamps, refusals we
            // report ourselves) are not the user's business.
            static const bool quiet = [] { av_log_set_level (AV_LOG_QUIET); return true; }();
            juce::ignoreUnused (quiet);
        }

        /** The decode's true peaks per millisecond of its own time, by the limiter's
            detector (which reads each peak a fixed lag after the samples it lies
            between). */
        struct PeakBins
        {
            std::vector<std::unique_ptr<TruePeakDetector>> detectors;
            std::vector<float> peaks;   // per bin of binLength decoded samples
            // One millisecond at 48 kHz; prepare() replaces it with the length for the actual
            // rate.
            int binLength = 48;
            juce::int64 measured = 0;   // samples per channel fed so far
            std::optional<juce::int64> offset; // the master's sample (at the decode's rate) of the first one fed, less `measured`

            /** Where the decoded frame about to be fed lies in the master: the timestamp the
                encoder gave its input, which the decoder carries over (less what it skipped). */
            void frameAt (std::int64_t pts)
            {
                // Only the first valid timestamp counts. Subtracting `measured` refers it back to
                // the first sample fed, in case earlier frames had no timestamp, so this has to
                // run before the frame is added. A first frame stamped -1024 gives an offset of
                // -1024, meaning that 1024 decoded samples lie before the master's start.
                if (! offset.has_value() && pts != AV_NOPTS_VALUE)
                    offset = (juce::int64) pts - measured;
            }

            void prepare (int channels, double rate)
            {
                // Rounded to whole samples, so 44100 Hz gives 44, and kept at 1 or more because
                // bin indices are found by dividing by it.
                binLength = std::max (1, (int) std::lround (rate * 0.001));

                for (int c = 0; c < channels; ++c)
                {
                    detectors.push_back (std::make_unique<TruePeakDetector>());
                    detectors.back()->prepare (rate);
                    detectors.back()->setThreshold (0.0f);
                }
            }

            void addInterleaved (const float* frames, int n)
            {
                const auto channels = (int) detectors.size();
                const juce::int64 lag = detectors.front()->getDelaySamples();
                float x[TruePeakDetector::blockLength], found[TruePeakDetector::blockLength];

                for (int start = 0; start < n; start += TruePeakDetector::blockLength)
                {
                    const int count = std::min (TruePeakDetector::blockLength, n - start);

                    for (int c = 0; c < channels; ++c)
                    {
                        for (int i = 0; i < count; ++i)
                            x[i] = frames[(size_t) ((start + i) * channels + c)];

                        detectors[(size_t) c]->prepareBlock (x, count);
                        detectors[(size_t) c]->measurePreparedRun (x, count, found);

                        for (int i = 0; i < count; ++i)
                        {
                            // Position in the decode of the peak just read. With 1000 samples
                            // measured before, `start` 0, `i` 5 and a lag of 10, the peak belongs
                            // to sample 995, which is bin 20 at 48 samples a bin. Negative
                            // positions come from before the first sample and are dropped.
                            const auto at = measured + start + i - lag;

                            if (at < 0)
                                continue;

                            const auto bin = (size_t) (at / binLength);

                            if (bin >= peaks.size())
                                peaks.resize (bin + 1, 0.0f);

                            // Channels share the bins, so a bin holds the loudest channel's peak.
                            peaks[bin] = std::max (peaks[bin], found[i]);
                        }
                    }
                }

                // Advanced only after all blocks and channels are done, because the positions
                // above are counted from the start of this call's samples.
                measured += n;
            }

            /** The silence after the decode, until its last peaks are read. */
            void finish()
            {
                // Without a decoded frame prepare() has not run, and there is no detector to ask
                // for its lag.
                if (detectors.empty())
                    return;

                // The detectors report late by their lag, so the last real peaks appear only when
                // this much more has been fed, plus two samples. The buffer is interleaved, hence
                // the factor for the channels.
                std::vector<float> silence ((size_t) ((detectors.front()->getDelaySamples() + 2) * (int) detectors.size()), 0.0f);
                addInterleaved (silence.data(), detectors.front()->getDelaySamples() + 2);
            }

            /** The bins on the master's windows (`rate` is the decode's). */
            std::vector<float> onMasterWindows (double rate) const
            {
                std::vector<float> windows;
                // The sign is turned: an offset of -1024 becomes a delay of 1024 samples to take
                // off. Without any timestamp the decode is taken to start with the master.
                const auto delay = (double) -offset.value_or (0);
                const double windowLength = CodecReading::windowSeconds * rate;

                for (size_t b = 0; b < peaks.size(); ++b)
                {
                    const double from = (double) b * binLength - delay, until = from + binLength;

                    // The bin ends at or before the master's first sample, in the encoder's
                    // lead-in, so no window exists for it.
                    if (until <= 0.0)
                        continue;

                    const auto first = (size_t) std::max (0.0, std::floor (from / windowLength));
                    // The end is exclusive, so a bin ending exactly on a boundary stays out of the
                    // next window. With windows of 480 samples, a bin from 432 to 480 touches
                    // window 0 only, while one from 470 to 518 touches windows 0 and 1 and gives
                    // its peak to both.
                    const auto last = (size_t) std::max (0.0, std::ceil (until / windowLength) - 1.0);

                    if (last >= windows.size())
                        windows.resize (last + 1, 0.0f);

                    for (auto w = first; w <= last; ++w)
                        windows[w] = std::max (windows[w], peaks[b]);
                }

                return windows;
            }
        };

        /** Decoded frames to float, into the meter. */
        struct DecodeMeter
        {
            Owned<SwrContext> toFloat;
            Owned<ebur128_state> meter;
            std::unique_ptr<TruePeakMeter> truePeak;
            PeakBins bins;
            std::vector<float> interleaved;
            // Must be set before the first add(), which sizes the converter, the meters and the
            // buffer by it.
            int channels = 0;

            bool add (const AVFrame* frame)
            {
                // Set up on the first frame, because that frame shows the format, layout and rate
                // the decoder really delivers.
                if (toFloat == nullptr)
                {
                    SwrContext* s = nullptr;
                    AVChannelLayout layout {}, decodedLayout {};
                    av_channel_layout_default (&layout, channels);
                    av_channel_layout_copy (&decodedLayout, &frame->ch_layout);

                    if (swr_alloc_set_opts2 (&s, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &decodedLayout,
                                             (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr) < 0
                        || swr_init (s) < 0)
                    {
                        // `toFloat` takes ownership only after a successful start, so until then
                        // the converter is freed by hand.
                        swr_free (&s);
                        return false;
                    }

                    toFloat.reset (s);
                    meter.reset (ebur128_init ((unsigned) channels, (unsigned long) frame->sample_rate, EBUR128_MODE_I));
                    truePeak = std::make_unique<TruePeakMeter> (channels);
                    bins.prepare (channels, frame->sample_rate);

                    if (meter == nullptr)
                        return false;
                }

                interleaved.resize ((size_t) (frame->nb_samples * channels));
                auto* out = reinterpret_cast<uint8_t*> (interleaved.data());
                const int got = swr_convert (toFloat.get(), &out, frame->nb_samples, (const uint8_t**) frame->extended_data, frame->nb_samples);

                if (got > 0)
                {
                    // Has to come before the bins take the samples, since they advance `measured`.
                    bins.frameAt (frame->pts);
                    truePeak->addInterleaved (interleaved.data(), got);
                    bins.addInterleaved (interleaved.data(), got);
                }

                // A frame that converts to no samples is not an error; it merely leaves the meters
                // untouched.
                return got >= 0 && (got == 0 || ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) got) == EBUR128_SUCCESS);
            }
        };

        bool drainDecoder (AVCodecContext* decoder, AVFrame* frame, DecodeMeter& meter)
        {
            for (;;)
            {
                const int r = avcodec_receive_frame (decoder, frame);

                // Both are normal ends: EAGAIN means the decoder wants another packet, EOF that it
                // has been flushed and is empty.
                if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                    return true;

                if (r < 0 || ! meter.add (frame))
                    return false;

                av_frame_unref (frame);
            }
        }

        /** Every packet the encoder has ready goes straight to the decoder. */
        bool passPackets (AVCodecContext* encoder, AVCodecContext* decoder, AVPacket* packet, AVFrame* decoded, DecodeMeter& meter)
        {
            for (;;)
            {
                const int r = avcodec_receive_packet (encoder, packet);

                // The encoder needs more input before it can give another packet.
                if (r == AVERROR (EAGAIN))
                    return true;

                // EOF arrives only after the encoder was sent a null frame. The null packet passes
                // that flush on, so the decoder releases the frames it still holds.
                if (r == AVERROR_EOF)
                    return avcodec_send_packet (decoder, nullptr) >= 0 && drainDecoder (decoder, decoded, meter);

                if (r < 0)
                    return false;

                const int sent = avcodec_send_packet (decoder, packet);
                // The decoder keeps its own reference to the data, so the packet can be released
                // before the result is looked at, and is released on failure too.
                av_packet_unref (packet);

                // Emptying the decoder after every packet leaves it ready to accept the next one.
                if (sent < 0 || ! drainDecoder (decoder, decoded, meter))
                    return false;
            }
        }
    }

    std::optional<juce::String> parseCodecList (const juce::String& text, std::vector<CodecChoice>& out)
    {
        // On an error, `out` still holds the items parsed before the bad one, so it is usable only
        // when nothing is returned.
        out.clear();

        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto name = item.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
            const auto rateText = item.fromFirstOccurrenceOf (":", false, false).trim();
            const auto* codec = findCodec (name);

            if (codec == nullptr)
                return "unknown codec \"" + name + "\" (known: aac, mp3, opus, vorbis)";

            // Digits only and at most four of them keep the number well within an int. An empty
            // rate, as in "aac:", passes this test, reads as 0 and is refused by the range check
            // below.
            if (! item.containsChar (':') || ! rateText.containsOnly ("0123456789") || rateText.length() > 4)
                return "--codecs expects name:kbps, e.g. mp3:320, got \"" + item.trim() + "\"";

            const int kbps = rateText.getIntValue();
            // MP3 needs an exact match: mp3:100 lies between 32 and 320 but is not one of its
            // rates.
            const bool allowed = name == "mp3" ? std::find (std::begin (mp3Rates), std::end (mp3Rates), kbps) != std::end (mp3Rates)
                                               : kbps >= codec->lowestKbps && kbps <= codec->highestKbps;

            if (! allowed)
                return name + " takes " + (name == "mp3" ? juce::String ("32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320")
                                                         : juce::String (codec->lowestKbps) + " to " + juce::String (codec->highestKbps))
                     + " kbit/s, got " + rateText;

            out.push_back ({ name, kbps });
        }

        if (out.empty())
            return juce::String ("--codecs needs at least one codec, e.g. aac:256");

        return std::nullopt;
    }

    std::optional<juce::String> codecRefusal (const CodecChoice& choice, int channels, double rate)
    {
        quietLibraries();
        const auto* known = findCodec (choice.name);
        const AVCodec* codec = known != nullptr ? avcodec_find_encoder_by_name (known->encoder) : nullptr;

        if (codec == nullptr)
            return "this system's FFmpeg has no " + choice.name + " encoder";

        // The trial encoder is a temporary and is freed as soon as it has been compared.
        if (openEncoder (codec, choice.kbps, channels, rate) != nullptr)
            return std::nullopt;

        // `known` cannot be null here, because `codec` was found through it. The search runs only
        // after a refusal, as it opens the encoder once per allowed bitrate, 481 times for AAC.
        const auto all = allowedKbps (*known);
        std::vector<int> taken;

        for (int kbps : all)
            if (openEncoder (codec, kbps, channels, rate) != nullptr)
                taken.push_back (kbps);

        const auto audio = juce::String (channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + "-channel")
                         + " audio at " + juce::String (rate, 0) + " Hz";
        const auto refused = choice.name + ":" + juce::String (choice.kbps) + " is refused by " + known->encoder + " for " + audio;

        if (taken.empty())
            return refused + ": it takes no bitrate there";

        return refused + ": it takes " + describeRuns (taken, all) + " kbit/s there";
    }

    std::optional<juce::String> measureThroughCodec (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double rate,
                                                     CodecReading& reading)
    {
        quietLibraries();
        const int channels = audio.getNumChannels();

        // Passing this check also guarantees that findCodec() and the encoder lookup below give
        // non-null results.
        if (auto refusal = codecRefusal (choice, channels, rate))
            return refusal;

        const auto failed = [&choice] (const char* what) { return choice.name + " round trip failed: " + what; };
        const AVCodec* codec = avcodec_find_encoder_by_name (findCodec (choice.name)->encoder);
        auto encoder = openEncoder (codec, choice.kbps, channels, rate);

        if (encoder == nullptr)
            return failed ("the encoder did not open");

        const AVCodec* decoderCodec = avcodec_find_decoder (encoder->codec_id);
        Owned<AVCodecContext> decoder (decoderCodec != nullptr ? avcodec_alloc_context3 (decoderCodec) : nullptr);

        if (decoder == nullptr)
            return failed ("no decoder");

        // There is no container between the two to carry the stream's parameters, so the decoder
        // gets them straight from the encoder.
        decoder->sample_rate = encoder->sample_rate;
        decoder->pkt_timebase = encoder->time_base;
        av_channel_layout_copy (&decoder->ch_layout, &encoder->ch_layout);

        if (encoder->extradata_size > 0)
        {
            // Some codecs put the headers their decoder needs in the extradata. It must come from
            // FFmpeg's allocator, because the context frees it, and needs the zeroed padding
            // because bitstream readers may read past the end.
            decoder->extradata = (uint8_t*) av_mallocz ((size_t) encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE);
            std::copy (encoder->extradata, encoder->extradata + encoder->extradata_size, decoder->extradata);
            decoder->extradata_size = encoder->extradata_size;
        }

        if (avcodec_open2 (decoder.get(), decoderCodec, nullptr) < 0)
            return failed ("the decoder did not open");

        // The master, planar float at its rate, into the encoder's format and rate.
        SwrContext* s = nullptr;
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, channels);

        if (swr_alloc_set_opts2 (&s, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &layout, AV_SAMPLE_FMT_FLTP,
                                 (int) rate, 0, nullptr) < 0)
            return failed ("no converter");

        Owned<SwrContext> toEncoder (s);
        // swr_init() reads these options, so they have to be set between allocating the converter
        // and starting it.
        av_opt_set_int (toEncoder.get(), "filter_size", 64, 0);
        av_opt_set_int (toEncoder.get(), "phase_shift", 16, 0);
        av_opt_set_double (toEncoder.get(), "cutoff", 0.97, 0);

        if (swr_init (toEncoder.get()) < 0)
            return failed ("the converter did not start");

        // A frame size of 0 means that the encoder accepts any length, so 1024 is used as a
        // working size.
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        Owned<AVAudioFifo> fifo (av_audio_fifo_alloc (encoder->sample_fmt, channels, frameSize * 4));
        Owned<AVFrame> frame (av_frame_alloc()), decoded (av_frame_alloc());
        Owned<AVPacket> packet (av_packet_alloc());
        DecodeMeter meter;
        meter.channels = channels;

        std::vector<uint8_t*> converted;
        Owned<AVFrame> chunk (av_frame_alloc());
        chunk->format = encoder->sample_fmt;
        chunk->sample_rate = encoder->sample_rate;
        chunk->nb_samples = frameSize * 4;
        av_channel_layout_copy (&chunk->ch_layout, &encoder->ch_layout);

        if (av_frame_get_buffer (chunk.get(), 0) < 0)
            return failed ("no memory");

        int64_t pts = 0;

        const auto encodeFrames = [&] (bool last)
        {
            // An encoder with a fixed frame size takes a short frame only at the very end. With
            // 2500 samples waiting and frames of 1024, two go out and 452 stay in the FIFO until
            // more arrive or `last` is set.
            while (av_audio_fifo_size (fifo.get()) >= frameSize || (last && av_audio_fifo_size (fifo.get()) > 0))
            {
                const int n = std::min (frameSize, av_audio_fifo_size (fifo.get()));
                // Drops the previous buffer, to which the encoder may still hold a reference, and
                // resets the fields, which is why they are all filled in again for each frame.
                av_frame_unref (frame.get());
                frame->nb_samples = n;
                frame->format = encoder->sample_fmt;
                frame->sample_rate = encoder->sample_rate;
                av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout);

                if (av_frame_get_buffer (frame.get(), 0) < 0 || av_audio_fifo_read (fifo.get(), (void**) frame->data, n) < n)
                    return false;

                // Counted in samples at the encoder's rate; these timestamps are what later lines
                // the decode up with the master.
                frame->pts = pts;
                pts += n;

                if (avcodec_send_frame (encoder.get(), frame.get()) < 0
                    || ! passPackets (encoder.get(), decoder.get(), packet.get(), decoded.get(), meter))
                    return false;
            }

            return true;
        };

        constexpr int step = 4096;

        for (int start = 0;; start += step)
        {
            const int n = std::min (step, audio.getNumSamples() - start);
            const bool end = n <= 0;
            std::vector<const uint8_t*> in ((size_t) channels);

            for (int c = 0; c < channels && ! end; ++c)
                in[(size_t) c] = reinterpret_cast<const uint8_t*> (audio.getReadPointer (c, start));

            // With no input the converter gives out what it still holds.
            const int room = chunk->nb_samples;
            // Output beyond `room` stays in the converter for later calls. From 44100 to 48000 Hz,
            // 4096 samples become about 4458, so with room for 4096 some 362 are held back.
            const int got = swr_convert (toEncoder.get(), chunk->data, room, end ? nullptr : in.data(), end ? 0 : n);

            if (got < 0 || (got > 0 && av_audio_fifo_write (fifo.get(), (void**) chunk->data, got) < got))
                return failed ("conversion");

            if (! encodeFrames (false))
                return failed ("encoding");

            // One call may not empty the converter, so the loop goes on past the end of the audio
            // until a call gives nothing.
            if (end && got == 0)
                break;
        }

        // The order matters: first the short last frame, then the null frame that flushes the
        // encoder, then its remaining packets, whose EOF flushes the decoder.
        if (! encodeFrames (true) || avcodec_send_frame (encoder.get(), nullptr) < 0
            || ! passPackets (encoder.get(), decoder.get(), packet.get(), decoded.get(), meter))
            return failed ("encoding the end");

        // The meters are created with the first decoded frame, so this has to be tested before
        // `truePeak` is used.
        if (meter.meter == nullptr)
            return failed ("nothing decoded");

        const double peak = meter.truePeak->finish();
        double lufs = -HUGE_VAL;
        if (ebur128_loudness_global (meter.meter.get(), &lufs) != EBUR128_SUCCESS)
            lufs = -HUGE_VAL;

        reading.choice = choice;
        // Digital silence has no level in decibels and is given as minus infinity, which counts as
        // under any ceiling.
        reading.truePeakDb = peak > 0.0 ? decibels::fromGain (peak) : -HUGE_VAL;
        reading.lufs = lufs;
        reading.decodeRate = encoder->sample_rate;
        // Must come before the windows are built, or peaks in the decode's last samples would be
        // missing from them.
        meter.bins.finish();
        reading.windowPeaks = meter.bins.onMasterWindows (encoder->sample_rate);
        return std::nullopt;
    }
}
