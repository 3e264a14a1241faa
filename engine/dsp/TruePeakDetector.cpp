#include "engine/dsp/TruePeakDetector.h"

#include "engine/dsp/BlockClones.h"
#include "engine/dsp/DetectorLanes.h"
#include "engine/dsp/KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int quietCountCap = 1 << 30;

    double sinc (double t)
    {
        return t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
    }
}

TruePeakDetector::TruePeakDetector()
{
    prepare (48000.0);
}

void TruePeakDetector::prepare (double sampleRate)
{
    static_assert (splatWidth == detectorlanes::width, "one coefficient per lane");

    taps = halfBandTaps;

    // Kaiser-windowed sinc (beta 10) centred between taps 63 and 64: the value half a
    // sample after the window's centre sample. Its stopband lies 100 dB down, and it
    // stays flat to about 0.47 of the rate, where a shorter filter reads the top of the
    // band low.
    {
        constexpr double beta = 10.0;
        std::array<double, halfBandTaps> h {};
        double sum = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            const auto t = i - taps / 2 + 0.5;
            const auto r = t / (taps / 2);
            h[(size_t) i] = kaiser::window (r, beta) * sinc (t);
            sum += h[(size_t) i];
        }

        double magnitudes = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            halfBandCoefs[(size_t) i] = (float) (h[(size_t) i] / sum);
            magnitudes += std::abs (h[(size_t) i] / sum);
        }

        interpolationBound = (float) magnitudes;
    }

    // One fractional-delay row per phase, stored reversed so that a forward dot product
    // with the history (oldest first) gives the value p / 4 of a step after the point
    // 8 steps back.
    for (int p = 1; p <= phases; ++p)
    {
        std::array<double, shortLength> g {};
        double sum = 0.0;

        for (int j = 0; j < shortLength; ++j)
        {
            const auto a = (j - 8 + p / 4.0) * pi;
            g[(size_t) j] = (0.5 + 0.5 * std::cos (a / 9.0)) * std::sin (a) / a;
            sum += g[(size_t) j];
        }

        auto* row = phaseCoefs.data() + (p - 1) * shortLength;

        for (int j = 0; j < shortLength; ++j)
            row[shortLength - 1 - j] = (float) (g[(size_t) j] / sum);
    }

    // The standard meter's interpolation: a sinc cut off at half the input rate, under a
    // Hann window 48 taps long at the raised rate, not normalised. Row p - 1 gives the
    // point p / factor of a sample after x[m] from x[m - half + 1 .. m + half].
    standardFactor = sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
    standardCoefs.fill (0.0f);

    if (standardFactor > 1)
    {
        const auto half = standardSpan / (2 * standardFactor);

        for (int p = 1; p < standardFactor; ++p)
        {
            auto* row = standardCoefs.data() + (p - 1) * 2 * half;

            for (int j = 0; j < 2 * half; ++j)
            {
                const auto tau = (double) p / standardFactor - (j - (half - 1));
                const auto window = 0.5 + 0.5 * std::cos (pi * tau * standardFactor / (standardSpan / 2));
                row[j] = (float) (sinc (tau) * window);
            }
        }
    }

    // Each coefficient once per lane, for the block form's vector loads.
    const auto splat = [this] (const auto& coefs, int offset)
    {
        constexpr auto lanes = (size_t) detectorlanes::width;

        for (size_t j = 0; j < coefs.size(); ++j)
            std::fill_n (splats.data() + offset + lanes * j, lanes, coefs[j]);
    };

    splat (halfBandCoefs, splatHalfBand);
    splat (phaseCoefs, splatPhases);
    splat (standardCoefs, splatStandard);

    reset();
}

void TruePeakDetector::reset()
{
    longRing.fill (0.0f);
    shortRing.fill (0.0f);
    ringIndex = 0;
    shortIndex = 0;
    prev1 = prev2 = 0.0f;
    followsPoints = false;
    quietCount = 0;
    preparedCount = writtenSincePrepared = 0;
}

