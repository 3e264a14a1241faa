#include "engine/dsp/PreparedPeaks.h"

#include "engine/dsp/BlockClones.h"
#include "engine/dsp/DetectorLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

void PreparedPeaks::prepare (const float* history, const float* x, int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept
{
    // The input as one line: the history (oldest first), then the block.
    auto* input = preparedInput.data();
    std::copy_n (history, historyLength, input);
    std::copy_n (x, n, input + historyLength);

    prepareStream (input + historyLength - taps + 1 - rebuildSpan, n, filters, kernels);
    preparePoints (n, filters, kernels);
    prepareRunPeaks (n, kernels);
    prepareStandardPeaks (input + historyLength - taps + 1, n, filters, kernels);
}

PELK_BLOCK_CLONES void PreparedPeaks::halfSampleValues (const float* firstWindow, float* out, int n, const TruePeakFilters& filters,
                                                        const VectorKernels& kernels) const noexcept
{
    using namespace detectorlanes;
    const auto* splat = filters.splats.data() + TruePeakFilters::splatHalfBand;
    int i = 0;

    for (; i + 4 * width <= n; i += 4 * width)
        halfSampleSums<taps, 4> (firstWindow + i, splat, out + i);

    for (; i + width <= n; i += width)
        halfSampleSums<taps, 1> (firstWindow + i, splat, out + i);

    for (; i < n; ++i)
        out[i] = filters.halfSampleValue (kernels, firstWindow + i, firstWindow[i + taps - 1]);
}

void PreparedPeaks::prepareStream (const float* firstWindow, int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept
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
    halfSampleValues (firstWindow + first, halves + first, count - first, filters, kernels);

    for (int j = first; j < count; ++j)
    {
        stream[2 * j] = firstWindow[j + taps / 2 - 1];
        stream[2 * j + 1] = halves[j];
    }

    preparedCount = n;
    writtenSincePrepared = 0;
}

PELK_BLOCK_CLONES void PreparedPeaks::preparePoints (int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept
{
    // For each value from the one before the block on, with the 15 before it as the
    // short ring would hold them: c (the value 8 steps back) and its phases' points.
    // Row r belongs to value r - 1; its history starts at stream + r.
    using namespace detectorlanes;
    const auto* history = preparedStream.data() + valuesBefore - shortLength;
    const auto* splat = filters.splats.data() + TruePeakFilters::splatPhases;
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
        filters.phasePoints (kernels, history + r, history[r + shortLength - 1], t);
        preparedCentres[(size_t) r] = history[r + 7];

        for (int p = 0; p < phases; ++p)
            preparedPhasePoints[(size_t) p][(size_t) r] = t[p];
    }
}

PELK_BLOCK_CLONES void PreparedPeaks::prepareRunPeaks (int n, const VectorKernels& kernels) noexcept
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
        preparedRunPeaks[(size_t) v] = std::max (0.0f, kernels.peakTriples (t1[v - 1], t2[v - 1], c[v], t0[v], t1[v], t2[v]));
}

PELK_BLOCK_CLONES void PreparedPeaks::prepareStandardPeaks (const float* firstWindow, int n, const TruePeakFilters& filters,
                                                            const VectorKernels& kernels) noexcept
{
    using namespace detectorlanes;
    int i = 0;

    // Largest magnitude of the standard meter's points for the samples i .. i + width - 1.
    const auto storePeaks = [&] (auto factorConstant)
    {
        constexpr int factor = decltype (factorConstant)::value;
        constexpr int half = TruePeakFilters::standardSpan / (2 * factor);
        const auto* x = firstWindow + i + TruePeakFilters::standardStart (factor);
        Lanes largest {};

        for (int p = 1; p < factor; ++p)
        {
            Lanes sums[1];
            windowSums<2 * half, 1> (x, filters.splats.data() + TruePeakFilters::splatStandard + width * (p - 1) * 2 * half, sums);
            largest = larger (largest, magnitude (sums[0]));
        }

        store (preparedStandard.data() + i, largest);
    };

    const auto factor = filters.standardFactor;

    if (factor > 1)
        for (; i + width <= n; i += width)
            factor == 4 ? storePeaks (std::integral_constant<int, 4>())
                        : storePeaks (std::integral_constant<int, 2>());

    for (; i < n; ++i)
        preparedStandard[(size_t) i] = filters.standardPeak (kernels, firstWindow + i);
}

void PreparedPeaks::measure (int i, PeakTracker& tracker, float threshold, const VectorKernels& kernels, float& peak) const noexcept
{
    // The sample's two values in order (each changes the state the next one starts
    // from); the standard meter's points count when either was interpolated.
    const auto centreFull = measureValue (2 * i, tracker, threshold, kernels, peak);
    const auto halfFull = measureValue (2 * i + 1, tracker, threshold, kernels, peak);

    if (centreFull || halfFull)
        peak = std::max (peak, preparedStandard[(size_t) i]);
}

PELK_BLOCK_CLONES void PreparedPeaks::measureRun (int n, PeakTracker& tracker, float threshold, const VectorKernels& kernels,
                                                  float* peaks) const noexcept
{
    // The tracker in registers for the whole run.
    auto local = tracker;

    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        measure (i, local, threshold, kernels, peak);
        peaks[i] = peak;
    }

    tracker = local;
}

bool PreparedPeaks::measureValue (int v, PeakTracker& tracker, float threshold, const VectorKernels& kernels, float& peak) const noexcept
{
    const auto value = streamValue (v);

    if (tracker.takeQuietlyCounting (value, threshold, peak))
        return false;

    // Row v + 1 holds value v's points.
    const auto row = (size_t) (v + 1);
    const auto t0 = preparedPhasePoints[0][row], t1 = preparedPhasePoints[1][row], t2 = preparedPhasePoints[2][row];

    // After a value that took this path too, the tracker's history is that value's
    // last two points, which the prepared peak already took into account.
    if (tracker.followsPoints())
        tracker.takePointsAfterPoints (preparedRunPeaks[(size_t) v], t1, t2, peak);
    else
        tracker.takePoints (preparedCentres[row], t0, t1, t2, kernels, peak);

    return true;
}
