/*
 * Starts the command-line renderer as a child process on small generated audio files, then judges
 * it by its exit code, its printed text and what it leaves on disk. Control runs from a test
 * through runRender, which drains the child's output through a pipe, to startRender, which spawns
 * it. RenderTest gives a test its own temporary folder, and TargetTest adds a demo mix rendered
 * into that folder before the test body starts. Figures the renderer reports are compared with
 * measurements made here by libebur128, soxr, ffmpeg or direct arithmetic. The RenderArguments
 * tests call the argument parser in this process instead.
 */
#include "tests/support/ExactTruePeak.h"
#include "tests/support/Signals.h"
#include "tests/support/TruePeakReference.h"
#include "tools/render/Arguments.h"

#include <ebur128.h>
#include <soxr.h>
#include <gtest/gtest.h>

#include <map>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Runs the built pelk-render the way a user does and checks its files and errors.

namespace
{
    // What one finished run left behind: its exit status and its stdout and stderr joined in the
    // order they were written, since both go into the same pipe.
    struct Result
    {
        // Stays -1 when the pipe, the spawn or the wait failed, so a run that did not take place
        // matches none of the exit codes the tests expect.
        int exitCode = -1;
        juce::String output;
    };

    /** Starts pelk-render (or another of the tools) with stdout and stderr on `outputFd`
        (-1: nowhere); `limits` are shell commands run first (ulimit, setpriv, cd). Empty
        arguments are passed as they are. */
    pid_t startRender (const std::vector<std::string>& args, const juce::String& limits = {}, int outputFd = -1,
                       const char* program = PELK_RENDER_BIN)
    {
        // Owns the bytes that argv points into. It has to be complete before the first data() is
        // taken, because a later push_back could move the strings and leave dangling pointers.
        std::vector<std::string> words;
        // With limits the child is a shell that runs them and then replaces itself with the
        // program. For "ulimit -f 1" the words are /bin/sh, -c, the script, sh, the program and
        // its arguments: the word after the script becomes $0, so "$@" starts at the program. The
        // exec keeps the process id, so a wait or a signal sent to the returned id reaches the
        // program and not a shell around it.
        if (limits.isNotEmpty())
            words = { "/bin/sh", "-c", (limits + "; exec \"$@\"").toStdString(), "sh" };
        words.push_back (program);
        words.insert (words.end(), args.begin(), args.end());

        // posix_spawn takes mutable char pointers and a null at the end. An empty string still
        // gets its own entry, which is how a case such as an empty preset name reaches the program
        // as an argument.
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        // These actions run in the child between the spawn and the exec, so this process's own
        // stdout and stderr stay as they are.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Duplicating onto 1 and 2 gives copies without the close-on-exec flag. The pipe end made
        // with O_CLOEXEC in runRender therefore closes at the exec while the two copies stay open.
        for (int fd : { 1, 2 })
        {
            if (outputFd >= 0)
                posix_spawn_file_actions_adddup2 (&actions, outputFd, fd);
            else
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_WRONLY, 0);
        }

        pid_t pid = -1;
        // posix_spawn does no PATH search, so argv[0] has to be a path: either /bin/sh or the
        // program itself. The function returns an error number instead of setting errno, and a
        // failure is passed on as -1, which callers test before they wait or send a signal.
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    // toStdString gives UTF-8, so text arguments and raw byte arguments share one path into
    // startRender. Names that are not valid UTF-8 have to use the byte overloads from the start,
    // as a juce::String cannot carry them.
    std::vector<std::string> bytesOf (const juce::StringArray& args)
    {
        std::vector<std::string> bytes;
        for (const auto& a : args)
            bytes.push_back (a.toStdString());
        return bytes;
    }

    pid_t startRender (const juce::StringArray& args, const juce::String& limits = {}, int outputFd = -1)
    {
        return startRender (bytesOf (args), limits, outputFd);
    }

    /** Runs pelk-render (or `program`) with arguments given as bytes (names that are not UTF-8). */
    Result runRender (const std::vector<std::string>& args, const juce::String& limits = {}, const char* program = PELK_RENDER_BIN)
    {
        // Close-on-exec keeps the child from inheriting either pipe end under its original number.
        // A stray write end in the child, or in another process started meanwhile, would hold back
        // the end of file that the read loop waits for.
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return {};

        // The write end is closed here as soon as the child has its copies. While this process
        // held it open, read would never return 0 and the loop below would hang after the child
        // had exited. A failed spawn ends the loop at once in the same way, with empty text.
        const pid_t pid = startRender (args, limits, fds[1], program);
        ::close (fds[1]);

        juce::MemoryOutputStream text;
        char buffer[4096];
        // Reads until the end of file before waiting for the child. The other order could
        // deadlock: a child with more output than the pipe holds blocks in write while the parent
        // blocks in waitpid. A read interrupted by a signal is tried again, another error ends the
        // loop with the text so far.
        for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) != 0;)
            if (n > 0)
                text.write (buffer, (size_t) n);
            else if (errno != EINTR)
                break;
        ::close (fds[0]);

        // The output is decoded as UTF-8 in one piece after the loop, because a 4096-byte read may
        // end in the middle of a multi-byte character.
        Result r;
        r.output = juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getDataSize());
        int status = 0;
        // The pid is tested first, since waitpid with -1 would collect whichever child ended. A
        // death by signal is turned into 128 plus the signal number, as shells do: SIGTERM (15)
        // gives 143, which cannot be mistaken for the exit codes 0 to 4 used in these tests.
        if (pid > 0 && ::waitpid (pid, &status, 0) == pid)
            r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return r;
    }

    Result runRender (const juce::StringArray& args, const juce::String& limits = {}, const char* program = PELK_RENDER_BIN)
    {
        return runRender (bytesOf (args), limits, program);
    }

    //==============================================================================
    // Byte-level fixtures: small files with exactly the header fields a case needs.

    std::string le16 (uint32_t v) { return { (char) v, (char) (v >> 8) }; }
    // Built from two 16-bit halves, low half first, where each cast to char keeps the low eight
    // bits. 0x01020304 becomes 04 03 02 01, and be32 gives 01 02 03 04. The shifts make the result
    // independent of the byte order of the machine running the test.
    std::string le32 (uint32_t v) { return le16 (v) + le16 (v >> 16); }
    std::string be16 (uint32_t v) { return { (char) (v >> 8), (char) v }; }
    std::string be32 (uint32_t v) { return be16 (v >> 16) + be16 (v); }
    std::string le64 (uint64_t v) { return le32 ((uint32_t) v) + le32 ((uint32_t) (v >> 32)); }

    // statedSize changes only the size field. The body and its pad byte follow the real length, so
    // a header can claim 4 GB over 16 bytes. An honest "LIST" chunk with "abcde" is 14 bytes long:
    // four of id, four of size holding 5, five of body and one zero to keep the next chunk on an
    // even offset.
    std::string chunk (const std::string& id, const std::string& body, std::optional<uint32_t> statedSize = {}, bool bigEndian = false)
    {
        const auto size = statedSize.value_or ((uint32_t) body.size());
        return id + (bigEndian ? be32 (size) : le32 (size)) + body + ((body.size() & 1) != 0 ? std::string (1, '\0') : "");
    }

    // A blockAlign of 0 means derive it from whole bytes per sample: 12-bit stereo gives 2 * ((12
    // + 7) / 8) = 4. Compressed formats pass their own value. The bytes-per-second field is
    // unsigned and wraps for absurd rates, which leaves the rate field itself as the case wants
    // it.
    std::string fmt (uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t blockAlign = 0)
    {
        if (blockAlign == 0)
            blockAlign = channels * ((bits + 7) / 8);
        return chunk ("fmt ", le16 (tag) + le16 (channels) + le32 (rate) + le32 (rate * blockAlign) + le16 (blockAlign) + le16 (bits));
    }

    // The RIFF size counts the four bytes of "WAVE" and the chunks, but not the eight bytes before
    // them. Passing riffSize overrides that figure, for example with the all-ones value of a
    // writer that could not know the length.
    std::string wav (const std::string& chunks, std::optional<uint32_t> riffSize = {})
    {
        return "RIFF" + le32 (riffSize.value_or ((uint32_t) (4 + chunks.size()))) + "WAVE" + chunks;
    }

    /** A 441 Hz sine at half scale as 16-bit samples (stereo: the same in both). */
    std::string pcm16 (int frames, int channels, int shiftBits = 0, bool bigEndian = false)
    {
        // The step of 0.0628 radians repeats after about 100 frames, so the pitch follows the rate
        // the header states: near 441 Hz at 44.1 kHz and near 480 Hz at 48 kHz. The tests compare
        // length and level, for which this does not matter.
        std::string out;
        for (int i = 0; i < frames; ++i)
        {
            // Going through int keeps a negative sample's two's complement pattern, so the low 16
            // bits are the sample. A shiftBits of 4 makes the mask clear the low four bits, and 0
            // makes it keep them all.
            auto v = (uint32_t) (int) std::lround (16383.0 * std::sin (0.0628 * i));
            v &= ~((1u << shiftBits) - 1u); // a 12-bit sample leaves the low bits zero
            for (int ch = 0; ch < channels; ++ch)
                out += bigEndian ? be16 (v) : le16 (v);
        }
        return out;
    }

    // Copies the bit pattern and not the value, so infinities and NaN reach the file unchanged.
    // memcpy is the way to read a float's bits without breaking the aliasing rules.
    std::string floats (std::initializer_list<float> values)
    {
        std::string out;
        for (float f : values)
        {
            uint32_t bits;
            std::memcpy (&bits, &f, 4);
            out += le32 (bits);
        }
        return out;
    }

    /** 80-bit extended float, as AIFF keeps its rate. */
    std::string extended (double v)
    {
        // frexp gives v = m * 2^exponent with m from 0.5 up to 1, so m * 2^64 has its top bit set,
        // which this format stores explicitly. For 48000, m is 0.732421875 and exponent 16: the
        // first two bytes hold 16 - 1 + 16383 = 16398 (0x400E) and the mantissa starts with
        // 0xBB80. Only positive values are covered, as no sign bit is set and zero has no such
        // form.
        int exponent = 0;
        const double m = std::frexp (v, &exponent);
        const auto mantissa = (uint64_t) std::ldexp (m, 64);
        return be16 ((uint32_t) (exponent - 1 + 16383)) + be32 ((uint32_t) (mantissa >> 32)) + be32 ((uint32_t) mantissa);
    }

    // The sample data must already be in the byte order the type implies: big-endian for plain
    // AIFF, little-endian with "sowt". A compression code turns the form into AIFC, and the two
    // zero bytes after it are an empty name with its pad. The two zero words that open SSND are
    // its offset and block size, so audio starts right behind them.
    std::string aiff (int channels, uint32_t frames, int bits, const std::string& rate, const std::string& data, const char* compression = nullptr)
    {
        auto comm = be16 ((uint32_t) channels) + be32 (frames) + be16 ((uint32_t) bits) + rate;
        if (compression != nullptr)
            comm += std::string (compression) + std::string (2, '\0');
        const auto chunks = chunk ("COMM", comm, {}, true) + chunk ("SSND", be32 (0) + be32 (0) + data, {}, true);
        return "FORM" + be32 ((uint32_t) (4 + chunks.size())) + (compression != nullptr ? "AIFC" : "AIFF") + chunks;
    }

    // A folder for one test. GoogleTest builds a new fixture object for each test, so files, modes
    // and links made by one cannot be seen by the next.
    struct RenderTest : testing::Test
    {
        // Used for its unused name in the temporary directory; the folder is then created under
        // that name. It has to be declared before dir, which is initialised from it.
        juce::TemporaryFile folderHolder;
        juce::File dir = folderHolder.getFile();

        // A failed assertion here makes GoogleTest skip the test body, so no test writes into a
        // folder that does not exist.
        void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
        void TearDown() override { dir.deleteRecursively(); }

        // Samples are stored with 24 bits, so what the renderer reads differs from the buffer by
        // up to a rounding step. Tests that compare sample for sample read the file back first and
        // work from that.
        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
        {
            auto file = dir.getChildFile (name);
            juce::WavAudioFormat wav;
            // The writer takes over the released stream and completes the header when it is
            // destroyed. That happens as this function returns, so a caller gets a finished file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return file;
        }

        // Encodes through a file in the test folder and deletes it again, which keeps the folder
        // listing as the test expects it and leaves a byte string that can be cut or altered.
        std::string flacBytes (int frames, double rate)
        {
            // The writer lives in an inner scope because its destructor flushes the last frames
            // and fills in the length. Loading the file while the writer was still alive could
            // pick up an unfinished stream.
            const auto file = dir.getChildFile ("made.flac");
            {
                juce::AudioBuffer<float> audio (2, frames);
                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        audio.setSample (ch, i, 0.5f * std::sin (0.0628f * (float) i));
                juce::FlacAudioFormat flac;
                std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
                writer->writeFromAudioSampleBuffer (audio, 0, frames);
            }
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            file.deleteFile();
            return std::string ((const char*) bytes.getData(), bytes.getSize());
        }

        // Replaces a file of the same name, and the bytes may be damaged on purpose: nothing here
        // checks that they form valid audio.
        juce::File writeBytes (const juce::String& name, const std::string& bytes)
        {
            auto file = dir.getChildFile (name);
            file.replaceWithData (bytes.data(), bytes.size());
            return file;
        }

        // The caller owns the reader, which does not depend on the local format manager
        // afterwards. The result is null when no basic format recognises the file, so it has to be
        // tested before use.
        static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
        {
            juce::AudioFormatManager m;
            m.registerBasicFormats();
            return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
        }

        /** Files in the folder other than `keep`: a leftover temporary shows up here. */
        juce::StringArray strayFiles (const juce::StringArray& keep)
        {
            // Hidden files are included, which is what makes an unfinished temporary visible.
            // Subfolders and what they hold are left out, so a test that makes folders need not
            // list them in keep.
            juce::StringArray names;
            for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
                if (! keep.contains (f.getFileName()))
                    names.add (f.getFileName());
            return names;
        }
    };
}

TEST_F (RenderTest, AClickLandsOnTheSameSampleAndTheLengthIsKept)
{
    // Runs without oversampling and with the highest factor, because the delay that has to be
    // compensated differs with the factor. The channels carry opposite signs, so swapped channels
    // or an inverted output would fail as well.
    for (const char* quality : { "x1", "x16" })
    {
        SCOPED_TRACE (quality);
        constexpr int length = 48000, at = 12345;
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        audio.setSample (0, at, 0.5f);
        audio.setSample (1, at, -0.5f);
        const auto in = writeWav ("click.wav", audio, 48000.0);
        const auto out = dir.getChildFile (juce::String ("rendered-") + quality + ".flac");

        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--set", juce::String ("calidad=") + quality });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("LUFS") && r.output.contains ("dBTP") && r.output.contains ("LU")) << r.output;

        auto reader = open (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, length);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);

        juce::AudioBuffer<float> result (2, length);
        reader->read (&result, 0, length, 0, true, true);

        // A strict comparison keeps the first of equal samples. The output's largest sample has to
        // sit at the click's own index, so even one frame of uncompensated delay would show.
        int loudest = 0;
        for (int i = 0; i < length; ++i)
            if (std::abs (result.getSample (0, i)) > std::abs (result.getSample (0, loudest)))
                loudest = i;

        // The checks ask for the place, the sign and more than 0.3 of the 0.5 put in. They leave
        // the exact height open, since the chain may reshape a single-sample click.
        EXPECT_EQ (loudest, at);
        EXPECT_GT (result.getSample (0, at), 0.3f);
        EXPECT_LT (result.getSample (1, at), -0.3f);
    }
}