//==============================================================================
void TruePeakDetector::writeLong (float x) noexcept
{
    ++writtenSincePrepared;
    const auto length = historyLength();
    longRing[(size_t) ringIndex] = x;
    longRing[(size_t) (ringIndex + length)] = x;
    ringIndex = ringIndex + 1 < length ? ringIndex + 1 : 0;
}

void TruePeakDetector::writeLongRun (const float* x, int n) noexcept
{
    // writeLong() for each, as copies up to the ring's end.
    const auto length = historyLength();
    writtenSincePrepared += n;

    for (int i = 0; i < n;)
    {
        const auto run = std::min (n - i, length - ringIndex);
        std::copy_n (x + i, run, longRing.data() + ringIndex);
        std::copy_n (x + i, run, longRing.data() + ringIndex + length);
        i += run;
        ringIndex = ringIndex + run < length ? ringIndex + run : 0;
    }
}

float TruePeakDetector::halfSampleValue (const float* w, float newest) const noexcept
{
    // Partial sums: a single running sum would make this a chain of 128 dependent
    // additions, and without fast-math the compiler may not reorder them itself.
    const auto* h = halfBandCoefs.data();

   #if defined(__SSE2__)
    __m128 acc[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };

    for (int k = 0; k < halfBandTaps - 16; k += 16)
        for (int j = 0; j < 4; ++j)
            acc[j] = _mm_add_ps (acc[j], _mm_mul_ps (_mm_loadu_ps (h + k + 4 * j), _mm_loadu_ps (w + k + 4 * j)));

    // The newest sample was stored a moment ago: a vector load over it would wait
    // for the store, so the last four are gathered one by one.
    constexpr int k = halfBandTaps - 16;

    for (int j = 0; j < 3; ++j)
        acc[j] = _mm_add_ps (acc[j], _mm_mul_ps (_mm_loadu_ps (h + k + 4 * j), _mm_loadu_ps (w + k + 4 * j)));

    acc[3] = _mm_add_ps (acc[3], _mm_mul_ps (_mm_loadu_ps (h + k + 12), _mm_setr_ps (w[k + 12], w[k + 13], w[k + 14], newest))); // newest is w[k + 15]

    float s[4];
    _mm_storeu_ps (s, _mm_add_ps (_mm_add_ps (acc[0], acc[1]), _mm_add_ps (acc[2], acc[3])));
    return (s[0] + s[1]) + (s[2] + s[3]);
   #else
    (void) newest;
    float s[8] = {};

    for (int k = 0; k < halfBandTaps; k += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += h[k + j] * w[k + j];

    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
   #endif
}

template <int factor>
float TruePeakDetector::standardPeakOf (const float* w) const noexcept
{
    // The polyphase stage's newest points start from the sample taps / 2 + 4 steps old,
    // at index taps - 1 - (taps / 2 + 4) of the window; the filter reaches half - 1
    // samples before it and half after it.
    constexpr int half = standardSpan / (2 * factor);
    const auto* x = w + (taps - 1 - (taps / 2 + 4)) - (half - 1);
    float largest = 0.0f;

    for (int p = 1; p < factor; ++p)
    {
        const auto* row = standardCoefs.data() + (p - 1) * 2 * half;

       #if defined(__SSE2__)
        auto acc = _mm_setzero_ps();

        for (int j = 0; j < 2 * half; j += 4)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (row + j), _mm_loadu_ps (x + j)));

        float s[4];
        _mm_storeu_ps (s, acc);
       #else
        float s[4] = {};

        for (int j = 0; j < 2 * half; j += 4)
            for (int i = 0; i < 4; ++i)
                s[i] += row[j + i] * x[j + i];
       #endif

        largest = std::max (largest, std::abs ((s[0] + s[2]) + (s[1] + s[3])));
    }

    return largest;
}

float TruePeakDetector::standardPeak (const float* w) const noexcept
{
    switch (standardFactor)
    {
        case 4:  return standardPeakOf<4> (w);
        case 2:  return standardPeakOf<2> (w);
        default: return 0.0f;
    }
}

void TruePeakDetector::writeShort (float v) noexcept
{
    shortRing[(size_t) shortIndex] = v;
    shortRing[(size_t) (shortIndex + shortLength)] = v;
    shortIndex = (shortIndex + 1) & (shortLength - 1);
}

