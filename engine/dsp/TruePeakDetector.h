#pragma once

#include "engine/dsp/PeakTracker.h"
#include "engine/dsp/PreparedPeaks.h"
#include "engine/dsp/TruePeakFilters.h"
#include "engine/dsp/VectorKernels.h"

#include <array>

/** Inter-sample peak estimator, used by the ceiling limiter and by the meters.

    A 128-tap half-sample interpolator (Kaiser-windowed sinc, flat to about 0.47 of the
    rate) first turns the input into a 2x stream; a 16-tap polyphase stage then adds three
    fractional points per value, and a parabola through each three neighbouring points
    catches the peak between them: eight points per input sample, at every rate.

    Next to that band-limited reading it computes the points that the loudness standard's
    true-peak meter interpolates (BS.1770: 4x below 96 kHz, 2x below 192 kHz, with a
    Hann-windowed sinc of 48 taps at the raised rate). Near the top of the band that
    interpolation lets some of the image through and can read above the signal's real
    peak; taking the larger of the two readings means such a meter never sees more than
    the detector saw.

    Values that stay below the threshold skip both interpolations after 16 of them.

    The peak reported for an input sample lags it: the points produced for the current
    input lie 67 to 68 input samples back (taps / 2 + 3 to taps / 2 + 4). Everything is
    fixed-size; nothing allocates.

    The filters are designed in TruePeakFilters, the tracking is PeakTracker's, and the
    block form is PreparedPeaks; this class keeps the input's history and the values
    that the tracker saw, and works the filters one window at a time through a kernel
    set (each set gives the same values to the bit).
*/
class TruePeakDetector
{
public:
    TruePeakDetector();

    void prepare (double sampleRate, const VectorKernels& kernels = bestKernels());

    /** Clears the history; the threshold and the coefficients stay. */
    void reset();

    /** Values at least this large always take the interpolating path; 0 means always. */
    void setThreshold (float newThreshold) noexcept     { threshold = newThreshold; }
    float getThreshold() const noexcept                 { return threshold; }

    /** Measures one input sample, raising peak to the largest magnitude found. */
    void measure (float x, float& peak);

    /** Feeds one value of the stream seen by the polyphase stage; returns true when it
        took the interpolating path. */
    bool feed (float value, float& peak);

    /** Samples that prepareBlock() takes at once. */
    static constexpr int blockLength = PreparedPeaks::blockLength;

    /** Works out, for the next n (up to blockLength) input samples, everything that
        measure() derives from the input alone: the interpolated values, the polyphase
        stage's points and the standard meter's peaks. Done for all of them at once, the
        work of one sample never waits on the sample before. Changes nothing that
        measuring depends on: call measurePrepared() (or writeHistory()) for each of the
        n samples next, in order, or measurePreparedRun() for all of them. */
    void prepareBlock (const float* x, int n) noexcept;

    /** measure() for sample i of the prepared block, with the same result. */
    void measurePrepared (int i, float x, float& peak) noexcept;

    /** measurePrepared() for samples 0..n-1 of the prepared block (x[i] as given to
        prepareBlock()), peaks[i] starting from 0 for each. */
    void measurePreparedRun (const float* x, int n, float* peaks) noexcept;

    /** Keeps the history current without measuring (the limiter's idle mode). */
    void writeHistory (float x);

    /** After writeHistory() runs, rebuilds the polyphase stage's history from the input
        history so that measuring can resume as if it had never stopped. */
    void rebuildHistory();

    int getTaps() const noexcept                { return taps; }

    /** The most that any interpolated value can exceed the largest input sample by: the
        sum of the half-sample filter's magnitudes (about 3.2). The standard meter's and
        a 16x windowed-sinc reconstruction's points stay within it too. */
    float getInterpolationBound() const noexcept    { return filters.interpolationBound; }

    /** Points per input sample of the standard meter's interpolation: 4, 2, or 1 (its
        sample peak) from 192 kHz up. */
    int getStandardFactor() const noexcept      { return filters.standardFactor; }

    /** The detector's lag: the points measured for the current input lie between the
        samples this many steps back and one more. */
    int getDelaySamples() const noexcept        { return taps / 2 + 3; }

    static constexpr int maxTaps = 256;
    static constexpr int halfBandTaps = TruePeakFilters::halfBandTaps;
    static constexpr int shortLength = TruePeakFilters::shortLength;
    static constexpr int phases = TruePeakFilters::phases;

private:
    static constexpr int taps = halfBandTaps;
    static constexpr int rebuildSpan = PreparedPeaks::rebuildSpan;
    static constexpr int historyLength = PreparedPeaks::historyLength;

    void writeLong (float x) noexcept;
    void writeLongRun (const float* x, int n) noexcept;
    void writeShort (float v) noexcept;
    /** The interpolating path of feed() for value, just written to the short ring. */
    void fullPath (float value, float& peak) noexcept;

    TruePeakFilters filters;
    const VectorKernels* kernels = &baselineKernels();
    PeakTracker tracker;
    PreparedPeaks prepared;
    int ringIndex = 0;
    int shortIndex = 0;
    std::array<float, 2 * maxTaps> longRing {};
    std::array<float, 2 * shortLength> shortRing {};
    float threshold = 0.0f;
};