TEST_F (RenderTest, FloatOutputAndMonoInput)
{
    // One channel in has to give one channel out. The length of 4410 frames, a tenth of a second,
    // has to come back unchanged although the chain's latency is compensated.
    juce::AudioBuffer<float> audio (1, 4410);
    for (int i = 0; i < 4410; ++i)
        audio.setSample (0, i, 0.3f * std::sin ((float) i * 0.1f));
    const auto in = writeWav ("mono.wav", audio, 44100.0);
    const auto out = dir.getChildFile ("mono-out.wav");

    const auto r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--float", "--set", "empuje=6" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    auto reader = open (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, 4410);
}

TEST_F (RenderTest, TheReportSaysWhetherTheCeilingHeld)
{
    // The demo mix pushed hard, with the clip on: the report's own true peak (by the
    // standard) must sit at the ceiling, and the report must say so.
    const auto demo = dir.getChildFile ("demo.wav");
    // The demo is made by the renderer itself. A failure here ends the test early, so later
    // messages are not about a missing input.
    ASSERT_EQ (runRender ({ "--make-demo", demo.getFullPathName() }).exitCode, 0);

    // The ceiling is tried near full scale at the highest oversampling and lower down at a middle
    // one, with the same heavy push. The values are text because they are pasted into the --set
    // arguments.
    const struct { const char* quality; const char* ceiling; } cases[] = { { "x16", "-0.1" }, { "x4", "-1" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quality);
        const auto out = dir.getChildFile (juce::String ("demo-") + c.quality + ".wav");
        const auto r = runRender ({ demo.getFullPathName(), out.getFullPathName(), "--set", "empuje=18", "--set", "entrada=9",
                                    "--set", "clip0=on", "--set", juce::String ("calidad=") + c.quality,
                                    "--set", juce::String ("techo=") + c.ceiling });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The leading comma and space matter: a line ending in ", NOT held" does not contain ",
        // held", so the two checks cannot both be met by the failing wording.
        EXPECT_TRUE (r.output.contains (", held")) << r.output;
        EXPECT_FALSE (r.output.contains ("NOT held")) << r.output;
    }

    // With delta on the run still succeeds, but the report has to say "not applied", since the
    // output is then not the limited master that a ceiling verdict is about.
    const auto delta = runRender ({ demo.getFullPathName(), dir.getChildFile ("delta.wav").getFullPathName(), "--set", "delta=on" });
    ASSERT_EQ (delta.exitCode, 0) << delta.output;
    EXPECT_TRUE (delta.output.contains ("not applied")) << delta.output;
}

TEST_F (RenderTest, BadRequestsFailClearlyAndWriteNothing)
{
    juce::AudioBuffer<float> audio (2, 4800);
    audio.clear();
    const auto in = writeWav ("in.wav", audio, 48000.0);
    // A copy of the input's bytes from before the first run. Every case below compares against it,
    // because two of them name the input as the output.
    juce::MemoryBlock inBytes;
    ASSERT_TRUE (in.loadFileAsData (inBytes));

    // The name ends in .wav while the content is plain text, so the refusal has to come from
    // looking into the file and not from its extension.
    const auto notAudio = dir.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio at all");

    // Writing through this link would overwrite the input although the two paths differ as text,
    // so the comparison in the renderer has to follow links.
    const auto link = dir.getChildFile ("link.wav");
    ASSERT_TRUE (in.createSymbolicLink (link, true));

    const auto out = dir.getChildFile ("out.wav");

    // In these cases exit code 2 goes with a command line that asks for something impossible and 1
    // with a file that cannot be read or written as asked.
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    // Some values are numbers and still wrong: 1e300 parses but is outside -70 to 0, which calls
    // for the range message, while "loud" and an empty value are not numbers at all. The last case
    // names an output folder whose parent is missing as well, so it cannot simply be created.
    const Case cases[] = {
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, 1, "no such file" },
        { { notAudio.getFullPathName(), out.getFullPathName() }, 1, "not a WAV, FLAC or AIFF file" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "volumen=3" }, 2, "unknown parameter \"volumen\"" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "empuje=loud" }, 2, "not a number" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "empuje=" }, 2, "not a number" },
        { { in.getFullPathName(), in.getFullPathName() }, 1, "overwrite the input" },
        { { in.getFullPathName(), link.getFullPathName() }, 1, "overwrite the input" },
        { { in.getFullPathName(), out.getFullPathName(), "--preset", "Nope" }, 2, "unknown preset" },
        { { in.getFullPathName(), dir.getChildFile ("out.mp3").getFullPathName() }, 1, ".wav or .flac" },
        { { in.getFullPathName(), out.getFullPathName(), "--target-lufs", "loud" }, 2, "--target-lufs takes a loudness" },
        { { in.getFullPathName(), out.getFullPathName(), "--target-lufs", "1e300" }, 2, "from -70 to 0 LUFS" },
        { { in.getFullPathName(), out.getFullPathName(), "--target-lufs", "-80" }, 2, "from -70 to 0 LUFS" },
        { { in.getFullPathName(), "--out-dir", dir.getChildFile ("no/where").getFullPathName() }, 2, "no folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // The output name is the same for most cases and is not deleted in between, so one refused
        // run that wrote a file would also fail the cases after it.
        EXPECT_FALSE (out.exists());
        juce::MemoryBlock now;
        in.loadFileAsData (now);
        EXPECT_EQ (now, inBytes);
    }

    // Nothing but the files made above.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (RenderTest, InputsAreRenderedForWhatTheyHoldOrRefusedWithTheReason)
{
    // At 1000 frames of 16-bit stereo the tone is 4000 bytes, small enough that a size claim of
    // even a few megabytes is clearly false.
    constexpr int n = 1000;
    const auto tone = pcm16 (n, 2);
    const auto format = fmt (1, 2, 48000, 16);

    // The size is asserted because the edits below index into these bytes: 64 bytes changed from
    // one third in need a stream longer than 96 bytes.
    const auto flac = flacBytes (4800, 48000.0);
    ASSERT_GT (flac.size(), 200u);
    const auto longFlac = flacBytes (48000, 48000.0);
    auto flacClaiming = flac; // STREAMINFO's 36-bit frame count, all ones
    // STREAMINFO's body starts at byte 8, after the stream marker and the block header. Ten bytes
    // of block and frame sizes bring it to 18, then 20 bits of rate, 3 of channels and 5 of sample
    // size end halfway through byte 21. The count is the low half of that byte and the four bytes
    // 22 to 25, so the upper half must be kept.
    flacClaiming[21] = (char) (flacClaiming[21] | 0x0f);
    for (int i = 22; i < 26; ++i)
        flacClaiming[(size_t) i] = (char) 0xff;
    // XOR with a non-zero value changes each of the 64 bytes, whatever it held. Starting a third
    // of the way in leaves the header intact, so the file opens normally and the damage is met
    // while decoding.
    auto flacCorrupt = flac;
    for (size_t i = flac.size() / 3; i < flac.size() / 3 + 64; ++i)
        flacCorrupt[i] = (char) (flacCorrupt[i] ^ 0x5a);

    // In RF64 the 32-bit sizes are all ones and the real ones stand in the ds64 chunk. Here that
    // chunk claims 2^62 bytes and 2^60 frames over 4000 bytes of tone, so the claim passes the
    // 64-bit fields and must be checked against the file's length.
    const auto rf64 = "RF64" + le32 (0xffffffffu) + "WAVE"
                    + chunk ("ds64", le64 (1ull << 62) + le64 (1ull << 62) + le64 (1ull << 60) + le32 (0)) + format
                    + chunk ("data", tone, 0xffffffffu);

    // Marks a case whose exact length is left open: how many whole frames survive in a FLAC cut at
    // 60 percent depends on how the encoder packed them. The check then asks for more than none
    // and fewer than 48000.
    constexpr juce::int64 someButNotAll = -1;

    // Nothing may be allocated by a size read from the file. (The address and
    // thread sanitizers reserve terabytes of address space, so their builds run
    // without the ceiling.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const juce::String memoryCeiling;
#else
    // The unit is KiB, so the child gets about 2 GB of address space. A buffer sized from a 4 GB
    // claim would fail to allocate and turn a render into an error.
    const juce::String memoryCeiling = "ulimit -v 2000000";
#endif

    // One input file and what its run must give. The name also carries the extension, and it has
    // to appear in a warning's text.
    struct Case
    {
        const char* name;
        std::string bytes;
        int exitCode;
        const char* message; // in the error, or in the warning of a render; "" for a render without warning
        juce::int64 frames;  // of the output
    };

    // Sizes are told apart by what they mean. All ones in both RIFF and data says the writer did
    // not know the length, so the audio renders without warning, while twice the real 4000 bytes
    // is a false claim and is reported as truncated. A false size on a chunk before the audio
    // hides the audio and is refused; the same on a chunk after it costs nothing.
    const Case cases[] = {
        // Rates outside 8 to 768 kHz are refused before anything is set up.
        { "15hz.wav", wav (fmt (1, 2, 15, 16) + chunk ("data", tone)), 1, "outside the 8000 to 768000 Hz", 0 },
        { "huge-rate.wav", wav (fmt (1, 2, 2147483647u, 16) + chunk ("data", tone)), 1, "outside the 8000 to 768000 Hz", 0 },
        { "17hz.aiff", aiff (2, n, 16, extended (17.0), pcm16 (n, 2, 0, true)), 1, "outside the 8000 to 768000 Hz", 0 },
        { "4khz.flac", flacBytes (4000, 4000.0), 1, "outside the 8000 to 768000 Hz", 0 },
        { "8khz.wav", wav (fmt (1, 2, 8000, 16) + chunk ("data", tone)), 0, "", n },
        { "768khz.wav", wav (fmt (1, 1, 768000, 16) + chunk ("data", pcm16 (n, 1))), 0, "", n },

        // A metadata chunk claiming 4 GB is stepped over, never read.
        { "bext.wav", wav (format + chunk ("bext", std::string (16, 'x'), 0xfffffff0u) + chunk ("data", tone)), 1, "the file ends inside its 'bext' chunk", 0 },
        { "cue.wav", wav (format + chunk ("data", tone) + chunk ("cue ", std::string (16, 'x'), 0xfffffff0u)), 0, "", n },
        // A chunk of odd size with its pad byte, and one whose writer left the pad out.
        { "odd-padded.wav", wav (format + chunk ("LIST", "abcde") + chunk ("data", tone)), 0, "", n },
        { "odd-unpadded.wav", wav (format + "LIST" + le32 (5) + "abcde" + chunk ("data", tone)), 0, "", n },

        // Length fields that overstate the data: only the real audio is rendered.
        { "piped.wav", wav (format + chunk ("data", tone, 0xffffffffu), 0xffffffffu), 0, "", n },
        { "rf64.wav", rf64, 0, "truncated", n },
        { "claims.flac", flacClaiming, 0, "truncated", 4800 },
        { "short.wav", wav (format + chunk ("data", tone, (uint32_t) tone.size() * 2)), 0, "truncated", n },
        { "short.flac", longFlac.substr (0, longFlac.size() * 6 / 10), 0, "truncated", someButNotAll },
        { "corrupt.flac", flacCorrupt, 1, "damaged FLAC data", 0 },

        // Encodings: 12-bit samples are decoded, what cannot be decoded is refused.
        { "12bit.wav", wav (fmt (1, 2, 48000, 12, 4) + chunk ("data", pcm16 (n, 2, 4))), 0, "", n },
        { "12bit.aif", aiff (2, n, 12, extended (48000.0), pcm16 (n, 2, 4, true)), 0, "", n },
        { "little.aifc", aiff (2, n, 16, extended (44100.0), tone, "sowt"), 0, "", n },
        { "double.wav", wav (fmt (3, 2, 48000, 64) + chunk ("data", std::string (160, '\0'))), 1, "unsupported format: 64-bit float", 0 },
        { "adpcm.wav", wav (fmt (2, 2, 48000, 4, 2048) + chunk ("data", tone)), 1, "unsupported format: WAV encoding 0x0002", 0 },
    };

    // Each case writes its input, runs the renderer, checks and deletes both files, so the folder
    // holds just one case at a time and a leftover can be blamed on it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = writeBytes (c.name, c.bytes);
        const auto out = dir.getChildFile ("out.wav");

        // The input is passed by its full path, and the memory limit applies in the child alone,
        // set by the shell that startRender puts in front.
        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName() }, memoryCeiling);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;

        // An empty message means the run must stay free of warnings, not that the text is left
        // unchecked. For failed runs the same field is looked for in the error.
        if (c.message[0] != 0)
            EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        else
            EXPECT_FALSE (r.output.contains ("warning")) << r.output;

        // Every message names its file (in a batch, several files speak at once).
        if (r.output.contains ("warning"))
        {
            EXPECT_TRUE (r.output.contains (juce::String (c.name) + ": warning:")) << r.output;
        }

        // out.wav is in the kept list even for refused inputs, because its absence is checked on
        // its own just below with a clearer failure.
        EXPECT_EQ (strayFiles ({ c.name, "out.wav" }), juce::StringArray()); // no temporary left

        if (c.exitCode != 0)
        {
            EXPECT_FALSE (out.exists());
        }
        else if (auto reader = open (out))
        {
            // Opening the output also proves that its header is complete. The reader lives in this
            // branch, so it is closed before the file is deleted.
            if (c.frames == someButNotAll)
                EXPECT_TRUE (reader->lengthInSamples > 0 && reader->lengthInSamples < 48000) << reader->lengthInSamples;
            else
                EXPECT_EQ (reader->lengthInSamples, c.frames);

            // Never silence in place of the tone.
            juce::Range<float> range[2];
            // The tone peaks near 0.5, so a maximum above 0.2 in the first channel is enough to
            // rule out a file of the right length filled with zeros, and it tolerates what the
            // chain does to the level.
            reader->readMaxLevels (0, reader->lengthInSamples, range, (int) reader->numChannels);
            EXPECT_GT (range[0].getEnd(), 0.2f);
        }
        else
        {
            ADD_FAILURE() << "no output";
        }

        // Without this a refused case would find the output of the case before it and fail the
        // check that nothing was written.
        out.deleteFile();
        in.deleteFile();
    }
}

TEST_F (RenderTest, PathsThatAreNotReadableAudioFilesAreNamed)
{
    // Each of the three inputs has an audio extension, so the refusal has to come from what the
    // path is and not from its name.
    const auto folder = dir.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    // Opening a pipe that has no writer blocks. The renderer therefore has to look at the file
    // type before it opens the path, otherwise this test would hang instead of failing.
    const auto fifo = dir.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto locked = writeBytes ("locked.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (100, 2))));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const auto out = dir.getChildFile ("out.wav");

    // Root reads any file: the locked one is then tried as nobody.
    const juce::String asUser = ::geteuid() == 0 ? "set -- setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"" : "";

    struct Case
    {
        juce::File input;
        const char* message;
        // Shell commands for startRender. For the locked file under root it is a set command that
        // puts setpriv and its options in front of "$@", so the exec that follows starts setpriv,
        // which drops to an ordinary user and then runs the renderer. Permission bits do not stop
        // root from reading, so the case would otherwise succeed.
        juce::String limits;
    };

    const Case cases[] = { { folder, "a folder, not a file", {} },
                           { fifo, "not a regular file", {} },
                           { locked, "permission denied", asUser } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFileName());
        const auto r = runRender ({ c.input.getFullPathName(), out.getFullPathName() }, c.limits);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (RenderTest, ParameterValuesAreCheckedAgainstTheirRanges)
{
    // A valid input, so that each refusal below can only come from the options.
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (4800, 2))));
    const auto out = dir.getChildFile ("out.wav");

    struct Case
    {
        juce::StringArray options;
        int exitCode;
        const char* message;
    };

    // Limits of number parsing are covered on both sides: 1e400 overflows and is reported as out
    // of range, 1e-400 underflows towards 0 and is accepted. Hexadecimal and "inf" are refused
    // although C's own parser takes them. The accepted case also uses the typographic minus sign;
    // its literal is split before "1.5" because a hex escape would otherwise swallow the digit 1.
    const Case cases[] = {
        { { "--set", "calidad=3" }, 2, "1, 2, 4, 8 or 16" },
        { { "--set", "calidad=x3" }, 2, "1, 2, 4, 8 or 16" },
        { { "--set", "empuje=0x10" }, 2, "not a number" },
        { { "--set", "empuje=inf" }, 2, "not a number" },
        { { "--set", "empuje=25" }, 2, "empuje must be between 0 and 18" },
        { { "--set", "empuje=1e400" }, 2, "empuje must be between 0 and 18" },
        { { "--set", "techo=0.5" }, 2, "techo must be between -12 and 0" },
        { { "--set", "clip0=2" }, 2, "clip0 takes on or off" },
        { { "--preset", "" }, 2, "--preset needs a preset name" },
        { { "--set", "empuje=1e-400", "--set", juce::String::fromUTF8 ("techo=\xe2\x88\x92" "1.5"), "--set", "clip0=1" }, 0, "true peak" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        // The options follow the two file names, so the same pair of names serves every case and
        // the accepted one overwrites nothing but its own output.
        args.addArray (c.options);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
    }

    // A bare number is the oversampling factor, as its name is.
    auto latency = [&] (const char* quality)
    {
        // Returns the rest of the report's latency line as text. Comparing the text is enough
        // here, because the latency depends on the oversampling and the other settings stay at
        // their defaults.
        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--set", juce::String ("calidad=") + quality });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return r.output.fromFirstOccurrenceOf ("latency", false, false).upToFirstOccurrenceOf ("\n", false, false);
    };

    // The bare 2 must equal x2 and differ from x4. That rules out reading it as a position in the
    // list 1, 2, 4, 8, 16, where position 2 counted from zero would be x4, and it shows that the
    // latency does change with the factor, without which the equalities would prove little.
    EXPECT_EQ (latency ("2"), latency ("x2"));
    EXPECT_EQ (latency ("16"), latency ("x16"));
    EXPECT_NE (latency ("2"), latency ("x4"));
}

