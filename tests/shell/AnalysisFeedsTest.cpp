#include <gtest/gtest.h>

#include "engine/AnalysisFeeds.h"
#include "engine/dsp/LoudnessMeter.h"
#include "engine/dsp/TruePeakDetector.h"
#include "tests/support/Ebur128.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

using rig::Stereo;

TEST (LoudnessMeter, ShortTermAgreesWithLibebur128)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int n = (int) (rate * 5.0); // a whole number of 100 ms blocks
        auto l = testsignals::sine (n, rate, 997.0, 0.3);
        auto r = testsignals::sine (n, rate, 60.0, 0.5);
        const auto nl = testsignals::uniformNoise (n, 0.2, 41);
        const auto nr = testsignals::uniformNoise (n, 0.1, 42);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            l[i] += nl[i] * (i < (size_t) n / 2 ? 1.0 : 0.2); // loudness changes inside the window
            r[i] += nr[i];
        }

        LoudnessMeter meter;
        meter.prepare (rate);
        for (size_t i = 0; i < (size_t) n; ++i)
            meter.add (l[i], r[i]);

        reference::Ebur128 ref (rate, EBUR128_MODE_S);
        ref.add (l.data(), r.data(), (size_t) n);

        EXPECT_NEAR (meter.getShortTermLufs(), ref.shortTerm(), 0.1);
    }
}

TEST (LoudnessMeter, SilenceReadsMinus100)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    for (int i = 0; i < 48000; ++i)
        meter.add (0.0, 0.0);
    EXPECT_EQ (meter.getShortTermLufs(), -100.0);
}

