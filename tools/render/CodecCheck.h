#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace render
{
    /** One lossy codec to check a master through: `name` as given on the command
        line (aac, mp3, opus, vorbis) and its bitrate in kbit/s. */
    struct CodecChoice
    {
        juce::String name;
        int kbps = 0;
    };

    /** Parses "aac:256,mp3:320,opus:160": known names, bitrates within what each
        encoder takes (AAC 32 to 512, MP3 the standard's rates 32 to 320, Opus 6 to
        510, Vorbis 48 to 480 kbit/s). */
    std::optional<juce::String> parseCodecList (const juce::String& text, std::vector<CodecChoice>& out);

    /** Why the encoder will not take this choice for audio of `channels` at `rate`
        (Hz, before any conversion to the codec's rate), or nothing when it will.
        Asked of the encoder itself: it is opened with those parameters and no audio,
        as the round trip opens it. The message names the bitrates it does take there
        (each bitrate parseCodecList() allows, tried the same way), or says that it
        takes none. */
    std::optional<juce::String> codecRefusal (const CodecChoice& choice, int channels, double rate);

    /** What a decode of the encoded master measures (true peak by TruePeakMeter,
        integrated loudness by libebur128), at the rate it decodes at. */
    struct CodecReading
    {
        CodecChoice choice;
        double truePeakDb = -HUGE_VAL, lufs = -HUGE_VAL;
        double decodeRate = 0.0;

        /** Where the decode peaks: per window of the master's time (window w covers its
            seconds [w, w + 1) * windowSeconds, the encoder's delay taken off), the
            decode's largest true peak there, linear, as the limiter's detector reads it. */
        std::vector<float> windowPeaks;
        static constexpr double windowSeconds = 0.01;
    };

    /** Encodes the audio in memory with FFmpeg's encoder for the codec (the native
        AAC encoder, libmp3lame, libopus, libvorbis), decodes it again and measures
        the decode. The audio is handed over at the codec's rate when it cannot take
        the master's (Opus runs at 48 kHz), converted by libswresample. */
    std::optional<juce::String> measureThroughCodec (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double rate,
                                                     CodecReading& reading);
}
