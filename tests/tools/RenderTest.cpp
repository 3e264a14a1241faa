#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

// Runs the built pelk-render the way a user does and checks its files and errors.

namespace
{
    struct Result
    {
        int exitCode = -1;
        juce::String output;
    };

    Result runRender (const juce::StringArray& args)
    {
        juce::StringArray command { PELK_RENDER_BIN };
        command.addArray (args);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};

        Result r;
        r.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        r.exitCode = (int) process.getExitCode();
        return r;
    }

    struct RenderTest : testing::Test
    {
        juce::TemporaryFile folderHolder;
        juce::File dir = folderHolder.getFile();

        void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
        void TearDown() override { dir.deleteRecursively(); }

        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
        {
            auto file = dir.getChildFile (name);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return file;
        }

        static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
        {
            juce::AudioFormatManager m;
            m.registerBasicFormats();
            return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
        }
    };
}

TEST_F (RenderTest, AClickLandsOnTheSameSampleAndTheLengthIsKept)
{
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

        int loudest = 0;
        for (int i = 0; i < length; ++i)
            if (std::abs (result.getSample (0, i)) > std::abs (result.getSample (0, loudest)))
                loudest = i;

        EXPECT_EQ (loudest, at);
        EXPECT_GT (result.getSample (0, at), 0.3f);
        EXPECT_LT (result.getSample (1, at), -0.3f);
    }
}

TEST_F (RenderTest, FloatOutputAndMonoInput)
{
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
    ASSERT_EQ (runRender ({ "--make-demo", demo.getFullPathName() }).exitCode, 0);

    const struct { const char* quality; const char* ceiling; } cases[] = { { "x16", "-0.1" }, { "x4", "-1" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quality);
        const auto out = dir.getChildFile (juce::String ("demo-") + c.quality + ".wav");
        const auto r = runRender ({ demo.getFullPathName(), out.getFullPathName(), "--set", "empuje=18", "--set", "entrada=9",
                                    "--set", "clip0=on", "--set", juce::String ("calidad=") + c.quality,
                                    "--set", juce::String ("techo=") + c.ceiling });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains (", held")) << r.output;
        EXPECT_FALSE (r.output.contains ("NOT held")) << r.output;
    }

    const auto delta = runRender ({ demo.getFullPathName(), dir.getChildFile ("delta.wav").getFullPathName(), "--set", "delta=on" });
    ASSERT_EQ (delta.exitCode, 0) << delta.output;
    EXPECT_TRUE (delta.output.contains ("not applied")) << delta.output;
}

TEST_F (RenderTest, BadRequestsFailClearlyAndWriteNothing)
{
    juce::AudioBuffer<float> audio (2, 4800);
    audio.clear();
    const auto in = writeWav ("in.wav", audio, 48000.0);
    juce::MemoryBlock inBytes;
    ASSERT_TRUE (in.loadFileAsData (inBytes));

    const auto notAudio = dir.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio at all");

    const auto link = dir.getChildFile ("link.wav");
    ASSERT_TRUE (in.createSymbolicLink (link, true));

    const auto out = dir.getChildFile ("out.wav");

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    const Case cases[] = {
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, 1, "no such file" },
        { { notAudio.getFullPathName(), out.getFullPathName() }, 1, "not a WAV, FLAC or AIFF file" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "volumen=3" }, 2, "unknown parameter \"volumen\"" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "empuje=loud" }, 2, "not a number" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "empuje=" }, 2, "not a number" },
        { { in.getFullPathName(), in.getFullPathName() }, 1, "overwrite the input" },
        { { in.getFullPathName(), link.getFullPathName() }, 1, "overwrite the input" },
        { { in.getFullPathName(), out.getFullPathName(), "--preset", "Nope" }, 1, "unknown preset" },
        { { in.getFullPathName(), dir.getChildFile ("out.mp3").getFullPathName() }, 1, ".wav or .flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_FALSE (out.exists());
        juce::MemoryBlock now;
        in.loadFileAsData (now);
        EXPECT_EQ (now, inBytes);
    }

    // Nothing but the files made above.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 3);
}