//==============================================================================
TEST (AnalysisFeeds, NothingIsMeasuredWhileNoViewIsOpen)
{
    PelkAudioProcessor p;
    rig::setParam (p, "empuje", 12.0f);
    p.prepareToPlay (48000.0, 512);
    const auto in = Stereo (testsignals::uniformNoise (48000, 0.9, 5), testsignals::uniformNoise (48000, 0.9, 6));
    rig::run (p, in, 512);

    WaveRecord records[256];
    EXPECT_EQ (p.feeds.readWaveRecords (records, 256), 0);
    EXPECT_EQ (p.feeds.inputPeakDb.load(), -100.0f);
    EXPECT_EQ (p.feeds.outputPeakDb.load(), -100.0f);
    EXPECT_EQ (p.feeds.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (p.feeds.loudnessGainLu.load(), 0.0f);
    EXPECT_EQ (p.feeds.curveInputPeak.load(), 0.0f);
    EXPECT_EQ (p.feeds.loudness.blocks.load(), 0);
    EXPECT_EQ (p.feeds.loudness.integrated.load(), -100.0f);
}

TEST (AnalysisFeeds, AnOpenViewGetsPeaksLoudnessAndOneRecordPer2500Microseconds)
{
    for (bool viaEmbed : { false, true })
    {
        SCOPED_TRACE (viaEmbed);
        PelkAudioProcessor p;
        rig::setParam (p, "empuje", 12.0f);
        p.prepareToPlay (48000.0, 512);
        if (viaEmbed)
            p.feeds.embedViewCount = 1;
        else
            p.feeds.editorOpen = true;

        const auto in = Stereo (testsignals::uniformNoise (4 * 48000, 0.5, 5), testsignals::uniformNoise (4 * 48000, 0.5, 6));
        rig::run (p, in, 512);

        EXPECT_GT (p.feeds.inputPeakDb.exchange (-100.0f), -6.0f);
        EXPECT_LE (p.feeds.outputPeakDb.exchange (-100.0f), -0.1f + 0.1f);
        EXPECT_GT (p.feeds.gainReductionDb.exchange (0.0f), 0.0f);
        EXPECT_GT (p.feeds.loudnessGainLu.load(), 1.0f); // pushed louder
        EXPECT_GT (p.feeds.curveInputPeak.load(), 0.0f);

        // 4 s = 1600 records of 120 samples; the reader takes 256 at a time.
        WaveRecord records[256];
        int total = 0, got = 0;
        while ((got = p.feeds.readWaveRecords (records, 256)) > 0)
        {
            EXPECT_LE (got, 256);
            for (int i = 0; i < got; ++i)
            {
                EXPECT_GE (records[i].inMax, 0.0f);
                EXPECT_LE (records[i].inMin, 0.0f);
            }
            total += got;
        }
        EXPECT_EQ (total, 1600);
    }
}

TEST (AnalysisFeeds, ChunkPeaksAreTheMeterDetectorsReadingsSampleBySample)
{
    // Chunks longer than the runs the detectors take at once and no multiple of them;
    // the reference feeds its own detectors one sample at a time: the aligned input
    // and the limited output, each chunk's largest reading in dB as published.
    const auto toDb = [] (double peak)
    {
        const auto v = (float) peak;
        return v > 0.0f ? std::max (20.0f * std::log10 (v), -100.0f) : -100.0f;
    };

    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        constexpr int block = 300;
        PelkAudioProcessor p;
        rig::setParam (p, "empuje", 12.0f);
        p.prepareToPlay (48000.0, block);
        p.feeds.editorOpen = true;
        const auto latency = (size_t) p.getLatencySamples();

        const auto in = Stereo (testsignals::uniformNoise (24000, 0.7, 7), testsignals::uniformNoise (24000, 0.7, 8));
        std::vector<float> inputDb, outputDb;
        const auto out = rig::run (p, in, block, channels, [&] (size_t)
        {
            inputDb.push_back (p.feeds.inputPeakDb.exchange (-100.0f));
            outputDb.push_back (p.feeds.outputPeakDb.exchange (-100.0f));
        });

        std::array<TruePeakDetector, 4> detectors; // input left, right; output left, right
        for (auto& d : detectors)
        {
            d.prepare (48000.0);
            d.setThreshold (0.0f);
        }

        for (size_t b = 0; b < inputDb.size(); ++b)
        {
            double inPeak = 0.0, outPeak = 0.0;

            for (size_t i = b * block; i < std::min ((b + 1) * block, in.size()); ++i)
                for (int k = 0; k < channels; ++k)
                {
                    const auto& x = k == 0 ? in.left : in.right;
                    const auto& y = k == 0 ? out.left : out.right;
                    float peak = 0.0f;
                    detectors[(size_t) k].measure ((float) (i >= latency ? x[i - latency] : 0.0), peak);
                    inPeak = std::max (inPeak, (double) peak);
                    peak = 0.0f;
                    detectors[(size_t) k + 2].measure ((float) y[i], peak);
                    outPeak = std::max (outPeak, (double) peak);
                }

            ASSERT_EQ (inputDb[b], toDb (inPeak)) << "chunk " << b;
            ASSERT_EQ (outputDb[b], toDb (outPeak)) << "chunk " << b;
        }
    }
}

TEST (AnalysisFeeds, ARecordDescribesTheAlignedInputAndTheOutput)
{
    PelkAudioProcessor p;
    rig::setParam (p, "calidad", 0.0f);
    p.prepareToPlay (48000.0, 100); // chunks shorter than the 120-sample interval
    p.feeds.editorOpen = true;
    const int latency = p.getLatencySamples();

    // One channel silent, the other a sine of known extremes per interval, faded in so
    // that the band limit has no sudden start to ring on.
    Stereo in (24000);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = 0.4 * std::sin ((double) i * 0.05) * std::min (1.0, (double) i / 240.0);

    rig::run (p, in, 100);

    std::vector<WaveRecord> records (256);
    const int got = p.feeds.readWaveRecords (records.data(), 256);
    ASSERT_EQ (got, 200);

    // Without push the chain is transparent: in and out extremes coincide.
    for (int k = 0; k < got; ++k)
    {
        float mx = 0.0f, mn = 0.0f;
        for (int i = k * 120; i < (k + 1) * 120; ++i)
        {
            const double d = i >= latency ? in.left[(size_t) (i - latency)] : 0.0;
            mx = std::max (mx, (float) d);
            mn = std::min (mn, (float) d);
        }

        ASSERT_EQ (records[(size_t) k].inMax, mx) << k;
        ASSERT_EQ (records[(size_t) k].inMin, mn) << k;
        // Up to the band limit's ripple.
        ASSERT_NEAR (records[(size_t) k].outMax, mx, 1.0e-4) << k;
        ASSERT_NEAR (records[(size_t) k].outMin, mn, 1.0e-4) << k;
    }
}

