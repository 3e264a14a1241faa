/*
 * Opens an audio file, recognises WAV, RF64, AIFF, AIFF-C or FLAC by its first bytes and returns a
 * reader that delivers float samples, one array per channel. For the uncompressed formats a walk
 * over the chunk headers finds the layout and the audio, and makePcmInput bounds the length by
 * what the file holds; for FLAC, libFLAC pushes decoded frames into a buffer that read drains. The
 * file descriptor has one owner at a time: open closes it until a PCM reader exists, while the
 * FLAC reader takes it at once. Failures to open come back as text, later ones as -1 from read
 * with error set, and recoverable shortfalls as a warning.
 */
#include "tools/render/AudioInput.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace render
{
    namespace
    {
        juce::String describeErrno (int e)
        {
            if (e == ENOENT)
                return "no such file";
            if (e == EACCES || e == EPERM)
                return "permission denied";
            return juce::String (std::strerror (e));
        }

        /** Reads up to n bytes at an offset; returns the count (short only at the end of the file) or -1. */
        juce::int64 readAt (int fd, void* dest, size_t n, juce::int64 offset)
        {
            // pread may return fewer bytes than asked for or be interrupted by a signal, so the
            // loop goes on until n bytes are there or the file ends. It leaves the descriptor's
            // own offset alone, and open relies on that when it hands the file to the FLAC decoder
            // after looking at its head.
            size_t done = 0;

            while (done < n)
            {
                const ssize_t r = ::pread (fd, static_cast<char*> (dest) + done, n - done, (off_t) offset + (off_t) done);

                if (r < 0 && errno == EINTR)
                    continue;
                // Bytes already read are given up; errno is still set for the caller, who must use
                // it before making another system call.
                if (r < 0)
                    return -1;
                if (r == 0)
                    break;

                done += (size_t) r;
            }

            return (juce::int64) done;
        }

        /** A chunk's 8-byte header (identifier and size) at pos; false with the
            reason in `error` when it cannot be read. */
        bool readChunkHeader (int fd, juce::int64 pos, uint8_t (&h)[8], juce::String& error)
        {
            if (readAt (fd, h, sizeof (h), pos) == (juce::int64) sizeof (h))
                return true;

            error = "read error: " + describeErrno (errno);
            return false;
        }

        // These build values byte by byte, so they depend neither on the host's byte order nor on
        // alignment. The bytes 80 BB give 0xBB80 = 48000 in le16 and 0x80BB in be16.
        uint32_t le16 (const uint8_t* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8; }
        uint32_t be16 (const uint8_t* p) { return (uint32_t) p[0] << 8 | (uint32_t) p[1]; }
        uint32_t le32 (const uint8_t* p) { return le16 (p) | le16 (p + 2) << 16; }
        uint32_t be32 (const uint8_t* p) { return be16 (p) << 16 | be16 (p + 2); }
        uint64_t le64 (const uint8_t* p) { return (uint64_t) le32 (p) | (uint64_t) le32 (p + 4) << 32; }

        /** The 80-bit extended float AIFF keeps its rate in; NaN for infinities and NaNs. */
        double extendedToDouble (const uint8_t* p)
        {
            // The top bit of the first two bytes is the sign, the other 15 bits the exponent,
            // biased by 16383. The 64-bit mantissa carries its integer bit explicitly, hence the
            // further 63 below. For 48000 the exponent field is 0x400E, so the mantissa 0xBB80 <<
            // 48 is scaled by 2^(16398 - 16383 - 63) = 2^-48.
            const int exponent = (int) (be16 (p) & 0x7fff);
            uint64_t mantissa = 0;

            for (int i = 0; i < 8; ++i)
                mantissa = (mantissa << 8) | p[2 + i];

            // The NaN needs no handling by the caller, as checkShape turns it down as a rate out
            // of range.
            if (exponent == 0x7fff)
                return std::nan ("");

            const double v = std::ldexp ((double) mantissa, exponent - 16383 - 63);
            return (p[0] & 0x80) != 0 ? -v : v;
        }

        bool hasId (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

        /** Where the chunk after one of `size` bytes at `body` begins. A chunk of odd
            size is followed by a pad byte (0), which some writers leave out: when
            the byte after the body is not 0 and begins a chunk ID (four printable
            characters), the next chunk begins right there. */
        juce::int64 nextChunk (int fd, juce::int64 body, juce::int64 size)
        {
            // With body 100 and size 5 the next chunk is looked for at 105. If "COMM" stands there
            // the result is 105; if a 0 byte does, it is 106.
            const juce::int64 unpadded = body + size;

            if ((size & 1) == 0)
                return unpadded;

            uint8_t id[4];

            // When fewer than four bytes remain no chunk header can follow, so either answer ends
            // the caller's walk.
            if (readAt (fd, id, sizeof (id), unpadded) != (juce::int64) sizeof (id) || id[0] == 0)
                return unpadded + 1;

            const bool printable = std::all_of (std::begin (id), std::end (id), [] (uint8_t c) { return c >= 0x20 && c <= 0x7e; });
            return printable ? unpadded : unpadded + 1;
        }

        juce::String idText (const uint8_t* p)
        {
            // Bytes outside printable ASCII become '?', since the identifier comes from the file
            // and ends up in a message.
            juce::String s;
            for (int i = 0; i < 4; ++i)
                s << (p[i] >= 32 && p[i] < 127 ? (char) p[i] : '?');
            return s;
        }

        /** Mono or stereo at a whole rate PELK runs at; otherwise the reason. */
        juce::String checkShape (int channels, double rate)
        {
            // An empty result means that the shape is accepted. Both makePcmInput and
            // FlacInput::start depend on this check having passed, for it guarantees one or two
            // channels: the first divides by the channel count, and the FLAC reader has just two
            // channel buffers.
            if (channels < 1)
                return "the header gives no channels";

            if (channels > 2)
                return "only mono and stereo files can be rendered (this one has " + juce::String (channels) + " channels)";

            // Written as a negated range so that NaN fails it as well. The limit of 1.0e15 keeps
            // std::llround to values that fit 64 bits; larger ones and NaN are printed as doubles.
            if (! (rate >= minSampleRate && rate <= maxSampleRate))
                return "its sample rate (" + (std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate))
                     + " Hz) is outside the "
                     + juce::String (minSampleRate, 0) + " to " + juce::String (maxSampleRate, 0) + " Hz that PELK renders";

            // WAV and FLAC headers store whole numbers, so in practice this concerns the extended
            // float in AIFF, which can hold a rate such as 44100.5.
            if (rate != std::floor (rate))
                return "its sample rate (" + juce::String (rate, 3) + " Hz) is not a whole number";

            return {};
        }

        juce::String truncationWarning (juce::int64 claimed, juce::int64 held)
        {
            return "the file is truncated: its header claims " + juce::String (claimed) + " frames but it holds "
                 + juce::String (held) + "; only those are rendered";
        }

        /** How uncompressed samples are laid out. */
        struct Encoding
        {
            // Sample widths are rounded up to whole bytes: 12-bit samples take (12 + 7) / 8 = 2.
            int bytes = 0; // per sample; integers are left-justified in them
            bool isFloat = false;
            bool bigEndian = false;
            bool offsetBinary = false; // 8-bit WAV is unsigned
        };

        class PcmInput final : public AudioInput
        {
        public:
            // Takes ownership of the descriptor, which the destructor closes. The frame count must
            // already be bounded by the file's length, because read treats a shortfall as an
            // error. The base class's channels has to be set before the first read.
            PcmInput (int fileDescriptor, Encoding e, juce::int64 start, juce::int64 frames)
                : fd (fileDescriptor), encoding (e), dataStart (start), totalFrames (frames), bytes (64 * 1024)
            {
            }

            ~PcmInput() override { ::close (fd); }

            // Returns the frames delivered, which is less than asked for only at the end and 0
            // from then on, or -1 with error set.
            int read (float* const* dest, int frames) override
            {
                const int frameBytes = encoding.bytes * channels;
                int done = 0;

                while (done < frames && position < totalFrames)
                {
                    // One pass is limited by the request, by the audio that remains and by the 64
                    // KiB buffer. For 24-bit stereo a frame is 6 bytes, so a pass handles at most
                    // 65536 / 6 = 10922 frames.
                    const int n = (int) std::min ({ (juce::int64) (frames - done), totalFrames - position,
                                                    (juce::int64) bytes.size() / frameBytes });
                    const auto wanted = (juce::int64) n * frameBytes;
                    const auto got = readAt (fd, bytes.data(), (size_t) wanted, dataStart + position * frameBytes);

                    // totalFrames was computed from the file size at opening, so a short read here
                    // means that the file has changed since. Frames decoded earlier in the same
                    // call are not reported.
                    if (got != wanted)
                    {
                        error = got < 0 ? "read error: " + describeErrno (errno)
                                        : juce::String ("the file ended early (did it shrink while being read?)");
                        return -1;
                    }

                    decode (n, dest, done);
                    done += n;
                    position += n;
                }

                return done;
            }

        private:
            void decode (int frames, float* const* dest, int offset) const
            {
                const uint8_t* s = bytes.data();

                // The source is interleaved while dest holds one array per channel, so s advances
                // with every sample and not with every frame.
                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < channels; ++ch, s += encoding.bytes)
                        dest[ch][offset + i] = sampleAt (s);
            }

            float sampleAt (const uint8_t* s) const
            {
                // Float samples pass through unscaled and unclipped; only their byte order is
                // adjusted, by way of an integer with the same bits.
                if (encoding.isFloat)
                {
                    const uint32_t bits = encoding.bigEndian ? be32 (s) : le32 (s);
                    float f;
                    std::memcpy (&f, &bits, sizeof (f));
                    return f;
                }

                // Collects the bytes from the most significant down, whichever end the file stores
                // first. The shift then moves the sample to the top of the word, so that every
                // width shares one scale and the sign bit lands in bit 31. Little-endian 24-bit 00
                // 00 40 becomes 0x400000, then 0x40000000, and so 0.5.
                uint32_t v = 0;
                for (int b = 0; b < encoding.bytes; ++b)
                    v = (v << 8) | s[encoding.bigEndian ? b : encoding.bytes - 1 - b];

                v <<= 8 * (4 - encoding.bytes);

                // Flipping the top bit turns unsigned samples into signed ones: the 8-bit midpoint
                // 0x80 becomes 0, 0xC0 becomes 0.5 and 0x00 becomes -1.0.
                if (encoding.offsetBinary)
                    v ^= 0x80000000u;

                // The product is formed in double, which holds any 32-bit integer exactly, so
                // rounding happens once, in the conversion to float.
                return (float) ((double) (int32_t) v * (1.0 / 2147483648.0));
            }

            int fd;
            Encoding encoding;
            // dataStart counts bytes from the start of the file, while totalFrames and position
            // count frames.
            juce::int64 dataStart, totalFrames, position = 0;
            std::vector<uint8_t> bytes;
        };

        //==============================================================================
        std::unique_ptr<AudioInput> makePcmInput (int fd, juce::int64 fileSize, Encoding enc, int channels, double rate,
                                                  juce::int64 dataStart, juce::int64 claimedBytes, juce::int64 claimedFrames,
                                                  juce::String& error)
        {
            // Has to come first, because the frame size computed below is 0 without channels and
            // is used as a divisor.
            if (auto problem = checkShape (channels, rate); problem.isNotEmpty())
            {
                error = problem;
                return nullptr;
            }

            // Only what the file really holds: a streamed or damaged header may claim more.
            const juce::int64 frameBytes = (juce::int64) enc.bytes * channels;
            // A data offset beyond the end of the file leaves no bytes, which gives an input of
            // zero frames and not a negative length.
            const juce::int64 available = std::max ((juce::int64) 0, fileSize - dataStart);
            // A negative claim stands for an unknown length. If a 16-bit stereo header claims
            // 48000 frames, or 192000 bytes, and 96000 bytes are there, the result is 24000 frames
            // and a warning.
            const juce::int64 bytes = claimedBytes < 0 ? available : std::min (claimedBytes, available);
            const juce::int64 frames = claimedFrames < 0 ? bytes / frameBytes : std::min (claimedFrames, bytes / frameBytes);

            // From here on the reader owns fd. A later return of nullptr would close it in the
            // reader's destructor and again in open, so the checks that can fail come before this
            // line.
            auto input = std::make_unique<PcmInput> (fd, enc, dataStart, frames);
            input->sampleRate = rate;
            input->channels = channels;
            input->claimedFrames = claimedFrames;
            input->expectedFrames = frames;

            // An unknown claim is -1 and thus never exceeds the count, so a streamed file brings
            // no warning.
            if (claimedFrames > frames)
                input->warning = truncationWarning (claimedFrames, frames);

            return input;
        }

        std::unique_ptr<AudioInput> openWav (int fd, juce::int64 fileSize, bool rf64, juce::String& error)
        {
            // On failure this returns nullptr and leaves fd open for the caller to close. error
            // must be empty on entry, since the format branch uses it to tell whether an encoding
            // was turned down.
            bool haveFmt = false, haveDs64 = false;
            uint64_t ds64DataSize = 0;
            Encoding enc;
            int channels = 0;
            double rate = 0.0;
            juce::int64 dataStart = -1, dataSize = 0;
            bool streamed = false;
            juce::String overrun;

            // Walk the chunks by their headers alone: nothing is read or allocated by a
            // size field, so an absurd metadata chunk is merely stepped over.
            for (juce::int64 pos = 12; pos + 8 <= fileSize;)
            {
                uint8_t h[8];
                if (! readChunkHeader (fd, pos, h, error))
                    return nullptr;

                const juce::int64 body = pos + 8;
                // Kept in 64 bits, so that adding a full 32-bit size to the position cannot wrap
                // round.
                juce::int64 size = le32 (h + 4);

                if (hasId (h, "ds64") && rf64)
                {
                    uint8_t d[16];
                    // The chunk has three 64-bit sizes and a 32-bit table length, 28 bytes at
                    // least. The first 16 are enough here, because the data size is the second
                    // field.
                    if (size < 28 || readAt (fd, d, sizeof (d), body) != (juce::int64) sizeof (d))
                    {
                        error = "damaged RF64 header: the ds64 chunk is too short";
                        return nullptr;
                    }

                    ds64DataSize = le64 (d + 8);
                    haveDs64 = true;
                }
                else if (hasId (h, "fmt "))
                {
                    // Up to 40 bytes are wanted, the length of the extensible form; the plain form
                    // has 16, and whatever a shorter chunk does not supply stays 0.
                    uint8_t f[40] = {};
                    if (size < 16 || readAt (fd, f, (size_t) std::min<juce::int64> (size, 40), body) != std::min<juce::int64> (size, 40))
                    {
                        error = "damaged WAV header: the format chunk is too short";
                        return nullptr;
                    }

                    uint32_t tag = le16 (f);
                    channels = (int) le16 (f + 2);
                    rate = (double) le32 (f + 4);
                    const uint32_t blockAlign = le16 (f + 12), bits = le16 (f + 14);

                    // In the extensible form the real encoding is the first two bytes of the
                    // sub-format GUID at offset 24. If the chunk is too short or the GUID's tail
                    // differs, the tag becomes 0 and is turned down below as unsupported.
                    if (tag == 0xfffe)
                    {
                        // The sub-format GUID ends in the fixed tail of the Microsoft base GUID.
                        static const uint8_t baseTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                        tag = size >= 40 && std::memcmp (f + 26, baseTail, sizeof (baseTail)) == 0 ? le16 (f + 24) : 0u;
                    }

                    // WAV stores samples of up to 8 bits unsigned and wider ones signed, which the
                    // last field records.
                    if (tag == 1 && bits >= 1 && bits <= 32)
                        enc = { (int) (bits + 7) / 8, false, false, bits <= 8 };
                    else if (tag == 3 && bits == 32)
                        enc = { 4, true, false, false };
                    else if (tag == 3 && bits == 64)
                        error = "unsupported format: 64-bit float WAV (PELK reads 8- to 32-bit integer and 32-bit float)";
                    else if (tag == 1 || tag == 3)
                        error = "unsupported format: " + juce::String (bits) + "-bit " + (tag == 3 ? "float" : "integer") + " WAV";
                    else
                        error = "unsupported format: WAV encoding 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4)
                              + " (PELK reads integer PCM and 32-bit float)";

                    if (error.isNotEmpty())
                        return nullptr;

                    // The block size must agree with the width derived from the bits: 24-bit
                    // stereo needs 2 * 3 = 6, so samples padded to 4 bytes, with a block of 8, are
                    // refused. Zero channels pass here, because checkShape has a clearer message
                    // for them.
                    if (channels > 0 && blockAlign != (uint32_t) (channels * enc.bytes))
                    {
                        error = "damaged WAV header: a block of " + juce::String (blockAlign) + " bytes does not fit "
                              + juce::String (channels) + " channels of " + juce::String (bits) + " bits";
                        return nullptr;
                    }

                    haveFmt = true;
                }
                else if (hasId (h, "data"))
                {
                    // Only the position is noted; the samples are read later by PcmInput.
                    dataStart = body;
                    streamed = size == 0xffffffff && ! rf64; // written to a pipe, length unknown

                    // In RF64 the value 0xffffffff means that the true size is in the ds64 chunk,
                    // which must therefore have come earlier.
                    if (rf64 && size == 0xffffffff)
                    {
                        if (! haveDs64)
                        {
                            error = "damaged RF64 header: no ds64 chunk before the data";
                            return nullptr;
                        }

                        // Limited to half the 64-bit range, so that body + size below cannot
                        // overflow however large the stored value is.
                        size = (juce::int64) std::min<uint64_t> (ds64DataSize, (uint64_t) std::numeric_limits<juce::int64>::max() / 2);
                    }

                    dataSize = size;

                    // If the data comes before the format chunk the walk goes on behind it, and
                    // dataStart and dataSize keep what was found.
                    if (haveFmt)
                        break; // the audio follows; nothing after it matters
                }

                // Not a failure in itself. The text is used only if the walk then ends without a
                // format or data chunk, to tell why one is lacking.
                if (body + size > fileSize)
                    overrun = "the file ends inside its '" + idText (h) + "' chunk";

                pos = nextChunk (fd, body, size);
            }

            if (! haveFmt || dataStart < 0)
            {
                error = "damaged WAV header: no " + juce::String (haveFmt ? "audio data" : "format chunk")
                      + (overrun.isNotEmpty() ? " (" + overrun + ")" : juce::String());
                return nullptr;
            }

            // Guards the division for a header with zero channels, which makePcmInput goes on to
            // refuse.
            const juce::int64 frameBytes = (juce::int64) enc.bytes * std::max (1, channels);
            const juce::int64 claimedFrames = streamed ? -1 : dataSize / frameBytes;
            return makePcmInput (fd, fileSize, enc, channels, rate, dataStart, streamed ? -1 : dataSize, claimedFrames, error);
        }

        std::unique_ptr<AudioInput> openAiff (int fd, juce::int64 fileSize, bool aifc, juce::String& error)
        {
            // Follows the same contract as openWav: fd stays the caller's on failure, and error
            // must be empty on entry. Sizes and fields are big-endian, and the frame count comes
            // from COMM while the byte count comes from SSND.
            bool haveComm = false;
            Encoding enc;
            int channels = 0;
            double rate = 0.0;
            juce::int64 claimedFrames = 0, dataStart = -1, dataSize = 0;

            for (juce::int64 pos = 12; pos + 8 <= fileSize;)
            {
                uint8_t h[8];
                if (! readChunkHeader (fd, pos, h, error))
                    return nullptr;

                const juce::int64 body = pos + 8;
                const juce::int64 size = be32 (h + 4);

                if (hasId (h, "COMM"))
                {
                    uint8_t c[22] = {};
                    // Channels, frame count, bits and rate take 2 + 4 + 2 + 10 = 18 bytes; AIFF-C
                    // adds the four-character compression type.
                    const juce::int64 need = aifc ? 22 : 18;
                    if (size < need || readAt (fd, c, (size_t) need, body) != need)
                    {
                        error = "damaged AIFF header: the COMM chunk is too short";
                        return nullptr;
                    }

                    channels = (int) be16 (c);
                    claimedFrames = be32 (c + 2);
                    const uint32_t bits = be16 (c + 6);
                    rate = extendedToDouble (c + 8);
                    // Plain AIFF has no compression field and is treated as "NONE", so both forms
                    // share the choice below.
                    const uint8_t* compression = aifc ? c + 18 : reinterpret_cast<const uint8_t*> ("NONE");

                    // "NONE" and "twos" are big-endian, "sowt" is little-endian. Unlike WAV, 8-bit
                    // samples are signed here, so offsetBinary stays false. For "fl32" the width
                    // is fixed at 4 bytes whatever the bits field says.
                    if ((hasId (compression, "NONE") || hasId (compression, "twos")) && bits >= 1 && bits <= 32)
                        enc = { (int) (bits + 7) / 8, false, true, false };
                    else if (hasId (compression, "sowt") && bits >= 1 && bits <= 32)
                        enc = { (int) (bits + 7) / 8, false, false, false };
                    else if (hasId (compression, "fl32") || hasId (compression, "FL32"))
                        enc = { 4, true, true, false };
                    else if (hasId (compression, "fl64") || hasId (compression, "FL64"))
                        error = "unsupported format: 64-bit float AIFF-C (PELK reads 8- to 32-bit integer and 32-bit float)";
                    else if (hasId (compression, "NONE") || hasId (compression, "twos") || hasId (compression, "sowt"))
                        error = "unsupported format: " + juce::String (bits) + "-bit AIFF";
                    else
                        error = "unsupported format: AIFF-C compression '" + idText (compression) + "'";

                    if (error.isNotEmpty())
                        return nullptr;

                    haveComm = true;
                }
                else if (hasId (h, "SSND"))
                {
                    uint8_t s[4];
                    if (size < 8 || readAt (fd, s, sizeof (s), body) != (juce::int64) sizeof (s))
                    {
                        error = "damaged AIFF header: the SSND chunk is too short";
                        return nullptr;
                    }

                    // The body starts with a 4-byte offset and a 4-byte block size, and the
                    // samples follow after offset further bytes. A chunk of 96008 bytes with
                    // offset 0 thus holds 96000 bytes of audio; an offset larger than the chunk
                    // leaves 0.
                    const juce::int64 offset = be32 (s);
                    dataStart = body + 8 + offset;
                    dataSize = std::max ((juce::int64) 0, size - 8 - offset);

                    if (haveComm)
                        break;
                }

                pos = nextChunk (fd, body, size);
            }

            if (! haveComm || dataStart < 0)
            {
                error = "damaged AIFF header: no " + juce::String (haveComm ? "sound data" : "COMM chunk");
                return nullptr;
            }

            return makePcmInput (fd, fileSize, enc, channels, rate, dataStart, dataSize, claimedFrames, error);
        }

        //==============================================================================
        class FlacInput final : public AudioInput
        {
        public:
            // The allocation may yield nullptr, which start reports. Call start once, and read
            // only if it returned true.
            FlacInput() : decoder (FLAC__stream_decoder_new()) {}

            ~FlacInput() override
            {
                if (decoder != nullptr)
                    FLAC__stream_decoder_delete (decoder); // also closes the file
            }

            /** Takes the file descriptor in every case; reads the metadata. */
            bool start (int fd, juce::String& errorOut)
            {
                // On success the FILE owns the descriptor, so closing the FILE closes both; if
                // fdopen fails, the descriptor has to be closed by itself.
                FILE* file = ::fdopen (fd, "rb");

                if (file == nullptr || decoder == nullptr)
                {
                    if (file != nullptr)
                        std::fclose (file);
                    else
                        ::close (fd);

                    errorOut = "out of memory";
                    return false;
                }

                if (FLAC__stream_decoder_init_FILE (decoder, file, writeCallback, metadataCallback, errorCallback, this)
                    != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                {
                    std::fclose (file);
                    errorOut = "cannot start the FLAC decoder";
                    return false;
                }

                // Runs metadataCallback, which fills in the shape and sets haveInfo. A file that
                // merely begins with an ID3 tag, such as an MP3, gets as far as this and is
                // refused, as it has no stream information.
                if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveInfo || failed)
                {
                    errorOut = "not a WAV, FLAC or AIFF file (or a FLAC file with a damaged header)";
                    return false;
                }

                if (auto problem = checkShape (channels, sampleRate); problem.isNotEmpty())
                {
                    errorOut = problem;
                    return false;
                }

                // Also keeps the shift by bits - 1 in writeCallback within its range.
                if (bits < 4 || bits > 32)
                {
                    errorOut = "unsupported format: " + juce::String (bits) + "-bit FLAC";
                    return false;
                }

                return true;
            }

            // Each turn of the loop does one thing: hand out buffered samples, finish at the end
            // of the stream, or have libFLAC decode one more frame, which writeCallback puts into
            // pending. The return values are those of PcmInput::read.
            int read (float* const* dest, int frames) override
            {
                int done = 0;

                while (done < frames)
                {
                    if (pendingCount > 0)
                    {
                        const int n = std::min (frames - done, pendingCount);
                        for (int ch = 0; ch < channels; ++ch)
                            std::copy_n (pending[(size_t) ch].data() + pendingStart, n, dest[ch] + done);

                        // What the caller did not take stays for the next call: of a 4096-frame
                        // block, a request for 512 leaves 3584 starting at index 512.
                        pendingStart += n;
                        pendingCount -= n;
                        done += n;
                        continue;
                    }

                    if (ended)
                        break;

                    // Reached only once pending is empty, so the last frames are out before the
                    // stream is declared ended. The shortfall in frames takes precedence over the
                    // decoder's own message; a stream of unknown length claims -1 and cannot fall
                    // short.
                    if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                    {
                        ended = true;

                        if (claimedFrames > decoded)
                            warning = truncationWarning (claimedFrames, decoded);
                        else if (failed)
                            warning = "the end of the file is damaged or carries extra bytes (" + failure + "); "
                                    + juce::String (decoded) + " frames are rendered";

                        continue;
                    }

                    // A decoding error ends the render, unless nothing but the end of the
                    // file follows it (a truncated last frame, trailing bytes).
                    const bool ok = FLAC__stream_decoder_process_single (decoder) != 0;
                    const bool atEnd = FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;

                    // An error alone does not stop the loop. The next step decides: if another
                    // frame arrives, writeCallback sets damaged and the read fails; if the end of
                    // the stream comes, the branch above turns the error into a warning.
                    if (damaged || (! ok && ! atEnd))
                    {
                        error = "damaged FLAC data after frame " + juce::String (decoded) + " ("
                              + (failed ? failure : juce::String (FLAC__stream_decoder_get_resolved_state_string (decoder))) + ")";
                        return -1;
                    }
                }

                return done;
            }

        private:
            static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                 const FLAC__int32* const buffer[], void* data)
            {
                // Called by libFLAC from within process_single, on the thread that is in read. It
                // copies the samples out because the decoder's buffers are not kept for later use.
                auto& self = *static_cast<FlacInput*> (data);
                const auto& header = frame->header;

                if (self.failed)
                {
                    self.damaged = true; // audio goes on after a decoding error
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                // A stream may change its shape from frame to frame. The caller's arrays, pending
                // and the scale rest on the values checked in start, so a frame that differs ends
                // the decoding.
                if ((int) header.channels != self.channels || (int) header.bits_per_sample != self.bits
                    || (double) header.sample_rate != self.sampleRate)
                {
                    self.failed = self.damaged = true;
                    self.failure = "a frame does not match the stream's channels, bits or rate";
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                const int n = (int) header.blocksize; // at most 65535
                // Full scale for signed samples: with 16 bits -32768 becomes -1.0. The constant is
                // 64 bits wide, so that 32-bit samples, with a shift of 31, do not overflow it.
                const double scale = 1.0 / (double) (1ll << (self.bits - 1));

                for (int ch = 0; ch < self.channels; ++ch)
                {
                    auto& out = self.pending[(size_t) ch];
                    // The buffer only grows, so blocks of varying length do not resize it back and
                    // forth. Samples beyond n are left over from longer blocks, and pendingCount
                    // keeps them from being read.
                    out.resize ((size_t) std::max ((int) out.size(), n));

                    for (int i = 0; i < n; ++i)
                        out[(size_t) i] = (float) (buffer[ch][i] * scale);
                }

                // Overwrites the previous block, which is correct only because read asks for
                // another frame when pendingCount is 0.
                self.pendingStart = 0;
                self.pendingCount = n;
                // Counts the frames decoded, not those already handed to the caller; the messages
                // in read quote this number.
                self.decoded += n;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data)
            {
                auto& self = *static_cast<FlacInput*> (data);

                // Only the first stream information block counts, so a later one cannot alter the
                // shape once it has been checked.
                if (m->type != FLAC__METADATA_TYPE_STREAMINFO || self.haveInfo)
                    return;

                const auto& info = m->data.stream_info;
                self.haveInfo = true;
                self.sampleRate = (double) info.sample_rate;
                self.channels = (int) info.channels;
                self.bits = (int) info.bits_per_sample;
                // A total of 0 means unknown in FLAC. It is stored as -1, as for a streamed WAV,
                // but expectedFrames is then 0, since the length cannot be worked out from the
                // file size.
                self.claimedFrames = info.total_samples > 0 ? (juce::int64) info.total_samples : -1;
                self.expectedFrames = std::max ((juce::int64) 0, self.claimedFrames);
            }

            static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
            {
                auto& self = *static_cast<FlacInput*> (data);

                // Keeps the first error, which is nearest to the cause; losing the sync often
                // brings further ones in its wake.
                if (! self.failed)
                    self.failure = FLAC__StreamDecoderErrorStatusString[status];

                self.failed = true;
            }

            FLAC__StreamDecoder* decoder;
            // Two buffers suffice because start refuses more than two channels before any audio is
            // decoded.
            std::vector<float> pending[2];
            int pendingStart = 0, pendingCount = 0, bits = 0;
            juce::int64 decoded = 0;
            // failed means that an error was reported, damaged that it also makes the rest
            // unusable, and ended that the stream's end was handled, after which read returns 0.
            bool haveInfo = false, failed = false, damaged = false, ended = false;
            juce::String failure;
        };
    }

    std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
    {
        // Returns nullptr with the path and the reason in error if the file cannot be used. In the
        // branches below, why holds the bare reason and fail adds the path.
        const auto path = file.getFullPathName();
        auto fail = [&] (const juce::String& why) -> std::unique_ptr<AudioInput>
        {
            error = "cannot read " + path + ": " + why;
            return nullptr;
        };

        // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return fail (describeErrno (errno));

        struct stat st {};
        const int flags = ::fcntl (fd, F_GETFL);

        // The non-blocking flag was needed only for opening and is cleared again, so the reads
        // that follow behave as usual.
        if (::fstat (fd, &st) != 0 || flags < 0 || ! S_ISREG (st.st_mode) || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        {
            // Saved at once, because close may change errno. st starts zeroed, so if fstat itself
            // failed st_mode is 0, the tests on the file type are passed by and the saved error is
            // reported.
            const int e = errno;
            ::close (fd);

            if (S_ISDIR (st.st_mode))
                return fail ("it is a folder, not a file");
            if (st.st_mode != 0 && ! S_ISREG (st.st_mode))
                return fail ("not a regular file (a pipe or a device cannot be rendered)");

            return fail (describeErrno (e));
        }

        const juce::int64 fileSize = (juce::int64) st.st_size;
        uint8_t head[12] = {};
        // An empty file gives 0 here and a very short one less than 12; the tests below check the
        // count before they trust the bytes.
        const auto got = readAt (fd, head, sizeof (head), 0);

        juce::String why;
        std::unique_ptr<AudioInput> input;

        if (got < 0)
        {
            // The text is made before the descriptor is closed, for the same reason as above.
            why = "read error: " + describeErrno (errno);
            ::close (fd);
        }
        else if (got == 12 && (hasId (head, "RIFF") || hasId (head, "RF64")) && hasId (head + 8, "WAVE"))
        {
            input = openWav (fd, fileSize, hasId (head, "RF64"), why);
            // If a reader was made it owns fd, so the descriptor is closed here only when there is
            // none. The AIFF branch does the same.
            if (input == nullptr)
                ::close (fd);
        }
        else if (got == 12 && hasId (head, "FORM") && (hasId (head + 8, "AIFF") || hasId (head + 8, "AIFC")))
        {
            input = openAiff (fd, fileSize, hasId (head + 8, "AIFC"), why);
            if (input == nullptr)
                ::close (fd);
        }
        else if (got >= 4 && (hasId (head, "fLaC") || std::memcmp (head, "ID3", 3) == 0))
        {
            // start takes fd even when it fails, so this branch must not close it. An ID3 tag is
            // let through because libFLAC skips one in front of the stream.
            auto flac = std::make_unique<FlacInput>();
            if (flac->start (fd, why))
                input = std::move (flac);
            return input != nullptr ? std::move (input) : fail (why);
        }
        else
        {
            // Nothing has taken the descriptor on this path, so it is closed here.
            why = got == 0 ? "the file is empty" : "not a WAV, FLAC or AIFF file";
            ::close (fd);
        }

        return input != nullptr ? std::move (input) : fail (why);
    }
}