TEST_F (RenderTest, NonFiniteInputSamplesAreReplacedBeforeMeasuring)
{
    // The file is written as 32-bit float (format tag 3), since integer samples cannot hold an
    // infinity or a NaN.
    std::string samples;
    for (int i = 0; i < 48000; ++i)
    {
        float v = 0.5f * std::sin (0.0628f * (float) i);
        // Two infinities and one NaN, three bad samples in all, which is the count the warning has
        // to give.
        if (i == 100 || i == 200)
            v = std::numeric_limits<float>::infinity();
        if (i == 300)
            v = std::numeric_limits<float>::quiet_NaN();
        samples += floats ({ v });
    }

    const auto in = writeBytes ("inf.wav", wav (fmt (3, 1, 48000, 32) + chunk ("data", samples)));
    const auto out = dir.getChildFile ("out.wav");
    const auto r = runRender ({ in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // One infinite sample left in place would make the input's energy infinite and one NaN would
    // spoil each sum it enters, so the replacement has to come before the input is measured and
    // not just before the limiter.
    EXPECT_TRUE (r.output.contains ("non-finite input samples replaced by 0: 3")) << r.output;
    EXPECT_FALSE (r.output.contains ("in -inf")) << r.output;
}

TEST_F (RenderTest, AWriteThatFailsNearTheEndLeavesTheOldOutputAlone)
{
    // Two seconds of stereo make the output large enough for the size limit to strike in the
    // middle of writing, after much of the file has gone out.
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (96000, 2))));

    for (const char* name : { "out.wav", "out.flac" })
    {
        SCOPED_TRACE (name);
        const auto out = dir.getChildFile (name);
        // The first run succeeds and serves to learn the finished size, from which the limit below
        // is worked out. Both formats are tried because their writers differ and a FLAC's size
        // cannot be known beforehand.
        ASSERT_EQ (runRender ({ in.getFullPathName(), out.getFullPathName() }).exitCode, 0);
        const auto fullSize = out.getSize();
        ASSERT_GT (fullSize, 10000);
        // The finished file is swapped for a short text, so later an untouched old output is easy
        // to tell from a new or a partial one.
        out.replaceWithText ("the previous master");

        // A file-size limit a few kilobytes short of the result stands for a full disk.
        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName() },
                                  "ulimit -f " + juce::String ((fullSize - 3000) / 1024));
        // A write past the limit raises SIGXFSZ, which ends a process by default, and runRender
        // would show that as a code above 128. An exit code of 1 with a message means the renderer
        // met the failure as an error it could report. The old text is still there because the new
        // file was not written over it.
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("disk full")) << r.output;
        EXPECT_EQ (out.loadFileAsString(), "the previous master");
        // The unfinished file has to be removed on the failure path too, for the renderer keeps it
        // beside the output until it is complete.
        EXPECT_EQ (strayFiles ({ "in.wav", name }), juce::StringArray());
        out.deleteFile();
    }
}

TEST_F (RenderTest, AReportThatCannotBeWrittenAfterAGoodRenderSaysSoWithItsOwnCode)
{
    // A file-size limit that the tiny outputs fit under and the report does not
    // stands for a disk that fills up after the render: the outputs stay, the
    // earlier report stays as it was, and the exit code tells this apart from
    // "nothing written" (1).
    const auto in = writeBytes ("tiny.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (10, 2))));
    // The report exists beforehand, so the test can tell a report left alone from one emptied
    // before the write failed.
    const auto report = dir.getChildFile ("report.json");
    ASSERT_TRUE (report.replaceWithText ("the earlier report"));
    const auto outDir = dir.getChildFile ("batch");
    ASSERT_TRUE (outDir.createDirectory());

    // A single render and a batch reach the report by different ways, so both are tried. Ten
    // stereo frames at 24 bits are just 60 bytes of audio, which keeps the outputs under the
    // limit.
    const struct
    {
        juce::StringArray args;
        juce::File output;
    } cases[] = {
        { { in.getFullPathName(), dir.getChildFile ("tiny-out.wav").getFullPathName() }, dir.getChildFile ("tiny-out.wav") },
        { { in.getFullPathName(), "--out-dir", outDir.getFullPathName() }, outDir.getChildFile ("tiny.wav") },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "--report", report.getFullPathName() });
        const auto r = runRender (args, "ulimit -f 1");
        // The codes separate what a script has to do next: with 4 the audio is finished and only
        // the report is missing, so rendering again is not needed.
        EXPECT_EQ (r.exitCode, 4) << r.output;
        EXPECT_TRUE (r.output.contains ("cannot write the report")) << r.output;
        EXPECT_TRUE (c.output.existsAsFile()) << r.output;
        EXPECT_EQ (report.loadFileAsString(), "the earlier report");
    }
}

TEST_F (RenderTest, FlacOutputTakesTheRatesAFlacFileCanName)
{
    // Frame headers name any whole rate up to 65,535 Hz and multiples of 10 Hz up to
    // 655,350 Hz; any other rate is refused with WAV as the way out, nothing written.
    const struct
    {
        // 655350 is 65535 * 10, the largest value a 16-bit field in tens of hertz can hold. 100010
        // divides by ten and fits that field, 100001 does not divide, and 655351 and 700000 lie
        // beyond it.
        uint32_t rate;
        bool written;
    } cases[] = { { 65535, true }, { 100010, true }, { 655350, true }, { 100001, false }, { 655351, false }, { 700000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // A tenth of a second at each rate (70000 frames at 700 kHz), which keeps the cases short.
        // The input is a WAV, whose 32-bit rate field can state each of these rates.
        const auto in = writeBytes ("rate.wav", wav (fmt (1, 2, c.rate, 16) + chunk ("data", pcm16 ((int) c.rate / 10, 2))));
        const auto out = dir.getChildFile ("rate.flac");
        // The name is shared by all cases, so a file from an earlier success has to go before a
        // refusal can be checked by its absence.
        out.deleteFile();

        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (r.exitCode, c.written ? 0 : 1) << r.output;
        EXPECT_EQ (out.existsAsFile(), c.written);

        if (c.written)
        {
            juce::FlacAudioFormat flac;
            // Read with the FLAC format itself instead of through open, so a file of another kind
            // under a .flac name would not pass.
            std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (out.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->sampleRate, (double) c.rate);
        }
        else
        {
            EXPECT_TRUE (r.output.contains ("write a .wav file instead")) << r.output;
        }
    }
}

TEST_F (RenderTest, AReplacedOutputKeepsItsModeAndAReadOnlyOneIsNotReplaced)
{
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (4800, 2))));

    // 0640 is unlike what a new file normally gets, so a replacement that lost the old mode shows.
    // Writing a temporary and renaming it over the output gives the new file the temporary's mode,
    // unless the old one is copied first.
    const auto shared = dir.getChildFile ("shared.wav");
    shared.replaceWithText ("old");
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (runRender ({ in.getFullPathName(), shared.getFullPathName() }).exitCode, 0);
    struct stat st {};
    ASSERT_EQ (::stat (shared.getFullPathName().toRawUTF8(), &st), 0);
    // The mask removes the file type bits and keeps the permission bits together with set-id and
    // sticky, so none of those may have been added either.
    EXPECT_EQ (st.st_mode & 07777, 0640u);
    EXPECT_GT (shared.getSize(), 1000);

    const auto kept = dir.getChildFile ("kept.wav");
    kept.replaceWithText ("old");
    // Renaming over a file needs permission on the folder and not on the file, so the system
    // itself would let this one be replaced. The refusal has to come from a check of the mode,
    // which also makes the test valid when it runs as root.
    ASSERT_EQ (::chmod (kept.getFullPathName().toRawUTF8(), 0444), 0);
    const auto r = runRender ({ in.getFullPathName(), kept.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("read-only")) << r.output;
    EXPECT_EQ (kept.loadFileAsString(), "old");
}

TEST_F (RenderTest, TheDemoMixIsWrittenOnlyWhereTheRendererWouldWriteAnOutput)
{
    // What the renderer leaves alone, --make-demo leaves alone too, as it was.
    const auto fifo = dir.getChildFile ("fifo.wav");
    // The pipe has no reader, so opening it for writing would block the run. It has to be
    // recognised without being opened.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = dir.getChildFile ("device.wav"); // a link to a device: the device is what would be written
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, true));
    const auto folder = dir.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto locked = dir.getChildFile ("locked.wav");
    ASSERT_TRUE (locked.replaceWithText ("kept"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);

    // lstat looks at the link and not at what it points to. A run that replaced the device link
    // with a regular file would change its kind from S_IFLNK to S_IFREG, which stat could not tell
    // from a link to a file. A path that is gone gives -1.
    const auto kind = [] (const juce::File& f)
    {
        struct stat st {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & S_IFMT) : -1;
    };

    // The kinds are what each path was before the run. Comparing them after it shows that the
    // refusal did not first delete or replace the target.
    const struct
    {
        juce::File target;
        const char* says;
        int kind;
    } cases[] = {
        { fifo, "not a regular file", S_IFIFO },
        { device, "not a regular file", S_IFLNK },
        { folder, "is a folder", S_IFDIR },
        { locked, "read-only", S_IFREG },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFileName());
        const auto r = runRender ({ "--make-demo", c.target.getFullPathName() });
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_EQ (kind (c.target), c.kind);
    }

    // The kind alone would miss a link that was made anew or a file that was rewritten, so link
    // target, folder content and file text are checked as well.
    EXPECT_EQ (device.getLinkedTarget(), juce::File ("/dev/null"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (locked.loadFileAsString(), "kept");
    EXPECT_EQ (strayFiles ({ "fifo.wav", "device.wav", "locked.wav" }), juce::StringArray()); // no temporary left
}

TEST_F (RenderTest, TheEditorPictureIsNeverWrittenOverItsInput)
{
    // These runs use the editor picture program, which has an input and an output of its own and
    // has to guard the input in the same way.
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (4800, 2))));
    juce::MemoryBlock inBytes;
    ASSERT_TRUE (in.loadFileAsData (inBytes));
    const auto link = dir.getChildFile ("link.png");
    ASSERT_TRUE (in.createSymbolicLink (link, true));

    // The input by its own name, by another spelling of its path, and through a link.
    for (const auto& out : { in.getFullPathName(), dir.getFullPathName() + "/./in.wav", juce::String ("./in.wav"), link.getFullPathName() })
    {
        // The working folder is the test folder, so the plain name "in.wav" and the absolute,
        // dotted and linked forms lead to the same file. Comparing the paths as text would catch
        // none but identical spellings.
        SCOPED_TRACE (out);
        const auto r = runRender ({ "in.wav", out }, "cd '" + dir.getFullPathName() + "'", PELK_EDITOR_PICTURE_BIN);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("overwrite the input")) << r.output;
        juce::MemoryBlock now;
        in.loadFileAsData (now);
        EXPECT_TRUE (now == inBytes);
        // The link has to survive as a link. Replacing it with a picture would leave the input's
        // bytes intact and still destroy something of the user's.
        EXPECT_TRUE (link.isSymbolicLink());
    }

    // A new name gets the picture, and nothing else is left beside it.
    const auto picture = dir.getChildFile ("picture.png");
    const auto r = runRender ({ in.getFullPathName(), picture.getFullPathName() }, {}, PELK_EDITOR_PICTURE_BIN);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::MemoryBlock png;
    ASSERT_TRUE (picture.loadFileAsData (png));
    // The eight bytes are the PNG signature. The size above 10000 bytes makes an empty or blank
    // image unlikely to pass.
    EXPECT_TRUE (png.getSize() > 10000 && std::memcmp (png.getData(), "\x89PNG\r\n\x1a\n", 8) == 0) << r.output;
    EXPECT_EQ (strayFiles ({ "in.wav", "link.png", "picture.png" }), juce::StringArray());
}

TEST_F (RenderTest, AnOutputNameNearTheFileNameLimitWorks)
{
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (4800, 2))));
    // 251 letters and the four characters of ".wav" make 255. A temporary name made by adding even
    // one character to this one would be too long to create, so the renderer has to shorten or
    // choose it independently.
    const auto out = dir.getChildFile (juce::String::repeatedString ("n", 251) + ".wav"); // 255 bytes, the limit
    const auto r = runRender ({ in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_GT (out.getSize(), 1000);
    EXPECT_EQ (strayFiles ({ "in.wav", out.getFileName() }), juce::StringArray());
}

TEST_F (RenderTest, StoppingARenderBySignalRemovesItsTemporaryFile)
{
    // Long enough at x16 that the render is still running when the signal comes.
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (48000 * 30, 2))));
    const auto out = dir.getChildFile ("out.wav");

    // SIGPIPE: what a pipe into a program that stopped reading sends.
    for (int sig : { SIGTERM, SIGINT, SIGPIPE })
    {
        // Each signal gets its own run on the same input. No output is left from the run before,
        // since that one was stopped too.
        SCOPED_TRACE (sig);
        // Started without waiting, because the process id is needed while the render runs. No
        // limits are given, so the id is the renderer's own, and its text goes to /dev/null.
        const pid_t pid = startRender ({ in.getFullPathName(), out.getFullPathName(), "--set", "calidad=x16" });
        ASSERT_GT (pid, 0);

        // Polls every 5 ms for up to 4000 rounds, about 20 seconds, until a file besides the input
        // appears. Sending the signal earlier could hit the program before there was a temporary
        // to remove, and the test would prove nothing.
        bool sawTemporary = false;
        for (int i = 0; i < 4000 && ! sawTemporary; ++i)
        {
            // out.wav is deliberately not in the kept list. If the render had already finished, it
            // would be picked up here and fail the check for a hidden name.
            const auto stray = strayFiles ({ "in.wav" });
            sawTemporary = ! stray.isEmpty();

            // Hidden, and not named like an audio file a later batch would take.
            if (sawTemporary)
                EXPECT_TRUE (stray[0].startsWith (".") && ! stray[0].endsWithIgnoreCase (".wav")) << stray[0];
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        ::kill (pid, sig);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);

        EXPECT_TRUE (sawTemporary);
        // The process has to die by the signal itself and not exit with a code of its own after
        // cleaning up, so that a calling shell can see that it was interrupted.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == sig) << status;
        EXPECT_EQ (strayFiles ({ "in.wav" }), juce::StringArray());
    }
}