void TruePeakDetector::track (float v, float& peak) noexcept
{
    trackTriple (prev2, prev1, v, peak);
    prev2 = prev1;
    prev1 = v;
}

void TruePeakDetector::trackTriple (float first, float middle, float last, float& peak) noexcept
{
    // Vertex of the parabola through the three points when the middle one is the
    // largest in magnitude. Written without branches: on noise the condition is a coin
    // toss, and this runs several times per sample and channel. Every value is computed
    // as before; a division by a zero curvature is computed but never chosen.
    const auto a1 = std::abs (middle);
    const bool middleIsLargest = a1 >= std::abs (first) && a1 >= std::abs (last);
    const auto e = first - 2.0f * middle + last;
    const auto d = last - first;
    const auto vertex = std::abs (middle - d * d / (8.0f * e));
    const auto candidate = (middleIsLargest && e != 0.0f) ? vertex : 0.0f;

    peak = std::max (peak, candidate);
    peak = std::max (peak, std::abs (last));
}

//==============================================================================
void TruePeakDetector::measure (float x, float& peak)
{
    writeLong (x);

    // After the write, ringIndex + length - taps is the oldest sample of the newest window.
    const auto* w = longRing.data() + ringIndex + historyLength() - taps;
    const auto centre = w[taps / 2 - 1];
    const auto half = halfSampleValue (w, x);

    const auto centreFull = feed (centre, peak);
    const auto halfFull = feed (half, peak);

    // The standard meter's points lie between the same two samples as the polyphase
    // stage's points just tracked, and are skipped whenever those were.
    if (centreFull || halfFull)
        peak = std::max (peak, standardPeak (w));
}

bool TruePeakDetector::feed (float value, float& peak)
{
    if (feedQuietly (value, peak))
        return false;

    writeShort (value);
    fullPath (value, peak);
    return true;
}

bool TruePeakDetector::feedQuietly (float value, float& peak) noexcept
{
    if (std::abs (value) >= threshold)
    {
        quietCount = 0;
        return false;
    }

    quietCount = std::min (quietCount + 1, quietCountCap);

    if (quietCount < 16)
        return false;

    writeShort (value);
    peak = std::max (peak, std::abs (value));
    prev2 = prev1;
    prev1 = value;
    followsPoints = false;
    return true;
}

void TruePeakDetector::fullPath (float value, float& peak) noexcept
{
    // The oldest of the 16 stored values is at shortIndex; c is the one written 8 steps ago.
    const auto* history = shortRing.data() + shortIndex;
    float t[phases];
    phasePoints (history, value, t);
    trackPhasePoints (history[7], t, peak);
    followsPoints = true;
}

void TruePeakDetector::phasePoints (const float* history, float value, float* t) const noexcept
{
    // All phases first (independent sums, four partial sums each); the tracker then
    // takes them in time order.
   #if defined(__SSE2__)
    const auto newest = _mm_setr_ps (history[12], history[13], history[14], value); // value is history[15]
   #else
    (void) value;
   #endif

    for (int p = 0; p < phases; ++p)
    {
        const auto* row = phaseCoefs.data() + (size_t) (p * shortLength);

       #if defined(__SSE2__)
        auto acc = _mm_setzero_ps();

        for (int k = 0; k < shortLength - 4; k += 4)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (history + k), _mm_loadu_ps (row + k)));

        // The newest value was stored a moment ago (see halfSampleValue).
        acc = _mm_add_ps (acc, _mm_mul_ps (newest, _mm_loadu_ps (row + shortLength - 4)));

        float s[4];
        _mm_storeu_ps (s, acc);
       #else
        float s[4] = {};

        for (int k = 0; k < shortLength; k += 4)
            for (int j = 0; j < 4; ++j)
                s[j] += history[k + j] * row[k + j];
       #endif

        t[p] = (s[0] + s[2]) + (s[1] + s[3]);
    }
}

