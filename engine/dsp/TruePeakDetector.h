#pragma once

#include <array>

/** Inter-sample peak estimator, used by the ceiling limiter and by the meters.

    Up to 100 kHz a 64-tap half-sample interpolator first turns the input into a 2x
    stream; a 16-tap polyphase stage then adds ratio - 1 fractional points per value
    (ratio 4 with the half-band stage, 2 without), and a parabola through each three
    neighbouring points catches the peak between them. Values that stay below the
    threshold skip the polyphase stage after 16 of them.

    The peak reported for an input sample lags it: with the half-band stage the points
    produced for the current input lie 35 to 36 input samples back, without it 7.5 to 8.
    Tones read within 0.05 dB up to 0.45 of the rate with the half-band stage, and up to
    a fifth of the rate without it (above that, two points per sample fall short).
    Everything is fixed-size; nothing allocates.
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

    /** Feeds one value of the stream seen by the polyphase stage. */
    void feed (float value, float& peak);

    /** Keeps the history current without measuring (the limiter's idle mode). */
    void writeHistory (float x);

    /** After writeHistory() runs, rebuilds the polyphase stage's history from the input
        history so that measuring can resume as if it had never stopped. */
    void rebuildHistory();

    bool isHalfBandOn() const noexcept      { return halfBandOn; }
    int getRatio() const noexcept           { return ratio; }
    int getTaps() const noexcept            { return taps; }

    static constexpr int maxTaps = 256;
    static constexpr int halfBandTaps = 64;
    static constexpr int shortLength = 16;
    static constexpr int maxPhases = 3;

private:
    // The idle-mode rebuild needs the windows that ended up to 7 samples ago, so the
    // input history keeps that many samples more than one filter window.
    static constexpr int rebuildSpan = 8;

    void writeLong (float x) noexcept;
    /** The value half a sample after the window's centre; newest is the window's
        last sample, handed over in a register. */
    float halfSampleValue (int windowStart, float newest) const noexcept;
    void writeShort (float v) noexcept;
    void track (float v, float& peak) noexcept;

    template <int phases>
    void fullPath (float value, float& peak) noexcept;

    /** Tracks v2, v3, ... (count values) after v0, v1; leaves prev1/prev2 alone. */
    void trackPoints (float v0, float v1, float v2, float v3, float v4, float v5, int count, float& peak) noexcept;
    int historyLength() const noexcept      { return taps + rebuildSpan; }

    bool halfBandOn = true;
    int ratio = 4;
    int taps = 64;
    int ringIndex = 0;
    int shortIndex = 0;
    std::array<float, halfBandTaps> halfBandCoefs {};
    std::array<float, maxPhases * shortLength> phaseCoefs {};
    std::array<float, 2 * maxTaps> longRing {};
    std::array<float, 2 * shortLength> shortRing {};
    float prev1 = 0.0f, prev2 = 0.0f;
    float threshold = 0.0f;
    int quietCount = 0;
};