//==============================================================================
// Loudness targets, the JSON report and batches.

namespace
{
    // A measurement made by this test. Negative infinity in both fields means that the file could
    // not be opened.
    struct Loudness
    {
        double lufs = -HUGE_VAL, truePeakDb = -HUGE_VAL;
    };

    /** The file's integrated loudness and true peak, measured here rather than taken from the renderer. */
    Loudness measureFile (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (f));
        if (reader == nullptr)
            return {};

        // The whole file is held in memory at once, which suits fixtures of some seconds.
        const int channels = (int) reader->numChannels, n = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> audio (channels, n);
        reader->read (&audio, 0, n, 0, true, true);

        // The two mode flags make the library gather what integrated loudness and true peak need
        // while frames are added, so they must be set before the first frame.
        auto* st = ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        // JUCE keeps channels apart while libebur128 wants frames: sample i of channel ch goes to
        // i * channels + ch, so in stereo the right sample of frame 3 stands at index 7.
        std::vector<float> interleaved ((size_t) (n * channels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
        ebur128_add_frames_float (st, interleaved.data(), (size_t) n);

        Loudness l;
        ebur128_loudness_global (st, &l.lufs);
        // The library gives a linear peak per channel, and the file's figure is the largest of
        // them. Digital silence leaves 0, whose logarithm is negative infinity and not an error.
        double peak = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            double p = 0.0;
            ebur128_true_peak (st, (unsigned) ch, &p);
            peak = std::max (peak, p);
        }
        l.truePeakDb = 20.0 * std::log10 (peak);
        ebur128_destroy (&st);
        return l;
    }

    /** The number after `label` on the printed report's line that starts with `line`. */
    double printedAfter (const juce::String& output, const juce::String& line, const juce::String& label = {})
    {
        // Looks for a line indented by two spaces, so the words must open the line and a mention
        // elsewhere is not taken. From "  ceiling              -1.00 dBTP, held" the line name
        // "ceiling" gives -1. With a label, reading starts behind it. An empty line name takes the
        // first indented line, and text that is not found gives 0.
        auto text = output.fromFirstOccurrenceOf ("\n  " + line, false, false).upToFirstOccurrenceOf ("\n", false, false);
        if (label.isNotEmpty())
            text = text.fromFirstOccurrenceOf (label, false, false);
        // getDoubleValue reads an ASCII minus, so the typographic one is replaced first; otherwise
        // a negative figure printed that way would come back as 0. Reading stops at the unit.
        return text.trimStart().replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-").getDoubleValue();
    }

    // Adds a demo mix, made by the renderer, for tests that need music-like material with a
    // loudness to measure.
    struct TargetTest : RenderTest
    {
        juce::File demo;

        void SetUp() override
        {
            // The base has to run first, as it creates the folder that the demo is written into.
            RenderTest::SetUp();
            demo = dir.getChildFile ("demo.wav");
            ASSERT_EQ (runRender ({ "--make-demo", demo.getFullPathName() }).exitCode, 0);
        }
    };
}

TEST_F (TargetTest, TheRenderKeepsTheLoudnessTheChainAdds)
{
    // The level match is for listening only: a render is never lowered by it.
    const auto out = dir.getChildFile ("louder.wav");
    // empuje=9 is a strong push, so a master lowered again to the input's loudness would show a
    // gain near 0 and not one above 3.
    const auto r = runRender ({ demo.getFullPathName(), out.getFullPathName(), "--set", "empuje=9" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // The gain is the difference of two readings by the same outside meter, so an offset common to
    // both cancels. The report's own figure is then held against it.
    const double added = measureFile (out).lufs - measureFile (demo).lufs;
    EXPECT_GT (added, 3.0) << r.output;
    EXPECT_NEAR (added, printedAfter (r.output, "loudness gain"), 0.1) << r.output;
}

TEST_F (TargetTest, ATargetIsReachedUnderTheCeilingAndReportedAsJson)
{
    // One target for a moderate and one for a loud master, each with the ceiling at -1 dBTP. The
    // file names are reused, so the second round replaces the first one's output and report.
    for (double target : { -14.0, -10.0 })
    {
        SCOPED_TRACE (target);
        const auto out = dir.getChildFile ("target.wav");
        const auto json = dir.getChildFile ("report.json");
        const auto r = runRender ({ demo.getFullPathName(), out.getFullPathName(), "--set", "techo=-1",
                                    "--target-lufs", juce::String (target), "--report", json.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto measured = measureFile (out);
        // The outside measurement decides whether the target was met. The report's claim is
        // checked against it further down and not taken as proof.
        EXPECT_NEAR (measured.lufs, target, 0.1) << r.output;
        EXPECT_LE (measured.truePeakDb, -1.0 + 0.05) << r.output;

        const auto report = juce::JSON::parse (json);
        // The search for the right push renders repeatedly, and the report lists those passes. Six
        // is the most it may take, and the number of the last printed pass has to agree with the
        // length of the list.
        const auto passes = report["target"]["passes"];
        ASSERT_TRUE (passes.isArray()) << json.loadFileAsString();
        EXPECT_LE (passes.size(), 6) << r.output;
        EXPECT_TRUE ((bool) report["target"]["reached"]);
        EXPECT_TRUE (r.output.contains ("pass " + juce::String (passes.size()) + ":")) << r.output;

        // The JSON holds the printed figures, and the parameters it lists give the same file again.
        EXPECT_NEAR ((double) report["inputLufs"], printedAfter (r.output, "integrated loudness", "in"), 0.006);
        // The report prints two decimals, so a printed figure may differ from the JSON one by up
        // to 0.005; 0.006 allows for that and for nothing more.
        EXPECT_NEAR ((double) report["outputLufs"], printedAfter (r.output, "integrated loudness", "out"), 0.006);
        EXPECT_NEAR ((double) report["outputTruePeakDbtp"], printedAfter (r.output, "true peak", "out"), 0.006);
        EXPECT_NEAR ((double) report["loudnessGainLu"], printedAfter (r.output, "loudness gain"), 0.006);
        EXPECT_NEAR ((double) report["maxGainReductionDb"], printedAfter (r.output, "largest gain reduction"), 0.006);
        // The empty line name selects the first indented line of the report, where the latency is
        // expected behind its label.
        EXPECT_EQ ((int) report["latencySamples"], (int) printedAfter (r.output, "", "latency compensated:"));
        EXPECT_NEAR ((double) report["outputLufs"], measured.lufs, 0.01);
        EXPECT_EQ ((double) report["parameters"]["techo"], -1.0);
        EXPECT_TRUE ((bool) report["ceilingHeld"]) << r.output;
        EXPECT_TRUE (r.output.contains ("ceiling              -1.00 dBTP, held")) << r.output;

        // Builds a plain render from the reported parameters, without a target. They are written
        // with one decimal, so the result can agree to a millionth of a LU only if the search
        // settled on values in steps of 0.1.
        juce::StringArray again { demo.getFullPathName(), dir.getChildFile ("again.wav").getFullPathName() };
        for (auto* id : { "empuje", "techo", "entrada", "salida" })
            again.addArray ({ "--set", juce::String (id) + "=" + juce::String ((double) report["parameters"][id], 1) });
        ASSERT_EQ (runRender (again).exitCode, 0);
        EXPECT_NEAR (measureFile (dir.getChildFile ("again.wav")).lufs, measured.lufs, 1.0e-6);
    }
}

TEST_F (TargetTest, TheLimitersReleaseAndLinkAreTakenAndReported)
{
    // The same push twice: the shorter release, unlinked, lets the reduction go
    // sooner, so the master comes out louder, and under the ceiling both times.
    struct Run
    {
        // One render of the demo: extra settings, and the three values its report must list for
        // them. The switch is expected as a number, 1 for on and 0 for off.
        const char* name;
        juce::StringArray settings;
        double releaseMs, automatic, linkPercent;
    };
    // The first run sets none of the three, so it pins their defaults: 60, off and 100. The second
    // changes all of them at once and uses the joined form of --set for the last.
    const Run runs[] = {
        { "defaults", {}, 60.0, 0.0, 100.0 },
        { "short and unlinked", { "--set", "liberacion=5", "--set", "auto=on", "--set=enlace=0" }, 5.0, 1.0, 0.0 },
    };

    double loudness[2] {};

    for (int k = 0; k < 2; ++k)
    {
        const auto& run = runs[k];
        SCOPED_TRACE (run.name);
        const auto out = dir.getChildFile ("out.wav");
        const auto json = dir.getChildFile ("report.json");
        juce::StringArray args { demo.getFullPathName(), out.getFullPathName(), "--set", "empuje=12", "--set", "techo=-1",
                                 "--report", json.getFullPathName() };
        args.addArray (run.settings);
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        // The report is read back after each run because the next one writes to the same name.
        const auto parameters = juce::JSON::parse (json)["parameters"];
        EXPECT_EQ ((double) parameters["liberacion"], run.releaseMs);
        EXPECT_EQ ((double) parameters["auto"], run.automatic);
        EXPECT_EQ ((double) parameters["enlace"], run.linkPercent);

        const auto measured = measureFile (out);
        EXPECT_LE (measured.truePeakDb, -1.0 + 0.05) << r.output;
        loudness[k] = measured.lufs;
    }

    // Both loudness figures come from the outside meter. The margin of 0.3 LU is far above its
    // reading error, so the settings must have reached the limiter and not just the report.
    EXPECT_GT (loudness[1], loudness[0] + 0.3);
}

TEST_F (TargetTest, AnUnreachableTargetWritesTheClosestResultAndSaysSo)
{
    const auto out = dir.getChildFile ("loud.wav");
    const auto json = dir.getChildFile ("report.json");
    const auto r = runRender ({ demo.getFullPathName(), out.getFullPathName(), "--set", "techo=-1",
                                "--target-lufs", "-3", "--report", json.getFullPathName() });

    // Exit code 3 says that a file was written but missed the target, which sets it apart from 1,
    // where no output was made.
    EXPECT_EQ (r.exitCode, 3) << r.output;
    EXPECT_TRUE (r.output.contains ("out of reach")) << r.output;

    // The closest the ranges allow is the loudest pass (past full push, more entrada
    // is not always louder), still under the ceiling.
    const auto report = juce::JSON::parse (json);
    EXPECT_FALSE ((bool) report["target"]["reached"]);
    EXPECT_EQ ((double) report["parameters"]["empuje"], 18.0);
    // Finds the loudest of the listed passes. The reported output must equal it exactly, as both
    // come from the same pass and the same JSON, so a search that simply kept its last pass would
    // fail when that one was quieter.
    double loudest = -HUGE_VAL;
    for (const auto& pass : *report["target"]["passes"].getArray())
        loudest = std::max (loudest, (double) pass["outputLufs"]);
    EXPECT_EQ ((double) report["outputLufs"], loudest) << r.output;
    const auto measured = measureFile (out);
    EXPECT_NEAR (measured.lufs, (double) report["outputLufs"], 0.01);
    // The target was -3 and a miss has to exceed the tolerance of 0.1 for the "out of reach"
    // wording to be right.
    EXPECT_LT (measured.lufs, -3.1);
    EXPECT_LE (measured.truePeakDb, -1.0 + 0.05);
}

TEST_F (TargetTest, ABatchRendersEveryReadableFileAndNamesTheOthers)
{
    const auto outDir = dir.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());
    // A WAV with a format chunk and no data chunk: it is recognised as a WAV and still holds
    // nothing to render. It stands second of three, so the batch has to carry on behind a failure.
    const auto damaged = writeBytes ("damaged.wav", wav (fmt (1, 2, 48000, 16)));
    const auto flac = writeBytes ("tone.flac", flacBytes (9600, 48000.0));
    const auto json = dir.getChildFile ("batch.json");

    const auto r = runRender ({ demo.getFullPathName(), damaged.getFullPathName(), flac.getFullPathName(),
                                "--out-dir", outDir.getFullPathName(), "--set", "empuje=6", "--report", json.getFullPathName() });

    // One failed file is enough for exit code 1, although the other two were rendered and stay in
    // the folder.
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("batch: 2 of 3 rendered")) << r.output;
    EXPECT_TRUE (r.output.contains ("failed: " + damaged.getFullPathName())) << r.output;
    EXPECT_TRUE (outDir.getChildFile ("demo.wav").existsAsFile());
    EXPECT_TRUE (outDir.getChildFile ("tone.flac").existsAsFile());
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFiles), 2);

    // Entries follow the order of the command line: index 1 is the damaged file with an error
    // text, index 2 the FLAC. The first has no target entry, because none was asked for, and JUCE
    // gives a void value for a missing key.
    const auto report = juce::JSON::parse (json);
    ASSERT_EQ (report["files"].size(), 3) << json.loadFileAsString();
    EXPECT_EQ ((int) report["failed"], 1);
    EXPECT_TRUE (report["files"][1]["error"].toString().isNotEmpty());
    EXPECT_EQ ((double) report["files"][2]["parameters"]["empuje"], 6.0);
    EXPECT_TRUE (report["files"][0]["target"].isVoid());
}

TEST_F (TargetTest, ABatchThatWouldDestroyAFileIsRefusedBeforeAnythingIsWritten)
{
    // Each case: the inputs (made from the demo, under dir), the output folder.
    const struct
    {
        juce::StringArray inputs;
        const char* outDir;
        const char* why;
    } cases[] = {
        { { "mix.aiff", "mix.wav" }, ".", "rendered over the input" },          // mix.aiff becomes mix.wav
        { { "a/x.wav", "b/x.wav" }, "a", "rendered over the input" },           // a/x.wav onto itself
        { { "a/x.wav", "b/x.wav" }, "c", "would both be rendered to" },         // two onto c/x.wav
        { { "a/song.flac", "b/song.wav" }, "c", "would both be rendered to" },  // with --float both become song.wav
    };

    // Read once and used both to fill the inputs and to verify them afterwards. The function is
    // called on the spot so that the block can be const.
    const auto demoBytes = [this] { juce::MemoryBlock m; demo.loadFileAsData (m); return m; }();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputs.joinIntoString (" ") + " -> " + c.outDir);
        const auto root = dir.getChildFile ("collide");
        // Each case starts from an empty tree. Files left from the one before could create
        // collisions of their own or upset the count.
        root.deleteRecursively();
        juce::StringArray args;

        for (const auto& name : c.inputs)
        {
            const auto f = root.getChildFile (name);
            ASSERT_TRUE (f.getParentDirectory().createDirectory());
            ASSERT_TRUE (f.replaceWithData (demoBytes.getData(), demoBytes.getSize())); // content is never read
            args.add (f.getFullPathName());
        }

        // The folder "." is the root itself and "a" holds one of the inputs, which is what makes
        // an output land on an input. "c" is new and empty.
        const auto outDir = root.getChildFile (c.outDir);
        ASSERT_TRUE (outDir.createDirectory());
        juce::Array<juce::File> before;
        root.findChildFiles (before, juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);

        // --float asks for an output that FLAC cannot hold, so a .flac input is named .wav in the
        // output folder. Without it song.flac and song.wav would not meet.
        args.addArray ({ "--out-dir", outDir.getFullPathName(), "--float" });
        const auto r = runRender (args);

        EXPECT_EQ (r.exitCode, 2) << r.output;
        EXPECT_TRUE (r.output.contains (c.why)) << r.output;

        // The count runs through the subfolders too, so a new file under another name shows.
        // Changed content is caught by the byte comparison that follows.
        juce::Array<juce::File> after;
        root.findChildFiles (after, juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        EXPECT_EQ (after.size(), before.size()) << "a file was written";

        for (const auto& name : c.inputs)
        {
            juce::MemoryBlock now;
            root.getChildFile (name).loadFileAsData (now);
            EXPECT_TRUE (now == demoBytes) << name << " changed";
        }
    }
}