void TruePeakDetector::trackPhasePoints (float c, const float* t, float& peak) noexcept
{
    // The tracker sees c, then each fractional point: with the two values it saw last,
    // that makes phases + 1 overlapping triples, which are independent of each other.
    trackPoints (prev2, prev1, c, t[0], t[1], t[2], phases + 1, peak);
    prev2 = t[1];
    prev1 = t[2];
}

//==============================================================================
PELK_BLOCK_CLONES void TruePeakDetector::halfSampleValues (const float* firstWindow, float* out, int n) const noexcept
{
    using namespace detectorlanes;
    const auto* splat = splats.data() + splatHalfBand;
    int i = 0;

    for (; i + 4 * width <= n; i += 4 * width)
        halfSampleSums<halfBandTaps, 4> (firstWindow + i, splat, out + i);

    for (; i + width <= n; i += width)
        halfSampleSums<halfBandTaps, 1> (firstWindow + i, splat, out + i);

    for (; i < n; ++i)
        out[i] = halfSampleValue (firstWindow + i, firstWindow[i + taps - 1]);
}

void TruePeakDetector::prepareBlock (const float* x, int n) noexcept
{
    // The input as one line: the ring's history (oldest first), then the block.
    const auto length = historyLength();
    auto* input = preparedInput.data();
    std::copy_n (longRing.data() + ringIndex, length, input);
    std::copy_n (x, n, input + length);

    prepareStream (input + length - taps + 1 - rebuildSpan, n);
    preparePoints (n);
    prepareRunPeaks (n);
    prepareStandardPeaks (input + length - taps + 1, n);
}

void TruePeakDetector::prepareStream (const float* firstWindow, int n) noexcept
{
    // The stream's values, from rebuildSpan inputs before the block on: the window of
    // value pair j (input j - rebuildSpan) starts at firstWindow + j. When the input
    // has moved on by exactly the last prepared block, the pairs before this block
    // are that block's last ones, worked out already.
    const auto count = n + rebuildSpan;
    auto* stream = preparedStream.data();
    int first = 0;

    if (preparedCount >= rebuildSpan && writtenSincePrepared == preparedCount)
    {
        std::copy_n (stream + 2 * preparedCount, 2 * rebuildSpan, stream);
        first = rebuildSpan;
    }

    auto* halves = preparedHalves.data();
    halfSampleValues (firstWindow + first, halves + first, count - first);

    for (int j = first; j < count; ++j)
    {
        stream[2 * j] = firstWindow[j + taps / 2 - 1];
        stream[2 * j + 1] = halves[j];
    }

    preparedCount = n;
    writtenSincePrepared = 0;
}

PELK_BLOCK_CLONES void TruePeakDetector::preparePoints (int n) noexcept
{
    // For each value from the one before the block on, with the 15 before it as the
    // short ring would hold them: c (the value 8 steps back) and its phases' points.
    // Row r belongs to value r - 1; its history starts at stream + r.
    using namespace detectorlanes;
    const auto* history = preparedStream.data() + valuesBefore - shortLength;
    const auto* splat = splats.data() + splatPhases;
    const auto rows = 2 * n + 1;
    int r = 0;

    for (; r + 2 * width <= rows; r += 2 * width)
    {
        Lanes t[phases][2];

        for (int p = 0; p < phases; ++p)
            windowSums<shortLength, 2> (history + r, splat + width * p * shortLength, t[p]);

        for (int g = 0; g < 2; ++g)
        {
            const auto row = r + width * g;
            store (preparedCentres.data() + row, load (history + row + 7));

            for (int p = 0; p < phases; ++p)
                store (preparedPhasePoints[(size_t) p].data() + row, t[p][g]);
        }
    }

    for (; r < rows; ++r)
    {
        float t[phases];
        phasePoints (history + r, history[r + shortLength - 1], t);
        preparedCentres[(size_t) r] = history[r + 7];

        for (int p = 0; p < phases; ++p)
            preparedPhasePoints[(size_t) p][(size_t) r] = t[p];
    }
}

