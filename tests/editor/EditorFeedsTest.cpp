// The analysis feeds end to end: a processor runs a known signal with its
// editor open, the editor's timer ticks as it would, and the meters, readouts
// and wave columns are checked against references computed from the very
// samples that went in and came out (the 16x true-peak reconstruction,
// libebur128, the records' definition).

#include "EditorFixture.h"
#include "tests/support/Ebur128.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/TruePeakReference.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    constexpr int blocksPerTick = 3; // a tick every 30 ms

    /** 12 kHz at 45 degrees (its peaks fall between samples) over 100 Hz: every
        tick's stretch holds whole periods of both, so every tick reads alike. */
    rig::Stereo knownSignal (int n)
    {
        rig::Stereo s ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double high = 0.3 * std::sin (2.0 * testsignals::pi * 12000.0 * i / rate + testsignals::pi / 4.0);
            const double low = 0.3 * std::sin (2.0 * testsignals::pi * 100.0 * i / rate);
            s.left[(size_t) i] = high + low;
            s.right[(size_t) i] = high - low;
        }
        return s;
    }

    /** The largest true peak between samples from and to, reconstructed from the whole
        signal (a stretch cut out of it would add the overshoot of its cut edges). */
    double truePeakDb (const rig::Stereo& s, size_t from, size_t to)
    {
        const auto l = truepeakreference::truePeaks (s.left), r = truepeakreference::truePeaks (s.right);
        const auto peak = std::max (*std::max_element (l.begin() + (long) from, l.begin() + (long) to),
                                    *std::max_element (r.begin() + (long) from, r.begin() + (long) to));
        return 20.0 * std::log10 (peak);
    }

    /** The input as the engine compares it with the output: delayed by the latency. */
    rig::Stereo delayed (const rig::Stereo& s, int latency)
    {
        rig::Stereo d (s.size());
        for (size_t i = (size_t) latency; i < s.size(); ++i)
        {
            d.left[i] = s.left[i - (size_t) latency];
            d.right[i] = s.right[i - (size_t) latency];
        }
        return d;
    }

    double shortTermLufs (const rig::Stereo& s)
    {
        reference::Ebur128 meter (rate, EBUR128_MODE_S);
        meter.add (s.left.data(), s.right.data(), s.size());
        return meter.shortTerm();
    }

    /** One column's extremes straight from the samples: records of 120 samples
        (2.5 ms), five to a column, newest column 0 at the end of the signal. */
    WaveView::Extent columnFromSamples (const rig::Stereo& s, int column, int records)
    {
        WaveView::Extent e;
        const int newest = records - 1 - 5 * column;

        for (int r = newest - 4; r <= newest; ++r)
            for (int i = r * 120; i < (r + 1) * 120; ++i)
                for (double v : { s.left[(size_t) i], s.right[(size_t) i] })
                {
                    e.hi = std::max (e.hi, (float) v);
                    e.lo = std::min (e.lo, (float) v);
                }

        return e;
    }
}

