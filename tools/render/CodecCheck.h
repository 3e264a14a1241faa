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

    /** What a decode of the encoded master measures (libebur128: true peak by the
        standard's meter, integrated loudness), at the rate it decodes at. */
    struct CodecReading
    {
        CodecChoice choice;
        double truePeakDb = -HUGE_VAL, lufs = -HUGE_VAL;
        double decodeRate = 0.0;
    };

    /** Encodes the audio in memory with FFmpeg's encoder for the codec (the native
        AAC encoder, libmp3lame, libopus, libvorbis), decodes it again and measures
        the decode. The audio is handed over at the codec's rate when it cannot take
        the master's (Opus runs at 48 kHz), converted by libswresample. */
    std::optional<juce::String> measureThroughCodec (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double rate,
                                                     CodecReading& reading);
}