PELK_BLOCK_CLONES void TruePeakDetector::prepareRunPeaks (int n) noexcept
{
    // What the tracker finds in each value's points when the value before it took the
    // interpolating path too: its triples start from that value's last two points.
    using namespace detectorlanes;
    const auto* c = preparedCentres.data() + 1;
    const auto* t0 = preparedPhasePoints[0].data() + 1;
    const auto* t1 = preparedPhasePoints[1].data() + 1;
    const auto* t2 = preparedPhasePoints[2].data() + 1;
    int v = 0;

    for (; v + width <= 2 * n; v += width)
    {
        const auto before1 = load (t1 + v - 1), before2 = load (t2 + v - 1);
        const auto centre = load (c + v), first = load (t0 + v), second = load (t1 + v), third = load (t2 + v);
        const auto peak = larger (larger (trackerCandidate (before1, before2, centre), trackerCandidate (before2, centre, first)),
                                  larger (trackerCandidate (centre, first, second), trackerCandidate (first, second, third)));
        store (preparedRunPeaks.data() + v, peak);
    }

    for (; v < 2 * n; ++v)
    {
        float peak = 0.0f;
        trackPoints (t1[v - 1], t2[v - 1], c[v], t0[v], t1[v], t2[v], phases + 1, peak);
        preparedRunPeaks[(size_t) v] = peak;
    }
}

PELK_BLOCK_CLONES void TruePeakDetector::prepareStandardPeaks (const float* firstWindow, int n) noexcept
{
    using namespace detectorlanes;
    int i = 0;

    // Largest magnitude of the standard meter's points for the samples i .. i + width - 1.
    const auto storePeaks = [&] (auto factorConstant)
    {
        constexpr int factor = decltype (factorConstant)::value;
        constexpr int half = standardSpan / (2 * factor);
        const auto* x = firstWindow + i + (taps - 1 - (taps / 2 + 4)) - (half - 1);
        Lanes largest {};

        for (int p = 1; p < factor; ++p)
        {
            Lanes sums[1];
            windowSums<2 * half, 1> (x, splats.data() + splatStandard + width * (p - 1) * 2 * half, sums);
            largest = larger (largest, magnitude (sums[0]));
        }

        store (preparedStandard.data() + i, largest);
    };

    if (standardFactor > 1)
        for (; i + width <= n; i += width)
            standardFactor == 4 ? storePeaks (std::integral_constant<int, 4>())
                                : storePeaks (std::integral_constant<int, 2>());

    for (; i < n; ++i)
        preparedStandard[(size_t) i] = standardPeak (firstWindow + i);
}

void TruePeakDetector::measurePrepared (int i, float x, float& peak) noexcept
{
    writeLong (x);

    TrackerState state { prev1, prev2, quietCount, followsPoints };
    feedPreparedSample (i, state, peak);

    for (int v = 2 * i; v < 2 * i + 2; ++v)
        writeShort (preparedStream[(size_t) (valuesBefore + v)]);

    storeTrackerState (state);
}

PELK_BLOCK_CLONES void TruePeakDetector::measurePreparedRun (const float* x, int n, float* peaks) noexcept
{
    writeLongRun (x, n);

    // The tracker's state in registers for the whole run.
    TrackerState state { prev1, prev2, quietCount, followsPoints };

    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        feedPreparedSample (i, state, peak);
        peaks[i] = peak;
    }

    storeTrackerState (state);

    // Every value passes through the short ring; only the last 16 stay in it.
    const auto values = 2 * n;
    const auto kept = std::min (values, shortLength);
    shortIndex = (shortIndex + values - kept) & (shortLength - 1);

    for (int v = values - kept; v < values; ++v)
        writeShort (preparedStream[(size_t) (valuesBefore + v)]);
}

void TruePeakDetector::feedPreparedSample (int i, TrackerState& state, float& peak) const noexcept
{
    // The sample's two values in order (each changes the state the next one starts
    // from); the standard meter's points count when either was interpolated.
    const auto centreFull = feedPrepared (2 * i, state, peak);
    const auto halfFull = feedPrepared (2 * i + 1, state, peak);

    if (centreFull || halfFull)
        peak = std::max (peak, preparedStandard[(size_t) i]);
}