TEST_F (EditorTest, FeedsReachMetersReadoutsAndWaveColumns)
{
    PelkAudioProcessor p;
    setParam (p, "empuje", 9.0f);
    setParam (p, "techo", -1.0f);
    p.prepareToPlay (rate, block);

    PelkAudioProcessorEditor editor (p.editorParts());
    ASSERT_TRUE (p.feeds.editorOpen.load());
    PelkContentAccess content { editor.getContent() };

    const int n = 6 * (int) rate;
    const auto in = knownSignal (n);
    int ticks = 0;
    const auto out = rig::run (p, in, block, 2, [&] (size_t done) {
        if ((done / block) % blocksPerTick == 0)
        {
            editor.getContent().timerCallback();
            ++ticks;
        }
    });
    ASSERT_EQ (ticks, 200);

    const auto dry = delayed (in, p.getLatencySamples());
    const size_t lastTick = (size_t) (n - block * blocksPerTick);

    // True peaks: the bars read the last tick, the readout holds the last two seconds.
    // The reference reads them one tick earlier, where real samples follow (the recorded
    // output stops short at the end; every tick reads alike).
    const size_t tick = (size_t) (block * blocksPerTick);
    const double inPeak = truePeakDb (dry, lastTick - tick, (size_t) n - tick);
    const double outPeak = truePeakDb (out, lastTick - tick, (size_t) n - tick);
    EXPECT_NEAR (inPeak, 20.0 * std::log10 (0.6), 0.5); // the signal's own peak, near 0.6
    EXPECT_NEAR (content.inMeter().getLevel(), inPeak, 0.05); // half a display step
    EXPECT_NEAR (content.outMeter().getLevel(), outPeak, 0.05);
    EXPECT_NEAR (content.readouts().heldPeak.value, truePeakDb (out, (size_t) n - 61 * tick, (size_t) n - tick), 0.05);
    EXPECT_NEAR (content.readouts().heldInput.value, truePeakDb (dry, (size_t) n - 61 * tick, (size_t) n - tick), 0.05);
    EXPECT_FALSE (content.readouts().isOver());

    // The peak feeds were taken and reset: a tick without audio reads -100 and the bars fall.
    const float inLevel = content.inMeter().getLevel(), outLevel = content.outMeter().getLevel();
    editor.getContent().timerCallback();
    EXPECT_FLOAT_EQ (content.inMeter().getLevel(), inLevel - 1.5f);
    EXPECT_FLOAT_EQ (content.outMeter().getLevel(), outLevel - 1.5f);

    // Loudness gain after 200 ticks of smoothing: the last 3 s after minus before.
    const double gain = shortTermLufs (out) - shortTermLufs (dry);
    EXPECT_GT (gain, 3.0);
    EXPECT_NEAR (content.readouts().luDisplay, gain, 0.05);
    EXPECT_NEAR (content.luMeter().getLevel(), gain, 0.05);

    // The loudness history took one short-term reading per 100 ms block, the last
    // one the output's last 3 s.
    ASSERT_EQ (content.loudnessHistory().size(), n / 4800);
    EXPECT_NEAR (content.loudnessHistory().fromNewest (0), shortTermLufs (out), 0.1);

    // The curve view's dot follows the curve feed.
    EXPECT_EQ (content.curveView().getDotLevel(), p.feeds.curveInputPeak.load());
    EXPECT_GT (content.curveView().getDotLevel(), 0.0f);

    // Every record reached the history: 2400 of 2.5 ms, the queue left empty.
    WaveRecord rest[1];
    EXPECT_EQ (p.feeds.readWaveRecords (rest, 1), 0);
    const auto& history = content.waveHistory();
    ASSERT_EQ (history.count, n / 120);

    const auto geometry = WaveView::Geometry::forSize (content.waveView().getWidth(), content.waveView().getHeight());
    ASSERT_EQ (geometry.perColumn, 5);
    ASSERT_EQ (geometry.columns (history.count), 432);

    for (int j = 0; j < 432; ++j)
    {
        const auto input = WaveView::inputColumn (history, j, 5), output = WaveView::outputColumn (history, j, 5);
        const auto expectedIn = columnFromSamples (dry, j, history.count), expectedOut = columnFromSamples (out, j, history.count);
        ASSERT_FLOAT_EQ (input.hi, expectedIn.hi) << j;
        ASSERT_FLOAT_EQ (input.lo, expectedIn.lo) << j;
        ASSERT_FLOAT_EQ (output.hi, expectedOut.hi) << j;
        ASSERT_FLOAT_EQ (output.lo, expectedOut.lo) << j;
    }
}