TEST_F (TargetTest, TheReportGivesTheQualityAsTheFactorItIsSetWith)
{
    // The setting is kept as a position in the list of factors. Reporting that position would give
    // 4 for the factor 16, and a user who typed it back would get another quality.
    for (const char* quality : { "1", "4", "16" })
    {
        SCOPED_TRACE (quality);
        const auto json = dir.getChildFile ("q.json");
        ASSERT_EQ (runRender ({ demo.getFullPathName(), dir.getChildFile ("q.wav").getFullPathName(),
                                "--set", juce::String ("calidad=") + quality, "--report", json.getFullPathName() }).exitCode, 0);
        EXPECT_EQ ((double) juce::JSON::parse (json)["parameters"]["calidad"], juce::String (quality).getDoubleValue());
    }
}

TEST_F (TargetTest, HelpIsAnOptionOnlyWhereAnOptionStands)
{
    // Each case counts on this name being free, so it is deleted before every run and must be
    // missing after it.
    const auto out = dir.getChildFile ("h.wav").getFullPathName();

    // Alone or among the options it prints the usage and renders nothing; as
    // another option's value, or after "--", it is that value or a file name.
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    } cases[] = {
        { { "--help" }, 0, "usage: pelk-render" },
        { { demo.getFullPathName(), out, "-h" }, 0, "usage: pelk-render" },
        { { demo.getFullPathName(), out, "--preset", "--help" }, 2, "unknown preset \"--help\"" },
        { { "--", "-h", out }, 1, "-h" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        dir.getChildFile ("h.wav").deleteFile();
        // The exit codes tell the readings of "-h" apart: as an option it gives 0, as an input
        // file that does not exist it gives 1, and "--help" as a preset name gives 2.
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("h.wav").existsAsFile());
    }
}

TEST_F (RenderTest, TheCommandLineIsReadAsGetoptLongReadsItAndATypoWritesNothing)
{
    // Run in the folder the files are in, as a user types the names. A file named
    // "-q" is a file only after "--"; everywhere else it is an unknown option, refused
    // in one line before anything is written.
    const auto in = writeBytes ("in.wav", wav (fmt (1, 2, 48000, 16) + chunk ("data", pcm16 (48000, 2))));
    // Copied through JUCE with a full path, where the leading dash has no meaning. It gains one
    // when a run is given the bare name.
    ASSERT_TRUE (in.copyFileTo (dir.getChildFile ("-q")));
    // If "-q" were taken as an input, "victim.wav" would be the output and lose its text. The
    // content is checked after every case, not just that one.
    const auto victim = dir.getChildFile ("victim.wav");
    ASSERT_TRUE (victim.replaceWithText ("the victim"));
    // The single quotes protect spaces in the temporary path from the shell. startRender puts the
    // command before the exec, so the renderer starts in the folder.
    const auto inHere = "cd '" + dir.getFullPathName() + "'";

    const struct
    {
        // The arguments are given as a user would type them, with bare names relative to the
        // folder.
        juce::StringArray args;
        int exitCode;
        const char* says;     // in the output; the whole output when `exactly`
        bool exactly;
        // Names the folder must hold in addition to what was there before. An empty list means
        // that the run changed nothing, which includes an output folder made and then removed
        // again when the batch is refused.
        juce::StringArray written; // what the run makes in the folder
    } cases[] = {
        { { "-q", "victim.wav" }, 2, "pelk-render: unknown option -q; try --help\n", true, {} },
        { { "in.wav", "out.wav", "--quiet" }, 2, "pelk-render: unknown option --quiet; try --help\n", true, {} },
        { { "in.wav", "out.wav", "--float=yes" }, 2, "--float takes no value", false, {} },
        { { "in.wav", "out.wav", "--co", "aac:256" }, 2, "ambiguous option --co (--codecs, --codec-safe)", false, {} },
        { { "in.wav", "out.wav", "--codecs", "aac:256", "--codec-safe=everywhere" }, 2,
          "--codec-safe takes local (lower the ceiling where a decode goes over, the default) or global (lower it for the whole file), got \"everywhere\"", false, {} },
        { { "in.wav", "out.wav", "--target-lufs" }, 2, "--target-lufs needs a value", false, {} },

        // A factory preset is looked up before anything renders, as a --set is checked.
        { { "in.wav", "out.wav", "--preset", "Nope" }, 2, "unknown preset \"Nope\" (factory presets:", false, {} },
        { { "in.wav", "out.wav", "--preset=Nope" }, 2, "unknown preset \"Nope\"", false, {} },

        // A value joined by "=", also one starting with "-"; shortened names.
        { { "--set=empuje=6", "in.wav", "--preset=Loud master", "out.wav", "--bits=16", "--set=techo=-1" }, 0, "held", false, { "out.wav" } },
        { { "in.wav", "out.wav", "--target-lufs=-12", "--rep", "r.json" }, 0, "target -12.00 LUFS reached", false, { "out.wav", "r.json" } },

        { { "--version" }, 0, "pelk-render " PELK_VERSION "\n", true, {} },
        { { "--param" }, 0, "| `enlace` | Enlace / Link | 0..100 % | 100 % | set by both |\n", false, {} },

        // The README's batch: the output folder is made when it is missing...
        { { "in.wav", "--out-dir", "loud/", "--preset", "Loud master" }, 0, "batch: 1 of 1 rendered", false, { "loud" } },
        { { "in.wav", "--out-dir=loud" }, 0, "batch: 1 of 1 rendered", false, { "loud" } },
        // ...and removed again when the batch is refused.
        { { "in.wav", "--out-dir", "loud", "--report", "in.wav" }, 2, "nothing was rendered", false, {} },
        { { "in.wav", "--out-dir", "victim.wav" }, 2, "victim.wav is not a folder", false, {} },

        { { "--", "-q", "out.wav" }, 0, "-q -> out.wav", false, { "out.wav" } },
        { { "--make-demo=made.wav" }, 0, "demo mix written", false, { "made.wav" } },
        { { "--make-demo", "made.wav", "in.wav" }, 2, "--make-demo takes the file to write and nothing else", false, {} },
    };

    // Files and folders both, sorted, since the order in which a directory is listed is not
    // defined and would make the comparison unstable.
    const auto entries = [this]
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    };
    const auto before = entries();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args, inHere);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;

        // Exact comparison is used for one-line messages, where extra text would be a fault.
        // Longer reports are searched for the part that matters.
        if (c.exactly)
            EXPECT_EQ (r.output, c.says);
        else
            EXPECT_TRUE (r.output.contains (c.says)) << r.output;

        EXPECT_EQ (victim.loadFileAsString(), "the victim");

        // The expected listing is the starting one with the case's new names, sorted by the same
        // rule as entries, so an unexpected file and a missing one both show up as a different
        // line.
        auto expected = before;
        expected.addArray (c.written);
        expected.sort (false);
        EXPECT_EQ (entries().joinIntoString (" "), expected.joinIntoString (" "));

        // Removes whatever the case may have made. Deleting a name that does not exist does no
        // harm, so no case needs its own cleanup.
        dir.getChildFile ("out.wav").deleteFile();
        dir.getChildFile ("made.wav").deleteFile();
        dir.getChildFile ("r.json").deleteFile();
        dir.getChildFile ("loud").deleteRecursively();
    }
}

TEST (RenderArguments, AValueJoinedByEqualsOrFollowingItsOptionAndOptionsAnywhere)
{
    // Each line reads as the first one: the same request, typed another way.
    const juce::StringArray reference { "a.wav", "b.wav", "--set", "techo=-1", "--target-lufs", "-14", "--report", "r.json", "--bits", "16" };
    const juce::StringArray spellings[] = {
        { "a.wav", "b.wav", "--set=techo=-1", "--target-lufs=-14", "--report=r.json", "--bits=16" },
        { "--target-lufs", "-14", "a.wav", "--set", "techo=-1", "b.wav", "--bits", "16", "--report", "r.json" },
        { "--tar=-14", "--rep", "r.json", "--se", "techo=-1", "--bi", "16", "--", "a.wav", "b.wav" },
    };

    // Puts the error and the parsed fields into one line of text, so two requests can be compared
    // at once and a failure prints both in full. An absent target shows as 0.
    const auto described = [] (const juce::StringArray& args)
    {
        render::Options o;
        const auto err = render::parseArguments (args, o);
        juce::String text = err.value_or ("") + "|" + o.input.getFileName() + "|" + o.output.getFileName() + "|" + o.report.getFileName()
                          + "|" + juce::String (o.targetLufs.value_or (0.0)) + "|" + juce::String (o.bits);
        // The settings are appended in the order they were parsed, each as its id and its numeric
        // value, so a different order of --set options would also make a difference.
        for (const auto& [id, value] : o.settings)
            text << "|" << id << "=" << value;
        return text;
    };

    const auto expected = described (reference);
    // The leading bar means the error part is empty. Without this check, spellings that all failed
    // with the same message would count as equal.
    EXPECT_TRUE (expected.startsWith ("|a.wav|b.wav|r.json|")) << expected;

    for (const auto& args : spellings)
        EXPECT_EQ (described (args), expected) << args.joinIntoString (" ");

    // After "--" everything is a file name, "-h" and "--float" too.
    render::Options o;
    // Both words are known options, so this shows that the double dash ends option reading: the
    // two flags stay off and the words become input and output names.
    const auto err = render::parseArguments ({ "--", "-h", "--float" }, o);
    ASSERT_FALSE (err.has_value()) << *err;
    EXPECT_FALSE (o.help || o.floatOutput);
    EXPECT_EQ (o.input.getFileName(), "-h");
    EXPECT_EQ (o.output.getFileName(), "--float");
}

TEST (RenderArguments, EveryParameterTakesWhatItsTableEntryAllowsAndTheUsageSaysSo)
{
    // --set follows the parameter table entry by entry: the ends of a range are
    // taken and a step beyond them refused, a switch takes on and off, a choice
    // each of its labels and factors.
    auto setting = [] (const juce::String& assignment, float& value) -> std::optional<juce::String>
    {
        // Parses a complete command line with one --set and returns the error, or nothing and the
        // stored value. It uses fresh Options on each call, so values cannot carry over.
        render::Options o;

        if (auto err = render::parseArguments ({ "a.wav", "b.wav", "--set", assignment }, o))
            return err;

        // If no setting was stored the value becomes NaN, which equals nothing, so the comparison
        // in the caller fails too instead of passing on an old value.
        EXPECT_EQ (o.settings.size(), 1u) << assignment;
        value = o.settings.empty() ? NAN : o.settings.front().second;
        return std::nullopt;
    };

    // Walks the same table the parser uses, so a new parameter is covered without a change here,
    // and one of a known kind needs no case of its own.
    for (const auto& info : ParameterTable::all)
    {
        const juce::String id (info.id);
        SCOPED_TRACE (id);
        float v = 0.0f;

        switch (info.kind)
        {
            case ParameterKind::continuous:
                // The limit is turned into text and parsed again, and has to come back as the
                // identical float. A limit that was lost in rounding could otherwise be refused as
                // out of range.
                for (const float end : { info.minimum, info.maximum })
                {
                    EXPECT_FALSE (setting (id + "=" + juce::String (end), v).has_value());
                    EXPECT_EQ (v, end);
                }

                // One step past each end is the smallest value a user could reach by mistake. It
                // must be refused with the range and not clamped to the limit.
                for (const float beyond : { info.minimum - info.step, info.maximum + info.step })
                    EXPECT_TRUE (setting (id + "=" + juce::String (beyond), v).value_or ("").contains ("must be between")) << beyond;
                break;

            case ParameterKind::toggle:
                EXPECT_FALSE (setting (id + "=on", v).has_value());
                EXPECT_EQ (v, 1.0f);
                EXPECT_FALSE (setting (id + "=off", v).has_value());
                EXPECT_EQ (v, 0.0f);
                // 2 is refused although 1 and 0 are taken, so a number is not simply read as
                // "anything but zero is on".
                EXPECT_TRUE (setting (id + "=2", v).value_or ("").contains ("takes on or off"));
                break;

            case ParameterKind::choice:
                for (int i = 0; i < info.numChoices; ++i)
                {
                    // The stored value is the position in the list, not the factor. The label is
                    // accepted in capitals, and without its first letter, so x4 may be typed as X4
                    // or 4 and all three give the same position.
                    const juce::String label (info.choices[i]);
                    EXPECT_FALSE (setting (id + "=" + label.toUpperCase(), v).has_value()) << label;
                    EXPECT_EQ (v, (float) i);
                    EXPECT_FALSE (setting (id + "=" + label.substring (1), v).has_value()) << label;
                    EXPECT_EQ (v, (float) i);
                }

                EXPECT_TRUE (setting (id + "=x3", v).value_or ("").contains ("oversampling factor 1, 2, 4, 8 or 16 (or x1 to x16)"));
                break;
        }
    }

    // The usage text's paragraph, as users read it.
    EXPECT_EQ (render::parameterUsage (84),
               "Parameters: empuje (0..18 dB), techo (-12..0 dBTP), entrada, salida (-12..12 dB),\n"
               "efecto, enlace (0..100 %), curva (-50..50), clip0 (on/off),\n"
               "calidad (1, 2, 4, 8, 16), delta (on/off), bypass (on/off), liberacion (1..1000 ms),\n"
               "auto (on/off). Values outside a range are refused.\n");

    // The manual's list of parameters is the one --parameters prints.
    const auto manual = juce::File (PELK_SOURCE_DIR).getChildFile ("docs/parameters.md").loadFileAsString().replace ("\r\n", "\n");
    EXPECT_TRUE (manual.contains ("\n\n" + render::parameterTable() + "\n")) << render::parameterTable();

    // Narrower, every line still fits and every parameter is named.
    const auto narrow = render::parameterUsage (40);
    for (const auto& line : juce::StringArray::fromLines (narrow))
        EXPECT_LE (line.length(), 40) << line;
    for (const auto* id : ParamIDs::all)
        EXPECT_TRUE (narrow.contains (juce::String (id) + " (") || narrow.contains (juce::String (id) + ", ")) << id;
}