bool TruePeakDetector::feedPrepared (int v, TrackerState& state, float& peak) const noexcept
{
    // feed() for value v of the prepared block, the short ring left to the caller.
    const auto value = preparedStream[(size_t) (valuesBefore + v)];

    // Without a branch: on loud material whether a value reaches the threshold is a
    // coin toss.
    const auto counted = std::min (state.quietCount + 1, quietCountCap);
    state.quietCount = std::abs (value) >= threshold ? 0 : counted;

    if (state.quietCount >= 16)
    {
        peak = std::max (peak, std::abs (value));
        state.prev2 = state.prev1;
        state.prev1 = value;
        state.followsPoints = false;
        return false;
    }

    // Row v + 1 holds value v's points.
    const auto row = (size_t) (v + 1);
    const auto t0 = preparedPhasePoints[0][row], t1 = preparedPhasePoints[1][row], t2 = preparedPhasePoints[2][row];

    // After a value that took this path too, the tracker's history is that value's
    // last two points, which the prepared peak already took into account.
    if (state.followsPoints)
        peak = std::max (peak, preparedRunPeaks[(size_t) v]);
    else
        trackPoints (state.prev2, state.prev1, preparedCentres[row], t0, t1, t2, phases + 1, peak);

    state.prev2 = t1;
    state.prev1 = t2;
    state.followsPoints = true;
    return true;
}

void TruePeakDetector::storeTrackerState (const TrackerState& state) noexcept
{
    prev1 = state.prev1;
    prev2 = state.prev2;
    quietCount = state.quietCount;
    followsPoints = state.followsPoints;
}

void TruePeakDetector::trackPoints (float v0, float v1, float v2, float v3, float v4, float v5, int count, float& peak) const noexcept
{
   #if defined(__SSE2__)
    // The same arithmetic as track(), four triples at a time; unused lanes can
    // contribute nothing. The lanes are built in registers: going through memory
    // would stall on the stores just made.
    const auto first = _mm_setr_ps (v0, v1, v2, v3);
    const auto middle = _mm_setr_ps (v1, v2, v3, v4);
    const auto last = _mm_setr_ps (v2, v3, v4, v5);
    const auto keep = _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (count)));

    const auto signBit = _mm_set1_ps (-0.0f);
    const auto absFirst = _mm_andnot_ps (signBit, first);
    const auto absMiddle = _mm_andnot_ps (signBit, middle);
    const auto absLast = _mm_andnot_ps (signBit, last);

    const auto middleIsLargest = _mm_and_ps (_mm_cmpge_ps (absMiddle, absFirst), _mm_cmpge_ps (absMiddle, absLast));
    const auto e = _mm_add_ps (_mm_sub_ps (first, _mm_mul_ps (_mm_set1_ps (2.0f), middle)), last);
    const auto d = _mm_sub_ps (last, first);
    const auto vertex = _mm_andnot_ps (signBit, _mm_sub_ps (middle, _mm_div_ps (_mm_mul_ps (d, d), _mm_mul_ps (_mm_set1_ps (8.0f), e))));
    const auto useVertex = _mm_and_ps (_mm_and_ps (middleIsLargest, _mm_cmpneq_ps (e, _mm_setzero_ps())), keep);

    auto m = _mm_max_ps (_mm_and_ps (useVertex, vertex), _mm_and_ps (keep, absLast));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    peak = std::max (peak, _mm_cvtss_f32 (m));
   #else
    const float v[] = { v0, v1, v2, v3, v4, v5 };

    for (int i = 0; i < count; ++i)
        trackTriple (v[i], v[i + 1], v[i + 2], peak);
   #endif
}

//==============================================================================
void TruePeakDetector::writeHistory (float x)
{
    writeLong (x);
}

void TruePeakDetector::rebuildHistory()
{
    prev1 = prev2 = 0.0f;
    followsPoints = false;

    // Replays what measure() would have written for the last 8 input samples, oldest first.
    const auto newestStart = ringIndex + historyLength() - taps;

    for (int n = rebuildSpan - 1; n >= 0; --n)
    {
        const auto* w = longRing.data() + newestStart - n;
        writeShort (w[taps / 2 - 1]);
        writeShort (halfSampleValue (w, w[taps - 1]));
    }
}