TEST_F (EditorTest, WithBypassOnTheMetersShowTheUntouchedInputThatGoesOut)
{
    // Bypassed by the switch or by the host, the chain runs on but the host plays
    // the input: the output meter and its held peak read the input's true peak,
    // the loudness gain is 0, the GR bar and the reduction trace are empty and the
    // wave view's output is the input. Switched back on, the meters show the chain.
    for (const bool byHost : { false, true })
    {
        PelkAudioProcessor p;
        setParam (p, "empuje", 9.0f);
        setParam (p, "techo", -1.0f);
        setParam (p, "bypass", byHost ? 0.0f : 1.0f);
        p.prepareToPlay (rate, block);

        PelkAudioProcessorEditor editor (p.editorParts());
        PelkContentAccess content { editor.getContent() };

        const int n = 132 * blocksPerTick * block; // about 4 s, ending on a tick
        const auto in = knownSignal (n);
        auto out = in;
        juce::MidiBuffer midi;

        for (int offset = 0; offset < n; offset += block)
        {
            double* channels[2] = { out.left.data() + offset, out.right.data() + offset };
            juce::AudioBuffer<double> buffer (channels, 2, block);
            byHost ? p.processBlockBypassed (buffer, midi) : p.processBlock (buffer, midi);

            if ((offset / block) % blocksPerTick == blocksPerTick - 1)
                editor.getContent().timerCallback();
        }

        const auto dry = delayed (in, p.getLatencySamples());
        ASSERT_EQ (out.left, dry.left) << byHost;
        ASSERT_EQ (out.right, dry.right) << byHost;

        const size_t tick = (size_t) (block * blocksPerTick);
        const double outPeak = truePeakDb (out, (size_t) n - 2 * tick, (size_t) n - tick);
        EXPECT_NEAR (outPeak, 20.0 * std::log10 (0.6), 0.5) << byHost; // well under the -1 dBTP ceiling
        EXPECT_NEAR (content.outMeter().getLevel(), outPeak, 0.05) << byHost;
        EXPECT_NEAR (content.outMeter().getLevel(), content.inMeter().getLevel(), 0.05) << byHost;
        EXPECT_NEAR (content.readouts().heldPeak.value, content.readouts().heldInput.value, 0.05) << byHost;
        EXPECT_NEAR (content.readouts().luDisplay, 0.0, 0.05) << byHost;
        EXPECT_EQ (content.reductionBar().getReduction(), 0.0f) << byHost;

        const auto& history = content.waveHistory();
        ASSERT_EQ (history.count, n / 120);
        for (int j = 0; j < history.count / 5; ++j)
        {
            ASSERT_EQ (WaveView::reductionColumn (history, j, 5), 0.0f) << byHost << " " << j;
            ASSERT_FLOAT_EQ (WaveView::outputColumn (history, j, 5).hi, WaveView::inputColumn (history, j, 5).hi) << byHost << " " << j;
        }

        // The chain back: the ceiling's -1 dBTP on the output meter, something taken off.
        setParam (p, "bypass", 0.0f);
        rig::run (p, knownSignal ((int) rate), block, 2, [&] (size_t done) {
            if ((done / block) % blocksPerTick == 0)
                editor.getContent().timerCallback();
        });
        EXPECT_NEAR (content.outMeter().getLevel(), -1.0f, 0.3f) << byHost;
        EXPECT_GT (content.reductionBar().getReduction(), 1.0f) << byHost;
    }
}

TEST_F (EditorTest, TheLatencyReadsInMillisecondsAtThePreparedRate)
{
    // Prepared directly, as a tool or a host may do, without the framework's
    // own record of the rate: 767 samples at 44.1 kHz (x4) are 17.4 ms.
    PelkAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.getLatencySamples(), 767);

    PelkAudioProcessorEditor editor (p.editorParts());
    EXPECT_EQ (editor.getContent().latencyReadout(), "17.4 ms");
}

TEST_F (EditorTest, ClosedEditorLeavesTheFeedsAlone)
{
    PelkAudioProcessor p;
    setParam (p, "empuje", 9.0f);
    p.prepareToPlay (rate, block);
    const auto in = knownSignal ((int) rate);

    {
        PelkAudioProcessorEditor editor (p.editorParts());
        rig::run (p, in, block);
        editor.getContent().timerCallback();
    }

    ASSERT_FALSE (p.feeds.editorOpen.load());
    p.feeds.inputPeakDb = -100.0f;
    p.feeds.outputPeakDb = -100.0f;
    rig::run (p, in, block);

    WaveRecord records[16];
    EXPECT_EQ (p.feeds.readWaveRecords (records, 16), 0);
    EXPECT_EQ (p.feeds.inputPeakDb.load(), -100.0f);
    EXPECT_EQ (p.feeds.outputPeakDb.load(), -100.0f);
    EXPECT_EQ (p.feeds.loudness.blocks.load(), (int) rate / 4800); // the second played while open
}