TEST_F (TargetTest, AReportGoesOnlyWhereAReportCanGo)
{
    // A copy of the demo serves as the input, since the first case below offers this very file as
    // the report.
    const auto in = dir.getChildFile ("in.wav");
    ASSERT_TRUE (demo.copyFileTo (in));
    const auto out = dir.getChildFile ("out.wav");
    const auto folder = dir.getChildFile ("a folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = dir.getChildFile ("fifo.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto target = dir.getChildFile ("target.json");
    ASSERT_TRUE (target.replaceWithText ("kept"));
    const auto link = dir.getChildFile ("link.json");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto locked = dir.getChildFile ("locked.json");
    ASSERT_TRUE (locked.replaceWithText ("kept"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);

    juce::MemoryBlock inputBytes;
    in.loadFileAsData (inputBytes);

    // The six places are the run's own input and output, a folder, a pipe, a link and a read-only
    // file. Each is refused with code 2 before rendering, because finding out afterwards would
    // waste the render and might already have cost a file.
    for (const auto& report : { in, out, folder, fifo, link, locked })
    {
        SCOPED_TRACE (report.getFileName());
        // Gives every round a free output name, so its absence afterwards proves that nothing was
        // rendered.
        out.deleteFile();
        const auto r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--report", report.getFullPathName() });
        EXPECT_EQ (r.exitCode, 2) << r.output;
        EXPECT_TRUE (r.output.contains ("nothing was rendered")) << r.output;
        EXPECT_FALSE (out.existsAsFile());
    }

    // Checked once after all rounds, which is enough: damage done by one of them would still be
    // there. The link and its target are looked at separately, as a write could have replaced the
    // one or gone through to the other.
    juce::MemoryBlock after;
    in.loadFileAsData (after);
    EXPECT_TRUE (after == inputBytes);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "kept");
    EXPECT_EQ (locked.loadFileAsString(), "kept");

    // A batch: the report may not land on any of its inputs or outputs either.
    const auto outDir = dir.getChildFile ("batch");
    ASSERT_TRUE (outDir.createDirectory());
    // The report is aimed at the name that the batch would give its own output, a file that does
    // not exist yet. The clash has to be found from the planned names, since looking at the disk
    // shows nothing.
    const auto r = runRender ({ in.getFullPathName(), "--out-dir", outDir.getFullPathName(),
                                "--report", outDir.getChildFile ("in.wav").getFullPathName() });
    EXPECT_EQ (r.exitCode, 2) << r.output;
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (TargetTest, TheReportIsStrictJsonWhateverTheFileNames)
{
    // A name with a control character, a quote and a backslash.
    const auto in = dir.getChildFile (juce::String ("be\x07l \"q\" back\\slash.wav"));
    ASSERT_TRUE (demo.copyFileTo (in));
    const auto json = dir.getChildFile ("strict.json");
    ASSERT_EQ (runRender ({ in.getFullPathName(), dir.getChildFile ("strict-out.wav").getFullPathName(),
                            "--report", json.getFullPathName() }).exitCode, 0);

    // Works on the raw bytes because a parser may be more lenient than the standard and accept
    // text that others refuse.
    juce::MemoryBlock bytes;
    json.loadFileAsData (bytes);
    const auto* b = static_cast<const unsigned char*> (bytes.getData());

    // RFC 8259: no raw control character but the line ends, which are LF; the
    // only escapes are the standard ones.
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        // Bytes are unsigned here, so the parts of UTF-8 characters, which are 0x80 and above, are
        // not taken for control characters.
        ASSERT_FALSE (b[i] < 0x20 && b[i] != '\n') << "raw control byte " << (int) b[i] << " at " << i;

        // A backslash and the character behind it are judged as a pair, and the extra step skips
        // the second. In an escaped backslash followed by a quote, the second backslash would
        // otherwise look like the start of another escape.
        if (b[i] == '\\')
        {
            ASSERT_LT (i + 1, bytes.getSize());
            ASSERT_NE (std::string ("\"\\/bfnrtu").find ((char) b[i + 1]), std::string::npos) << "escape \\" << (char) b[i + 1];
            ++i;
        }
    }

    // Reading the name back closes the circle: escaping that is legal but wrong would pass the
    // byte check and fail here.
    EXPECT_EQ (juce::JSON::parse (json)["input"].toString(), in.getFullPathName());
}

TEST_F (TargetTest, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsWritten)
{
    // Once they are text, such names cannot be told apart (two inputs would read
    // alike in the report, and names made from them came out cut short). Each is
    // refused, shown with its odd bytes as \xNN; a UTF-8 name that is not ASCII
    // renders and is reported as it is.
    const auto folder = dir.getChildFile ("names");
    ASSERT_TRUE (folder.createDirectory());
    // Paths are put together as bytes, because a juce::String would alter a name that is not UTF-8
    // before it reached the program.
    const auto at = [&folder] (const std::string& name) { return folder.getFullPathName().toStdString() + "/" + name; };
    const auto report = at ("r.json");

    // Three ways to be invalid: a byte that occurs nowhere in UTF-8, a two-byte form of a
    // character that fits in one, and a coded surrogate. The last two look well formed to a
    // decoder that checks just the lead bytes. The literals are split because a following b, d or
    // f would be read as part of the hex escape.
    const std::string latin1 = "a\xff" "b.wav", overlong = "c\xc0\xaf" "d.wav", surrogate = "e\xed\xa0\x80" "f.wav";
    ASSERT_TRUE (demo.copyFileTo (juce::File (at ("demo.wav"))));
    ASSERT_TRUE (demo.copyFileTo (juce::File (at ("plain.wav"))));
    // The system's rename is used since it takes plain bytes. The demo is copied under an ordinary
    // name first for the same reason.
    ASSERT_EQ (::rename (at ("demo.wav").c_str(), at (latin1).c_str()), 0);

    // The odd name appears as the input, as the output, in a batch and as the report, each of
    // which takes another way through the program. In the last case the control byte is valid
    // UTF-8 and is shown escaped as well, so the message stays printable.
    const struct
    {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        { { at (latin1), at ("out.wav") }, "a\\xFFb.wav" },
        { { at ("plain.wav"), at (overlong) }, "c\\xC0\\xAFd.wav" },
        { { at ("plain.wav"), at (surrogate), "--report", report }, "e\\xED\\xA0\\x80f.wav" },
        { { at (latin1), at ("plain.wav"), "--out-dir", at ("batch") }, "a\\xFFb.wav" },
        { { at ("plain.wav"), at ("out.wav"), "--report", at ("r\x01\xfe.json") }, "r\\x01\\xFE.json" },
    };

    const auto entries = [&folder]
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names.joinIntoString ("|");
    };
    // Taken after the fixture files are in place. The cases write nothing, so one listing serves
    // for all of them.
    const auto before = entries();

    for (const auto& c : cases)
    {
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, 2) << c.shown << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.shown)) << r.output;
        EXPECT_EQ (entries(), before) << c.shown;
    }

    const auto spanish = at ("\xc3\x91" "and\xc3\xba.wav");   // "Ñandú.wav"
    ASSERT_EQ (::rename (at ("plain.wav").c_str(), spanish.c_str()), 0);
    // The explicit vector selects the overload that takes bytes. The report is parsed afterwards,
    // and the path has to come back with its two accented letters intact.
    ASSERT_EQ (runRender (std::vector<std::string> { spanish, at ("out.wav"), "--report", report }).exitCode, 0);
    EXPECT_EQ (juce::JSON::parse (juce::File (report))["input"].toString(), juce::String::fromUTF8 (spanish.c_str()));
}

//==============================================================================
// Delivery: codecs, resampling, word length and parallel batches.

namespace
{
    /** Runs a program (no shell) and waits for it; true when it exited 0. */
    bool runProgram (const juce::StringArray& args, juce::String* output = nullptr)
    {
        // ChildProcess starts the program directly, so names with spaces need no quoting. A
        // program that is not installed gives false, the same as one that fails.
        juce::ChildProcess child;
        if (! child.start (args))
            return false;
        // The output is read to its end before the wait, as in runRender, so a talkative program
        // cannot fill the pipe and block. The limit of two minutes applies to what is left after
        // that.
        const auto text = child.readAllProcessOutput();
        if (output != nullptr)
            *output = text;
        return child.waitForProcessToFinish (120000) && child.getExitCode() == 0;
    }

    // Describes one codec from both sides, so the renderer's measurement and the test's own round
    // trip use the same format and bitrate.
    struct OutsideCodec
    {
        const char* name;       // as pelk-render takes it
        const char* encoder;    // as ffmpeg takes it
        const char* container;
        int kbps;
    };

    // The order and the bitrates match the --codecs list in the test that uses this table, because
    // the report's entries are compared with it by index.
    constexpr OutsideCodec outsideCodecs[] = {
        { "aac", "aac", "m4a", 256 }, { "mp3", "libmp3lame", "mp3", 320 }, { "opus", "libopus", "opus", 160 },
    };

    /** A Goertzel reading of x at f (Hann window): the level of that frequency. */
    double levelAt (const std::vector<double>& x, double f, double rate)
    {
        // The recurrence works like one bin of a Fourier transform without needing the others, and
        // f need not fall on a bin. The window keeps a strong tone from leaking into far
        // frequencies. The result is not scaled by the length, so levels compare only between
        // signals of equal length, and two or more samples are needed.
        const auto n = x.size();
        const double w = 2.0 * testsignals::pi * f / rate, c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;

        for (size_t i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * testsignals::pi * (double) i / (double) (n - 1));
            const double s = x[i] * hann + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }

        // The power follows from the last two states without the phase. The tiny addend keeps the
        // logarithm finite for silence, which then reads -3000 dB.
        return 10.0 * std::log10 (s1 * s1 + s2 * s2 - c * s1 * s2 + 1e-300);
    }

    // Returns the first channel multiplied by scale: with 32768 the values count 16-bit steps,
    // with 8388608 they count 24-bit steps, and stored samples become whole numbers that can be
    // compared exactly. A file that cannot be read gives an empty vector.
    std::vector<double> channelOf (const juce::File& f, double scale)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (f));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        std::vector<double> x ((size_t) audio.getNumSamples());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (double) audio.getSample (0, (int) i) * scale;
        return x;
    }
}

TEST_F (TargetTest, CodecDecodesAreMeasuredAsAnOutsideRoundTripReadsThemAndCodecSafeHoldsTheCeiling)
{
    // The test's own round trip: the ffmpeg program encodes the rendered file and
    // decodes it to float, libebur128 reads the decode.
    const auto outsideDecodeDb = [this] (const juce::File& master, const OutsideCodec& c)
    {
        // Returns the decode's true peak in dB. A failed encode or decode gives positive infinity,
        // which fails both a comparison within a tolerance and an upper bound, so a missing ffmpeg
        // cannot pass for a good result. The same two files are overwritten on each call.
        const auto encoded = dir.getChildFile (juce::String ("outside.") + c.container);
        const auto decoded = dir.getChildFile ("outside-decoded.wav");
        const bool ok = runProgram ({ "ffmpeg", "-v", "error", "-y", "-i", master.getFullPathName(), "-c:a", c.encoder, "-b:a",
                                      juce::String (c.kbps) + "k", encoded.getFullPathName() })
                     && runProgram ({ "ffmpeg", "-v", "error", "-y", "-i", encoded.getFullPathName(), "-c:a", "pcm_f32le",
                                      decoded.getFullPathName() });
        return ok ? measureFile (decoded).truePeakDb : HUGE_VAL;
    };

    const auto out = dir.getChildFile ("master.wav");
    const auto json = dir.getChildFile ("master.json");
    // Shared by all runs of this test, so they differ in --codec-safe alone. The hard push keeps
    // the limiter busy and the peaks near the ceiling, where a lossy decode tends to go over.
    const juce::StringArray common { demo.getFullPathName(), out.getFullPathName(), "--set", "techo=-1", "--set", "empuje=12",
                                     "--codecs", "aac:256,mp3:320,opus:160", "--report", json.getFullPathName() };

    // Without --codec-safe: the report's decodes agree with the outside round trip.
    auto r = runRender (common);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto codecs = juce::JSON::parse (json)["codecs"];
    ASSERT_EQ (codecs.size(), 3) << json.loadFileAsString();

    for (int k = 0; k < 3; ++k)
    {
        const auto& c = outsideCodecs[k];
        EXPECT_EQ (codecs[k]["name"].toString(), c.name);
        // The tolerance is 0.1 dB because encoder and meter are separate builds here and in the
        // renderer, and small differences between them are no fault.
        EXPECT_NEAR ((double) codecs[k]["truePeakDbtp"], outsideDecodeDb (out, c), 0.1) << c.name;
    }

    // With it: every outside decode holds the ceiling, and the report says what it cost;
    // the whole file's working ceiling lowered (global), or the ceiling lowered in places
    // (local, the default) and the working ceiling left as asked.
    for (const auto* mode : { "--codec-safe=global", "--codec-safe" })
    {
        SCOPED_TRACE (mode);
        // A copy, so the second mode is not added behind the first. The renders write to the same
        // names, and the report is read again after each.
        auto safe = common;
        safe.add (mode);
        r = runRender (safe);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("codec pass 1:")) << r.output;

        // Every codec is decoded again from the new master. The 0.05 dB above the ceiling of -1
        // covers the difference between two meters.
        for (const auto& c : outsideCodecs)
            EXPECT_LE (outsideDecodeDb (out, c), -0.95) << c.name << "\n" << r.output;

        const auto report = juce::JSON::parse (json);
        const bool global = juce::String (mode).endsWith ("global");
        EXPECT_TRUE ((bool) report["codecSafe"]["held"]);
        // The bare option has to be reported as local, which pins the default as well as the name.
        EXPECT_EQ (report["codecSafe"]["mode"].toString(), global ? "global" : "local");
        EXPECT_EQ ((double) report["codecSafe"]["ceilingDbtp"], -1.0);
        EXPECT_GE ((double) report["codecSafe"]["loudnessCostLu"], 0.0);

        if (global)
        {
            // The two modes exclude each other in the report: a lowered working ceiling comes with
            // no places, and listed places come with the ceiling as it was asked for.
            EXPECT_LT ((double) report["codecSafe"]["workingCeilingDbtp"], -1.0);
            EXPECT_EQ (report["codecSafe"]["places"].size(), 0);
        }
        else
        {
            EXPECT_EQ ((double) report["codecSafe"]["workingCeilingDbtp"], -1.0);
            EXPECT_GT (report["codecSafe"]["places"].size(), 0);
        }
    }
}

namespace
{
    // A file that cannot be opened gives a buffer with no channels and no samples, so comparing
    // lengths first catches it.
    juce::AudioBuffer<float> readAudio (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (f));
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }

        return audio;
    }

    /** A mix of low-passed noise at `bedLevel` with bright bursts near 14 kHz of 0.2 s at
        `burstSeconds`: the places where a codec's decode of a limited master goes over. */
    juce::AudioBuffer<float> bedWithBrightBursts (double rate, double seconds, double bedLevel, const std::vector<double>& burstSeconds)
    {
        // The seeds are fixed, so the mix is the same on every run. Each channel gets its own
        // noise bed, while the bursts are common to both.
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (2, n);
        const auto bed = testsignals::lowPassed (testsignals::uniformNoise (n, bedLevel, 21), rate, 3000.0);
        const auto bed2 = testsignals::lowPassed (testsignals::uniformNoise (n, bedLevel, 22), rate, 3000.0);
        const auto burst = testsignals::sine ((int) (0.2 * rate), rate, 13900.0, 0.4);
        auto burst2 = testsignals::uniformNoise ((int) (0.2 * rate), 0.35, 23);

        // Runs from the end so that each sample is reduced by the original one before it. Going
        // forwards would subtract a value already changed and give a different filter. Taking
        // differences weakens low frequencies and doubles those near half the sample rate.
        for (size_t i = burst2.size() - 1; i > 0; --i)
            burst2[i] -= burst2[i - 1]; // the noise's top octaves: a crash

        for (int i = 0; i < n; ++i)
        {
            audio.setSample (0, i, (float) bed[(size_t) i]);
            audio.setSample (1, i, (float) bed2[(size_t) i]);
        }

        // Each burst has to end inside the buffer, because its samples are added without a range
        // check: with bursts of 0.2 s the last start must be at least that far before the end.
        for (auto t : burstSeconds)
            for (size_t i = 0; i < burst.size(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.addSample (ch, (int) (t * rate) + (int) i, (float) (burst[i] + burst2[i]));

        return audio;
    }
}

TEST_F (TargetTest, CodecSafeLowersTheCeilingOnlyWhereADecodeGoesOverAndLeavesTheRestBitIdentical)
{
    // A moderate mix (the limiter idle) with three bright bursts: the plain master's
    // AAC decode goes over at the bursts. The local --codec-safe lowers the ceiling in
    // places around them, which the report names; every decode then holds, and away
    // from the places (before them by the limiter's reach, after them by its release)
    // the master is the plain one to the bit.
    const double rate = 48000.0;
    const std::vector<double> bursts { 2.0, 6.0, 10.0 };
    const auto input = writeWav ("bursts.wav", bedWithBrightBursts (rate, 12.0, 0.1, bursts), rate);
    const auto plain = dir.getChildFile ("plain.wav"), safe = dir.getChildFile ("safe.wav");
    const auto json = dir.getChildFile ("safe.json");
    const juce::StringArray common { "--set", "techo=-1", "--codecs", "aac:256,mp3:320", "--report", json.getFullPathName() };

    auto args = juce::StringArray { input.getFullPathName(), plain.getFullPathName() };
    args.addArray (common);
    auto r = runRender (args);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // Tests the fixture and not the renderer. If the plain decode stayed under the ceiling, the
    // safe run would have nothing to lower and the rest of the test would be empty.
    EXPECT_GT ((double) juce::JSON::parse (json)["codecs"][0]["truePeakDbtp"], -0.95) << "the fixture's AAC decode should go over";

    args = { input.getFullPathName(), safe.getFullPathName(), "--codec-safe" };
    args.addArray (common);
    r = runRender (args);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto report = juce::JSON::parse (json)["codecSafe"];
    EXPECT_TRUE ((bool) report["held"]) << r.output;
    // The places are what the renderer says it changed. The rest of the test holds it to that,
    // first by where they lie and then by comparing samples outside them.
    const auto places = report["places"];
    ASSERT_GT (places.size(), 0) << r.output;

    for (int i = 0; i < places.size(); ++i)
    {
        const double start = places[i]["startSeconds"], end = places[i]["endSeconds"], db = places[i]["reductionDb"];
        SCOPED_TRACE (testing::Message() << "place " << start << " to " << end << " s, " << db << " dB");
        EXPECT_LT (start, end);
        EXPECT_GT (db, 0.0);
        // A place may start up to 0.1 s before a burst and end up to 0.35 s after the burst's
        // start, which is 0.15 s past its end. A burst at 6.0 s thus allows 5.9 to 6.35 s, and a
        // place in the bed between bursts fails.
        EXPECT_TRUE (std::any_of (bursts.begin(), bursts.end(), [&] (double b) { return start >= b - 0.1 && end <= b + 0.35; }));
    }

    const auto a = readAudio (plain), b = readAudio (safe);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Widens each place by 0.05 s in front and 1.3 s behind. A place from 2.0 to 2.2 s excludes
    // 1.95 to 3.5 s from the exact comparison, because the limiter looks ahead and takes time to
    // release.
    const auto nearAPlace = [&] (int i)
    {
        const double t = i / rate;
        for (int k = 0; k < places.size(); ++k)
            if (t >= (double) places[k]["startSeconds"] - 0.05 && t < (double) places[k]["endSeconds"] + 1.3)
                return true;
        return false;
    };

    // Two counters guard the loop against proving nothing: one for the samples found equal outside
    // the places, one for differences anywhere.
    int compared = 0, differing = 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (! nearAPlace (i))
            {
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "at " << i / rate << " s";
                ++compared;
            }

            differing += a.getSample (ch, i) != b.getSample (ch, i) ? 1 : 0;
        }

    // Both channels are counted, so a total above the number of frames means that more than half
    // of all samples were compared. At least one sample has to differ, or the safe run changed
    // nothing.
    EXPECT_GT (compared, a.getNumSamples()) << "most of the file lies away from the places";
    EXPECT_GT (differing, 0);
}

