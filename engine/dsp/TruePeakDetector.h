#pragma once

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
*/
class TruePeakDetector
{
public:
    TruePeakDetector();

    void prepare (double sampleRate);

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
    static constexpr int blockLength = 128;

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
    float getInterpolationBound() const noexcept    { return interpolationBound; }

    /** Points per input sample of the standard meter's interpolation: 4, 2, or 1 (its
        sample peak) from 192 kHz up. */
    int getStandardFactor() const noexcept      { return standardFactor; }

    /** The detector's lag: the points measured for the current input lie between the
        samples this many steps back and one more. */
    int getDelaySamples() const noexcept        { return taps / 2 + 3; }

    static constexpr int maxTaps = 256;
    static constexpr int halfBandTaps = 128;
    static constexpr int shortLength = 16;
    static constexpr int phases = 3;

private:
    // The idle-mode rebuild needs the windows that ended up to 7 samples ago, so the
    // input history keeps that many samples more than one filter window.
    static constexpr int rebuildSpan = 8;

    // The standard meter's filter: 48 taps at the raised rate, so 48 / factor input
    // samples per point, (factor - 1) rows of them.
    static constexpr int standardSpan = 48;
    static constexpr int maxStandardCoefs = 3 * 12;

    void writeLong (float x) noexcept;
    void writeLongRun (const float* x, int n) noexcept;
    /** halfSampleValue() for the n windows starting at firstWindow + 0..n-1. */
    void halfSampleValues (const float* firstWindow, float* out, int n) const noexcept;
    // prepareBlock()'s stages.
    void prepareStream (const float* firstWindow, int n) noexcept;
    void preparePoints (int n) noexcept;
    void prepareRunPeaks (int n) noexcept;
    void prepareStandardPeaks (const float* firstWindow, int n) noexcept;
    /** The value half a sample after the centre of the window of taps samples at w;
        newest is the window's last sample, handed over in a register. */
    float halfSampleValue (const float* w, float newest) const noexcept;
    /** Largest magnitude of the standard meter's points between the sample that the
        polyphase stage's newest points (for the window at w) started from and the one
        after it. */
    float standardPeak (const float* w) const noexcept;
    template <int factor>
    float standardPeakOf (const float* w) const noexcept;
    void writeShort (float v) noexcept;
    void track (float v, float& peak) noexcept;
    static void trackTriple (float first, float middle, float last, float& peak) noexcept;
    /** The quiet path of feed(): true when value took it (and was fully dealt with). */
    bool feedQuietly (float value, float& peak) noexcept;
    void fullPath (float value, float& peak) noexcept;
    /** The polyphase stage's points after the newest of the 16 values at history
        (oldest first); value is history[15], handed over in a register. */
    void phasePoints (const float* history, float value, float* t) const noexcept;
    /** The tracker over c (the value 8 steps back) and the points after it. */
    void trackPhasePoints (float c, const float* t, float& peak) noexcept;

    struct TrackerState
    {
        float prev1, prev2;
        int quietCount;
        bool followsPoints;
    };

    /** feed() for value v of the prepared block, on a copy of the tracker's state;
        returns true when the value took the interpolating path. Writes nothing. */
    bool feedPrepared (int v, TrackerState& state, float& peak) const noexcept;
    /** measurePrepared()'s measuring of sample i, on a copy of the tracker's state. */
    void feedPreparedSample (int i, TrackerState& state, float& peak) const noexcept;
    void storeTrackerState (const TrackerState& state) noexcept;

    /** Tracks v2, v3, ... (count values) after v0, v1; leaves prev1/prev2 alone. */
    void trackPoints (float v0, float v1, float v2, float v3, float v4, float v5, int count, float& peak) const noexcept;
    int historyLength() const noexcept      { return taps + rebuildSpan; }

    int taps = halfBandTaps;
    float interpolationBound = 1.0f;
    int standardFactor = 4;
    int ringIndex = 0;
    int shortIndex = 0;
    std::array<float, halfBandTaps> halfBandCoefs {};
    std::array<float, phases * shortLength> phaseCoefs {};
    std::array<float, maxStandardCoefs> standardCoefs {};

    // The coefficients again, each once per lane of the block form's vectors.
    static constexpr int splatWidth = 4;
    static constexpr int splatHalfBand = 0;
    static constexpr int splatPhases = splatHalfBand + splatWidth * halfBandTaps;
    static constexpr int splatStandard = splatPhases + splatWidth * phases * shortLength;
    alignas (16) std::array<float, splatStandard + splatWidth * maxStandardCoefs> splats {};
    std::array<float, 2 * maxTaps> longRing {};
    std::array<float, 2 * shortLength> shortRing {};
    float prev1 = 0.0f, prev2 = 0.0f;
    bool followsPoints = false;     // prev2, prev1 are the last two points of an interpolated value

    // prepareBlock()'s results. The stream fed to the polyphase stage (centre and
    // half-sample values, two per input) starts rebuildSpan inputs before the block;
    // each value from the one before the block on gets c and its phases' points (row
    // v + 1 for value v), and each value of the block the tracker's peak over them
    // (given the value before's).
    static constexpr int valuesBefore = 2 * rebuildSpan;
    static constexpr int pointRows = 2 * blockLength + 1;
    std::array<float, maxTaps + rebuildSpan + blockLength> preparedInput {};
    std::array<float, rebuildSpan + blockLength> preparedHalves {};
    std::array<float, valuesBefore + 2 * blockLength> preparedStream {};
    std::array<float, pointRows> preparedCentres {};
    std::array<std::array<float, pointRows>, phases> preparedPhasePoints {};
    std::array<float, 2 * blockLength> preparedRunPeaks {};
    std::array<float, blockLength> preparedStandard {};
    int preparedCount = 0;              // samples in the last prepared block; 0 after reset()
    int writtenSincePrepared = 0;       // input samples written since
    float threshold = 0.0f;
    int quietCount = 0;
};