TEST_F (EditorTest, TheReductionBarAndTraceShowWhatTheLimiterTakesOff)
{
    // Steady levels that the band limit and the limiter keep as they are: 0.25,
    // under a -6 dB ceiling, then 0.9, which the ceiling holds at about 0.5
    // (5.1 dB off), then 0.25 again, from which the limiter lets go.
    PelkAudioProcessor p;
    setParam (p, "techo", -6.0f);
    p.prepareToPlay (rate, block);

    PelkAudioProcessorEditor editor (p.editorParts());
    PelkContentAccess content { editor.getContent() };

    const int second = (int) rate;
    rig::Stereo in ((size_t) (4 * second));
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = in.right[i] = (i >= (size_t) second && i < (size_t) (3 * second)) ? 0.9 : 0.25;

    const size_t loudEnds = (size_t) (3 * second + p.getLatencySamples());
    std::vector<float> barDuringLoud, barAfter;
    const auto out = rig::run (p, in, block, 2, [&] (size_t done) {
        if ((done / block) % blocksPerTick != 0)
            return;
        editor.getContent().timerCallback();
        if (done > (size_t) (2 * second) && done < loudEnds)
            barDuringLoud.push_back (content.reductionBar().getReduction());
        if (done > loudEnds + (size_t) second / 2)
            barAfter.push_back (content.reductionBar().getReduction());
    });

    // The gain the limiter applied, read from the output's plateau (just under the ceiling).
    const double plateau = out.left[(size_t) (2 * second)];
    EXPECT_NEAR (20.0 * std::log10 (plateau), -6.0, 0.01);
    const double expected = 20.0 * std::log10 (0.9 / plateau);

    // The bar, within one display step (a pixel of its track) of the reduction.
    const float step = ReductionBar::rangeDb / content.reductionBar().trackBounds().getWidth();
    ASSERT_FALSE (barDuringLoud.empty());
    for (float v : barDuringLoud)
        EXPECT_NEAR (v, expected, step);
    ASSERT_FALSE (barAfter.empty());
    for (float v : barAfter)
        EXPECT_LT (v, step);

    // The trace: the plateau's columns read the reduction; the quiet ones less
    // than a pixel of the trace (24 dB reach the band's centre line).
    const float traceStep = WaveView::reductionRangeDb / ((float) content.waveView().getHeight() / 2.0f);
    const auto& history = content.waveHistory();
    const int columns = history.count / 5;
    const int latencyRecords = p.getLatencySamples() / 120;
    for (int j = 0; j < columns; ++j)
    {
        const int newestRecord = history.count - 1 - 5 * j - latencyRecords; // in input time
        const double seconds = newestRecord * 0.0025;
        const float column = WaveView::reductionColumn (history, j, 5);

        if (seconds > 1.2 && seconds < 2.9)
        {
            ASSERT_NEAR (column, expected, traceStep) << j;
        }
        else if (seconds > 3.3 || (seconds > 0.1 && seconds < 0.9))
        {
            ASSERT_LT (column, traceStep) << j;
        }
    }
}

TEST_F (EditorTest, AnEditorShowsOnlyWhatPlayedSinceItOpenedAndTakesABacklogInOneTick)
{
    PelkAudioProcessor p;
    setParam (p, "empuje", 9.0f);
    p.prepareToPlay (rate, block);
    const auto in = knownSignal ((int) rate);

    // The mixer panel kept the analysis running while no editor was open.
    p.feeds.embedViewCount = 1;
    rig::run (p, in, block);
    p.feeds.embedViewCount = 0;

    PelkAudioProcessorEditor editor (p.editorParts());
    PelkContentAccess content { editor.getContent() };
    editor.getContent().timerCallback();
    EXPECT_EQ (content.waveHistory().count, 0);
    EXPECT_EQ (content.readouts().heldPeak.value, -100.0f);
    EXPECT_EQ (content.outMeter().getLevel(), -100.0f);

    // A second of records (400, more than one read takes) arrives in one tick, in full.
    rig::run (p, in, block);
    editor.getContent().timerCallback();
    EXPECT_EQ (content.waveHistory().count, (int) rate / 120);
    WaveRecord rest[1];
    EXPECT_EQ (p.feeds.readWaveRecords (rest, 1), 0);
}