TEST_F (TargetTest, TheLocalCodecSafeCostsLittleLoudnessAndTheGlobalOneIsTheWholeFileLowered)
{
    // A dense master (the limiter working everywhere) whose decodes go over at a few
    // bright bursts: lowering the whole file's working ceiling costs loudness
    // everywhere; lowering it in places costs a small part of that. The global mode is
    // the plain render at the working ceiling it reports, to the byte.
    const double rate = 44100.0;
    // The bed is five times as loud as in the test before, and the push is 8 dB, so the limiter
    // works throughout and a lower ceiling costs loudness everywhere.
    const auto input = writeWav ("dense.wav", bedWithBrightBursts (rate, 8.0, 0.5, { 2.0, 5.5 }), rate);
    const auto out = dir.getChildFile ("out.wav"), json = dir.getChildFile ("out.json");
    // Keyed by the option text, so both reports stay available after the loop although the runs
    // share one JSON file.
    std::map<juce::String, juce::var> reports;

    for (const auto* mode : { "--codec-safe=global", "--codec-safe=local" })
    {
        SCOPED_TRACE (mode);
        const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--set", "techo=-1", "--set", "empuje=8",
                                    "--codecs", "aac:256,opus:160", mode, "--report", json.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        reports[mode] = juce::JSON::parse (json)["codecSafe"];
        EXPECT_TRUE ((bool) reports[mode]["held"]) << r.output;
    }

    // The first bound makes sure that there is a cost to save. With a global cost of 0.6 LU, for
    // example, the local one would have to stay under 0.2.
    const double globalCost = reports["--codec-safe=global"]["loudnessCostLu"], localCost = reports["--codec-safe=local"]["loudnessCostLu"];
    EXPECT_GT (globalCost, 0.3);
    EXPECT_LT (localCost, globalCost / 3.0);

    // Global: its output is the plain render at its working ceiling.
    runRender ({ input.getFullPathName(), out.getFullPathName(), "--set", "techo=-1", "--set", "empuje=8", "--codecs",
                 "aac:256,opus:160", "--codec-safe=global" });
    const auto atCeiling = dir.getChildFile ("at-ceiling.wav");
    // Written with one decimal, so the files can agree to the byte only if the working ceiling
    // moves in steps of 0.1 dB. The global run is repeated just above because the loop's second
    // mode had overwritten its output.
    const auto working = juce::String ((double) reports["--codec-safe=global"]["workingCeilingDbtp"], 1);
    // techo is given twice, first as in the other runs and then with the working ceiling. The
    // later one has to count for the outputs to match.
    ASSERT_EQ (runRender ({ input.getFullPathName(), atCeiling.getFullPathName(), "--set", "techo=-1", "--set", "empuje=8", "--set",
                            "techo=" + working }).exitCode, 0);
    juce::MemoryBlock x, y;
    out.loadFileAsData (x);
    atCeiling.loadFileAsData (y);
    EXPECT_TRUE (x == y) << "working ceiling " << working;
}

TEST_F (TargetTest, ACodecThatRefusesTheFileIsFoundBeforeRenderingAndTheOldOutputStays)
{
    // Bitrates --codecs allows that an encoder refuses for the file's channels or
    // rate (after --rate): refused before the first pass, the output as it was, the
    // message naming what the encoder takes there.
    juce::AudioBuffer<float> tone (1, 44100);
    // A plain tone is enough, since the refusal depends on channels, rate and bitrate and not on
    // the content.
    const auto sine = testsignals::sine (44100, 44100.0, 997.0, 0.5);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) sine[(size_t) i]);
    const auto mono = writeWav ("mono.wav", tone, 44100.0);

    // The limits depend on the file: 480 is refused for one channel, and 320 at 8 kHz, while in
    // two cases the first codec listed is fine and the second is not. At 96 kHz no bitrate is
    // accepted, so the message cannot name a range.
    const struct
    {
        juce::File input;
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { mono, { "--codecs", "vorbis:480" }, "it takes 48 to 240 kbit/s there" },
        { mono, { "--codecs", "aac:256,opus:400" }, "it takes 6 to 256 kbit/s there" },
        { demo, { "--codecs", "mp3:320,vorbis:320", "--rate", "8000" }, "it takes 48 to 84 kbit/s there" },
        { demo, { "--codecs", "vorbis:320", "--rate", "96000", "--codec-safe" }, "it takes no bitrate there" },
    };

    const auto out = dir.getChildFile ("master.wav");
    const auto json = dir.getChildFile ("master.json");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // The old output is a copy of the demo, which can be compared whole afterwards. It is
        // placed anew for each case, so a case that damaged it does not affect the next.
        ASSERT_TRUE (demo.copyFileTo (out));
        juce::StringArray args { c.input.getFullPathName(), out.getFullPathName(), "--target-lufs", "-14", "--report", json.getFullPathName() };
        args.addArray (c.args);

        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // The target would make the renderer print its passes, so the absence of "pass 1:" shows
        // that the refusal came before the first of them.
        EXPECT_FALSE (r.output.contains ("pass 1:")) << r.output;
        EXPECT_TRUE (out.hasIdenticalContentTo (demo));
        // Although nothing is rendered, the report is still written and carries the same reason as
        // the printed text.
        EXPECT_TRUE (juce::JSON::parse (json)["error"].toString().contains (c.message)) << json.loadFileAsString();
        EXPECT_EQ (strayFiles ({ "demo.wav", "mono.wav", "master.wav", "master.json" }), juce::StringArray());
    }

    // In a batch the refused file keeps its old output and counts as failed; the
    // other is rendered, and the counts are what the folder holds.
    const auto outDir = dir.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());
    // Puts an old output under the name that the refused file would get, so the batch can be seen
    // to leave it alone while it renders the other one.
    ASSERT_TRUE (demo.copyFileTo (outDir.getChildFile ("mono.wav")));

    const auto r = runRender ({ demo.getFullPathName(), mono.getFullPathName(), "--out-dir", outDir.getFullPathName(),
                                "--codecs", "vorbis:320", "--report", json.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("batch: 1 of 2 rendered")) << r.output;
    EXPECT_TRUE (r.output.contains ("failed: " + mono.getFullPathName())) << r.output;
    EXPECT_TRUE (outDir.getChildFile ("mono.wav").hasIdenticalContentTo (demo));
    EXPECT_NE (outDir.getChildFile ("demo.wav").getSize(), 0);
    // Visible and hidden files are counted apart: the old and the new output are the two visible
    // ones, and a temporary would be hidden.
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a temporary file was left";

    const auto report = juce::JSON::parse (json);
    EXPECT_EQ ((int) report["rendered"], 1);
    EXPECT_EQ ((int) report["failed"], 1);
    // The error belongs to the second entry, as the files are listed in the order given. The first
    // one was measured with its single codec.
    EXPECT_TRUE (report["files"][1]["error"].toString().contains ("refused by libvorbis for mono audio")) << json.loadFileAsString();
    EXPECT_EQ (report["files"][0]["codecs"].size(), 1);
}

TEST_F (TargetTest, AFileWithNoIntegratedLoudnessSaysSoInsteadOfMissingTheTarget)
{
    // Silence, and a tone shorter than the gate's 400 ms block: no pass can meet a
    // target (one pass, the settings given, exit 3), and --codec-safe has no cost to
    // give (exit 0 once the decodes hold): said in the printed lines, the warnings and
    // the report, never as "-inf" or "out of reach".
    juce::AudioBuffer<float> silence (2, 96000), shortTone (1, 14400);
    silence.clear();
    const auto sine = testsignals::sine (shortTone.getNumSamples(), 48000.0, 997.0, 0.9);
    for (int i = 0; i < shortTone.getNumSamples(); ++i)
        shortTone.setSample (0, i, (float) sine[(size_t) i]);

    const auto out = dir.getChildFile ("out.wav");
    const auto json = dir.getChildFile ("out.json");

    // Both inputs run through both cases, since an empty gate has to be recognised whichever way
    // it came about.
    for (const auto& input : { writeWav ("silence.wav", silence, 48000.0), writeWav ("short.wav", shortTone, 48000.0) })
    {
        SCOPED_TRACE (input.getFileName());
        // A target that cannot apply counts as missed and gives 3, while --codec-safe can still be
        // fulfilled and gives 0. Both write the output.
        const struct
        {
            juce::StringArray args;
            int exitCode;
            const char* printed;
        } cases[] = {
            { { "--target-lufs", "-14" }, 3, "target -14.00 LUFS does not apply: the output has no integrated loudness" },
            { { "--codecs", "mp3:320", "--codec-safe", "--set", "techo=-1" }, 0, "no loudness cost (no integrated loudness)" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" "));
            out.deleteFile();
            juce::StringArray args { input.getFullPathName(), out.getFullPathName(), "--report", json.getFullPathName() };
            args.addArray (c.args);
            const auto r = runRender (args);

            EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
            EXPECT_TRUE (out.existsAsFile());
            EXPECT_TRUE (r.output.contains (c.printed)) << r.output;
            EXPECT_TRUE (r.output.contains ("integrated loudness  none: the gate leaves nothing to measure")) << r.output;
            EXPECT_TRUE (r.output.contains ("warning: the output has no integrated loudness")) << r.output;
            EXPECT_FALSE (r.output.contains ("-inf LU")) << r.output;
            EXPECT_FALSE (r.output.contains ("nan")) << r.output;
            EXPECT_FALSE (r.output.contains ("out of reach")) << r.output;
            // The line end in front keeps this from matching "codec pass 2:", which is allowed.
            // One pass is the limit for a target here, since more push cannot create a loudness.
            EXPECT_FALSE (r.output.contains ("\npass 2:")) << r.output;
            EXPECT_FALSE (r.output.contains ("codec pass 3:")) << r.output; // each codec pass a lower ceiling than the one before

            const auto report = juce::JSON::parse (json);
            // A JSON null is read back as void. It says that there is no figure, where a number
            // such as 0 or -70 would look like a measurement.
            EXPECT_TRUE (report["outputLufs"].isVoid()) << json.loadFileAsString();
            // Exactly one warning: the cause is stated once and not again for each figure that
            // depends on it.
            ASSERT_EQ (report["warnings"].size(), 1) << json.loadFileAsString();
            EXPECT_TRUE (report["warnings"][0].toString().contains ("no integrated loudness"));

            if (c.exitCode == 3)
            {
                EXPECT_FALSE ((bool) report["target"]["applies"]);
                EXPECT_EQ (report["target"]["passes"].size(), 1);
            }
            else
            {
                EXPECT_TRUE (report["codecSafe"]["loudnessCostLu"].isVoid()) << json.loadFileAsString();
                EXPECT_TRUE ((bool) report["codecSafe"]["held"]);
            }
        }
    }
}