TEST (AnalysisFeeds, AFullFifoDropsRecordsUntilRead)
{
    PelkAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.feeds.editorOpen = true;
    rig::run (p, Stereo (120 * 5000), 512); // 5000 records offered

    WaveRecord records[256];
    int total = 0, got = 0;
    while ((got = p.feeds.readWaveRecords (records, 256)) > 0)
        total += got;
    EXPECT_EQ (total, 4095);

    rig::run (p, Stereo (120 * 10), 512);
    EXPECT_EQ (p.feeds.readWaveRecords (records, 256), 10);
}

TEST (AnalysisFeeds, EachRecordCarriesTheReductionTheLimiterAppliedInIt)
{
    // Chunks of one record (120 samples at 48 kHz): each record's reduction is the
    // limiter's largest reduction over its chunk, as the chunk's own figure gives it.
    // Quiet, then loud, then quiet again: nothing, then reduction, then nothing once
    // the limiter has let go.
    PelkAudioProcessor p;
    rig::setParam (p, "empuje", 12.0f);
    rig::setParam (p, "techo", -1.0f);
    p.prepareToPlay (48000.0, 120);
    p.feeds.editorOpen = true;

    const int n = 48000;
    auto quiet = testsignals::sine (n, 48000.0, 220.0, 0.01);
    const auto loud = testsignals::sine (n, 48000.0, 220.0, 0.9);
    for (int i = n / 3; i < 2 * n / 3; ++i)
        quiet[(size_t) i] = loud[(size_t) i];

    std::vector<float> chunkReductions;
    rig::run (p, rig::Stereo (quiet, quiet), 120, 2, [&] (size_t) { chunkReductions.push_back (p.feeds.gainReductionDb.exchange (0.0f)); });

    std::vector<WaveRecord> records (512);
    std::vector<float> recorded;
    for (int got; (got = p.feeds.readWaveRecords (records.data(), 512)) > 0;)
        for (int k = 0; k < got; ++k)
            recorded.push_back (records[(size_t) k].reductionDb);

    ASSERT_EQ (recorded.size(), chunkReductions.size());
    EXPECT_EQ (recorded, chunkReductions);

    const auto most = *std::max_element (recorded.begin(), recorded.end());
    EXPECT_GT (most, 3.0f);
    EXPECT_EQ (recorded[10], 0.0f);                       // before the loud part
    EXPECT_LT (recorded.back(), 0.1f);                    // long after it, nearly let go
    EXPECT_GT (recorded[recorded.size() / 2], 1.0f);      // in the middle of it
}

TEST (AnalysisFeeds, RecordsCrossFromAWriterThreadToAReaderInOrder)
{
    // The audio thread's side and the editor's at once: every record read comes
    // after the one read before it, and a record is either read or dropped
    // (when the queue was full), never read twice or torn.
    AnalysisFeeds feeds;
    constexpr int total = 200000;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        for (int i = 1; i <= total; ++i)
            feeds.writeWaveRecord ({ (float) i, -(float) i, (float) i, -(float) i, 0.5f });
        writerDone = true;
    });

    std::vector<WaveRecord> taken ((size_t) AnalysisFeeds::waveReadLimit);
    float last = 0.0f;
    int read = 0;
    bool ordered = true, whole = true;

    for (bool finished = false; ! finished;)
    {
        finished = writerDone.load();
        const int n = feeds.readWaveRecords (taken.data(), AnalysisFeeds::waveReadLimit);
        ASSERT_LE (n, AnalysisFeeds::waveReadLimit);

        for (int k = 0; k < n; ++k)
        {
            const auto& r = taken[(size_t) k];
            ordered = ordered && r.inMax > last;
            whole = whole && r.inMin == -r.inMax && r.outMax == r.inMax && r.outMin == r.inMin && r.reductionDb == 0.5f;
            last = r.inMax;
        }

        read += n;
    }

    writer.join();
    read += feeds.readWaveRecords (taken.data(), AnalysisFeeds::waveReadLimit);
    EXPECT_TRUE (ordered);
    EXPECT_TRUE (whole);
    EXPECT_GT (read, 0);
    EXPECT_LE (read, total);
}