TEST_F (TargetTest, TheTruePeakIsNotReadLowOnBrightMaterialAndTheReportNamesTheMeter)
{
    // Bright material, where the standard's 4x meter (libebur128) reads 0.3 to 1.7 dB
    // low: full-scale white noise, and tones near the Nyquist frequency with their
    // peaks between samples, each starting and ending at full level (the file's
    // edges, where the reconstruction rings into the silence around the file).
    // Reference: the reconstruction exact to the Nyquist frequency of the file's
    // own samples, with silence on either side.
    constexpr double rate = 44100.0;
    // One second of sound. The two tones get a starting phase of half and of three tenths of a
    // sample step, which moves their crests off the sampling instants.
    const int n = 44100;
    const struct
    {
        const char* name;
        std::vector<double> left, right;
    } materials[] = {
        { "full-scale noise", testsignals::uniformNoise (n, 1.0, 3), testsignals::uniformNoise (n, 1.0, 4) },
        { "21.9 kHz, peaks between samples", testsignals::sine (n, rate, 21900.0, 0.7, 0.5 * 2.0 * testsignals::pi * 21900.0 / rate),
          testsignals::sine (n, rate, 20500.0, 0.7, 0.3 * 2.0 * testsignals::pi * 20500.0 / rate) },
    };

    const auto json = dir.getChildFile ("tp.json");
    // The bound is applied on both sides, so a meter that reads too high fails as surely as one
    // that reads low.
    constexpr double boundDb = 0.05; // what the renderer's meter states

    for (const auto& m : materials)
    {
        SCOPED_TRACE (m.name);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            audio.setSample (0, i, (float) m.left[(size_t) i]);
            audio.setSample (1, i, (float) m.right[(size_t) i]);
        }
        const auto in = writeWav (juce::String (m.name).replace (" ", "-").replace (",", "") + ".wav", audio, rate);

        double exact = 0.0;
        {
            std::unique_ptr<juce::AudioFormatReader> reader (open (in));
            ASSERT_NE (reader, nullptr);
            // Read back from the file because writing limits and rounds the samples to 24 bits,
            // and the reference has to describe what the renderer was given.
            reader->read (&audio, 0, n, 0, true, true);
            for (int c = 0; c < 2; ++c)
            {
                // 512 zeros on either side stand for the silence around the file, so the ringing
                // at the hard edges counts towards the reference peak.
                std::vector<double> x ((size_t) n + 1024, 0.0);
                for (int i = 0; i < n; ++i)
                    x[(size_t) i + 512] = audio.getSample (c, i);
                exact = std::max (exact, exacttruepeak::truePeak (x));
            }
        }
        const double exactDb = 20.0 * std::log10 (exact);

        // With bypass on and a float output the signal should pass unchanged, so the input and the
        // output figure are held to the same reference value.
        const auto r = runRender ({ in.getFullPathName(), dir.getChildFile ("bright-out.wav").getFullPathName(), "--set", "bypass=on",
                                    "--float", "--report", json.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto report = juce::JSON::parse (json);

        for (const auto* figure : { "inputTruePeakDbtp", "outputTruePeakDbtp" })
        {
            EXPECT_GE ((double) report[figure], exactDb - boundDb) << figure << ", the standard's meter: " << measureFile (in).truePeakDb;
            EXPECT_LE ((double) report[figure], exactDb + boundDb) << figure;
        }

        EXPECT_TRUE (report["truePeakMeter"].toString().startsWith ("16x band-limited reconstruction")) << json.loadFileAsString();
        EXPECT_TRUE (r.output.contains ("(16x band-limited reconstruction)")) << r.output;
    }
}

TEST_F (TargetTest, ResamplingLandsOnTheDeliveryRateAlignedAndTheCeilingHoldsThere)
{
    // A 96 kHz fixture (tones and noise below 15 kHz) to 44.1 kHz: transparent
    // settings give soxr's own resampling of it, sample for sample; loud ones hold
    // the ceiling at 44.1 kHz by both meters.
    constexpr double inRate = 96000.0, outRate = 44100.0;
    // Two seconds at 96 kHz, 192000 frames.
    const int n = (int) inRate * 2;
    const auto left = testsignals::lowPassed (testsignals::uniformNoise (n, 0.4, 5), inRate, 15000.0);
    const auto tone = testsignals::sine (n, inRate, 997.0, 0.3);
    juce::AudioBuffer<float> audio (2, n);
    std::vector<float> interleaved ((size_t) n * 2);

    for (int i = 0; i < n; ++i)
    {
        // The channels carry the sum and the difference of tone and noise, so they are unlike each
        // other and swapped channels would show.
        audio.setSample (0, i, (float) (left[(size_t) i] + tone[(size_t) i]));
        audio.setSample (1, i, (float) (tone[(size_t) i] - left[(size_t) i]));
    }

    const auto in = writeWav ("in96.wav", audio, inRate);

    // The reference: the same 24-bit samples through soxr, very high quality.
    std::unique_ptr<juce::AudioFormatReader> reader (open (in));
    ASSERT_NE (reader, nullptr);
    // Replaces the buffer with the file's own 24-bit samples, so that soxr and the renderer start
    // from the same numbers and rounding does not count as a resampling difference.
    reader->read (&audio, 0, n, 0, true, true);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) (i * 2 + c)] = audio.getSample (c, i);

    // 192000 * 44100 / 96000 = 88200 frames. The renderer's output has to have this length
    // exactly, without a tail from the filter.
    const auto expectedFrames = (size_t) std::llround (n * outRate / inRate);
    std::vector<float> reference (expectedFrames * 2);
    size_t done = 0;
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    // The one-shot call takes care of the filter's delay, so the reference is aligned with the
    // input. A shift of even one frame in the renderer's output would break the comparison below.
    ASSERT_EQ (soxr_oneshot (inRate, outRate, 2, interleaved.data(), (size_t) n, nullptr, reference.data(), expectedFrames, &done,
                             &io, &quality, nullptr), nullptr);
    ASSERT_EQ (done, expectedFrames);

    const auto out = dir.getChildFile ("out44.wav");
    auto r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--rate", "44100", "--float" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    std::unique_ptr<juce::AudioFormatReader> result (open (out));
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, outRate);
    ASSERT_EQ ((size_t) result->lengthInSamples, expectedFrames);

    juce::AudioBuffer<float> got (2, (int) expectedFrames);
    result->read (&got, 0, (int) expectedFrames, 0, true, true);
    double worst = 0.0;

    // Leaves out 200 frames at each end, where the two may treat the silence around the file
    // differently. The middle must agree to below -80 dB of full scale in the worst sample, not on
    // average.
    for (size_t i = 200; i + 200 < expectedFrames; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max (worst, std::abs ((double) got.getSample (c, (int) i) - reference[i * 2 + (size_t) c]));

    EXPECT_LT (20.0 * std::log10 (worst), -80.0) << "largest difference from soxr's resampling";

    // Now the limiter is driven hard. Resampling after the limiter could push peaks over the
    // ceiling again, so it is the delivered file at 44.1 kHz that gets measured.
    r = runRender ({ in.getFullPathName(), out.getFullPathName(), "--rate", "44100", "--float", "--set", "techo=-1", "--set", "empuje=15" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_LE (measureFile (out).truePeakDb, -1.0 + 0.05);
    // The second meter looks at the left channel, with far finer interpolation than the library's.
    const auto l = channelOf (out, 1.0);
    EXPECT_LE (20.0 * std::log10 (truepeakreference::truePeak (l)), -1.0 + 0.05);
}

TEST_F (TargetTest, DitherKeepsAQuietToneCleanNoneIsPlainRoundingAndSoIsTheDefault)
{
    // A 1 kHz sine at -100 dBFS (a third of a 16-bit step) rendered as float, then
    // reduced to 16 bits: with TPDF dither it stays a tone over a steady noise floor,
    // no harmonic above that floor; cut off without dither (truncation, worked out
    // here) it grows harmonics. --dither none is rounding, to the bit.
    constexpr double rate = 48000.0;
    const int n = 96000;
    juce::AudioBuffer<float> audio (1, n);
    // The amplitude is 10^-5 of full scale, which times 32768 is about 0.33 of a 16-bit step.
    const auto sine = testsignals::sine (n, rate, 1000.0, std::pow (10.0, -100.0 / 20.0));
    for (int i = 0; i < n; ++i)
        audio.setSample (0, i, (float) sine[(size_t) i]);
    const auto in = writeWav ("quiet.wav", audio, rate);

    // Renders the quiet tone with extra options and returns it in 16-bit steps, so a 16-bit file
    // gives whole numbers and the float file gives fractions. The output name is reused, which is
    // fine because the samples are read before the next call.
    const auto render = [&] (const juce::StringArray& extra)
    {
        const auto out = dir.getChildFile ("quiet-out.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        args.addArray (extra);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return channelOf (out, 32768.0);
    };

    const auto exact = render ({ "--float" });
    const auto tpdf = render ({ "--bits", "16" });
    const auto rounded = render ({ "--bits", "16", "--dither", "none" });
    ASSERT_EQ (tpdf.size(), exact.size());

    // Rounding to the nearest step turns a tone of a third of a step into silence, which has no
    // harmonics to find. Rounding down gives 0 and -1 in turn, a square-like wave with strong
    // ones, so that is the signal to contrast with dither.
    std::vector<double> truncated (exact.size());
    for (size_t i = 0; i < exact.size(); ++i)
    {
        truncated[i] = std::floor (exact[i]);
        // The undithered file has to equal the rounded float render sample by sample. The clamp
        // reflects that 16 bits reach one step further down than up.
        ASSERT_EQ (rounded[i], std::clamp (std::round (exact[i]), -32768.0, 32767.0)) << i;
    }

    // Takes the level at frequencies from 6123 Hz upwards in steps of 97 Hz and returns the middle
    // one. The median is not moved by the few that happen to lie near a harmonic, as a mean would
    // be, and nth_element finds it without a full sort.
    const auto floorOf = [&] (const std::vector<double>& x)
    {
        std::vector<double> levels;
        for (double f = 6123.0; f < 15000.0; f += 97.0)
            levels.push_back (levelAt (x, f, rate));
        std::nth_element (levels.begin(), levels.begin() + (long) levels.size() / 2, levels.end());
        return levels[levels.size() / 2];
    };

    const auto tpdfFloor = floorOf (tpdf), truncatedFloor = floorOf (truncated);
    // The tone has to stand 20 dB above the noise, so the dither did not bury it. Just the
    // relation to the floor is used, since levelAt gives no absolute level.
    EXPECT_GT (levelAt (tpdf, 1000.0, rate), tpdfFloor + 20.0);

    // The strongest of the harmonics, relative to each signal's own floor. Noise alone scatters
    // from one frequency to the next, hence the allowance of 10 dB for the dithered file, against
    // more than 20 dB demanded of the truncated one.
    double tpdfHarmonics = -HUGE_VAL, truncatedHarmonics = -HUGE_VAL;
    for (double h : { 2000.0, 3000.0, 5000.0 })
    {
        tpdfHarmonics = std::max (tpdfHarmonics, levelAt (tpdf, h, rate) - tpdfFloor);
        truncatedHarmonics = std::max (truncatedHarmonics, levelAt (truncated, h, rate) - truncatedFloor);
    }

    EXPECT_LT (tpdfHarmonics, 10.0);
    EXPECT_GT (truncatedHarmonics, 20.0);

    // Without --bits the output is 24 bits, rounded: --bits 24 --dither none to the
    // byte, in WAV and in FLAC, and the float render rounded to the bit.
    for (const char* extension : { ".wav", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto plain = dir.getChildFile (juce::String ("default") + extension);
        const auto none = dir.getChildFile (juce::String ("none") + extension);
        // The demo is used here because it fills many of the 24 bits, while the quiet tone would
        // exercise the lowest few only.
        ASSERT_EQ (runRender ({ demo.getFullPathName(), plain.getFullPathName(), "--set", "empuje=9" }).exitCode, 0);
        ASSERT_EQ (runRender ({ demo.getFullPathName(), none.getFullPathName(), "--set", "empuje=9", "--bits", "24", "--dither", "none" }).exitCode, 0);
        EXPECT_TRUE (plain.hasIdenticalContentTo (none));
    }

    const auto floatOut = dir.getChildFile ("float.wav");
    ASSERT_EQ (runRender ({ demo.getFullPathName(), floatOut.getFullPathName(), "--set", "empuje=9", "--float" }).exitCode, 0);
    // 8388608 is 2^23, so values count 24-bit steps. The default file has to equal the rounded
    // float render, which shows that no dither is added unless asked for.
    const auto exact24 = channelOf (floatOut, 8388608.0), default24 = channelOf (dir.getChildFile ("default.wav"), 8388608.0);
    ASSERT_EQ (exact24.size(), default24.size());
    for (size_t i = 0; i < exact24.size(); ++i)
        ASSERT_EQ (default24[i], std::clamp (std::round (exact24[i]), -8388608.0, 8388607.0)) << i;

    // Shaped dither moves the noise out of the ear's most sensitive region.
    const auto shaped = render ({ "--bits", "16", "--dither", "shaped" });
    // Sums the levels at 14 frequencies from 2511 Hz in steps of 113 Hz, which pass between the
    // tone's multiples and so read noise. Both files are read at the same points, so comparing the
    // sums is comparing the averages.
    double shapedMid = 0.0, tpdfMid = 0.0;
    for (double f = 2511.0; f < 4000.0; f += 113.0)
    {
        shapedMid += levelAt (shaped, f, rate);
        tpdfMid += levelAt (tpdf, f, rate);
    }
    EXPECT_LT (shapedMid, tpdfMid);
}

TEST_F (TargetTest, DeliveryOptionsOutOfRangeAreRefusedBeforeAnythingIsWritten)
{
    // One name for all cases; none of them may create it.
    const auto out = dir.getChildFile ("refused.wav");
    const struct
    {
        // The options are added to an otherwise good request. Some are wrong by themselves, such
        // as 8 bits, others in combination: --codec-safe without codecs, dither where nothing is
        // reduced to 16 bits, a word length together with float, and jobs without a batch.
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { "--codecs", "flac:256" }, "unknown codec" },
        { { "--codecs", "mp3:300" }, "mp3 takes" },
        { { "--codecs", "opus:600" }, "opus takes 6 to 510" },
        { { "--codecs", "aac" }, "name:kbps" },
        { { "--codec-safe" }, "--codec-safe needs --codecs" },
        { { "--rate", "7999" }, "--rate takes" },
        { { "--rate", "800000" }, "--rate takes" },
        { { "--rate", "44100.5" }, "--rate takes" },
        { { "--bits", "8" }, "--bits takes 16 or 24" },
        { { "--dither", "tpdf" }, "--dither applies where the output is reduced" },
        { { "--bits", "16", "--dither", "noise" }, "--dither takes none, tpdf or shaped" },
        { { "--bits", "16", "--float" }, "exclude each other" },
        { { "--jobs", "2" }, "--jobs applies to a batch" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args { demo.getFullPathName(), out.getFullPathName() };
        args.addArray (c.args);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 2) << c.args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (TargetTest, ABatchRenderedTwoAtATimeIsTheSameAsOneAtATime)
{
    const auto inputs = dir.getChildFile ("inputs");
    ASSERT_TRUE (inputs.createDirectory());
    juce::StringArray names;

    // Four equal inputs under different names. Two jobs then always have more work waiting, and
    // each output can be compared with its counterpart.
    for (int i = 0; i < 4; ++i)
    {
        const auto f = inputs.getChildFile ("f" + juce::String (i) + ".wav");
        ASSERT_TRUE (demo.copyFileTo (f));
        names.add (f.getFullPathName());
    }

    // Indexed by the number of jobs minus one: 0 for the run with one, 1 for the run with two.
    juce::String printed[2];
    juce::MemoryBlock bytes[2][4];

    for (int jobs : { 1, 2 })
    {
        const auto outDir = dir.getChildFile ("jobs" + juce::String (jobs));
        ASSERT_TRUE (outDir.createDirectory());
        auto args = names;
        args.addArray ({ "--out-dir", outDir.getFullPathName(), "--jobs", juce::String (jobs), "--set", "empuje=9",
                         "--report", outDir.getChildFile ("r.json").getFullPathName() });
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The folder's path is the one part of the text that has to differ between the runs, so it
        // is replaced by a fixed word before the comparison.
        printed[jobs - 1] = r.output.replace (outDir.getFullPathName(), "OUT");

        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (outDir.getChildFile ("f" + juce::String (i) + ".wav").loadFileAsData (bytes[jobs - 1][i]));
    }

    // Equal bytes for each file show that renders running side by side share no state that reaches
    // the audio.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (bytes[0][i] == bytes[1][i]) << i;

    // Comparing the whole text also covers its order, so results have to be printed in the order
    // of the inputs and not as they finish.
    EXPECT_EQ (printed[0], printed[1]);
}

TEST_F (TargetTest, InAParallelBatchEveryLineOfAFileIsPrintedWithThatFile)
{
    // The first file takes longer and misses its target: its "out of reach" line
    // comes with its own figures, before the next file's, as in a batch of one job.
    const auto first = dir.getChildFile ("first.wav");
    ASSERT_TRUE (demo.copyFileTo (first));
    // One second of a steady tone, shorter than the demo, so this file would be ready first if
    // results were printed as they came.
    juce::AudioBuffer<float> tone (2, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.25f * std::sin (0.0628f * (float) i));
    const auto second = writeWav ("second.wav", tone, 48000.0);

    const auto outDir = dir.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());
    const auto r = runRender ({ first.getFullPathName(), second.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "2",
                                "--set", "techo=-1", "--target-lufs", "-3" });
    // A missed target gives 3 for the batch as it does for one file, since the outputs were
    // written.
    EXPECT_EQ (r.exitCode, 3) << r.output;

    // Compares positions in the joined output, which works because both of the renderer's streams
    // share one pipe and keep the order in which they were written. indexOf gives -1 for missing
    // text, so that is ruled out before the positions are compared.
    const int firstFigures = r.output.indexOf ("first.wav -> first.wav");
    const int firstMissed = r.output.indexOf ("pelk-render: first.wav: the target -3.00 LUFS is out of reach");
    const int secondFigures = r.output.indexOf ("second.wav -> second.wav");
    ASSERT_TRUE (firstFigures >= 0 && firstMissed >= 0 && secondFigures >= 0) << r.output;
    EXPECT_LT (firstFigures, firstMissed) << r.output;
    EXPECT_LT (firstMissed, secondFigures) << r.output;

    // Whether the second file reaches the target is not what is tested. If it does miss, its line
    // has to follow its own figures.
    if (const int secondMissed = r.output.indexOf ("pelk-render: second.wav: the target"); secondMissed >= 0)
    {
        EXPECT_GT (secondMissed, secondFigures) << r.output;
    }
}
