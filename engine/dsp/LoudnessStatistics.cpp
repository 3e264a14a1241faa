/*
 * Collects loudness readings into two histograms and derives gated figures from them on request.
 * Momentary readings feed the integrated loudness and short-term ones the range. Each query places
 * its gate relative to the power mean of all entries, then walks the bins from there up, so its
 * cost doesn't grow with the programme's length. Until prepare() has sized the histograms,
 * readings move only the maxima.
 */
#include "engine/dsp/LoudnessStatistics.h"

#include "engine/dsp/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    double lufsToEnergy (double lufs) noexcept
    {
        return std::pow (10.0, (lufs + 0.691) / 10.0);
    }
}

void LoudnessStatistics::Histogram::prepare()
{
    counts.assign ((size_t) binCount, 0);
    energies.assign ((size_t) binCount, 0.0);
    clear();
}

void LoudnessStatistics::Histogram::clear() noexcept
{
    std::fill (counts.begin(), counts.end(), 0u);
    std::fill (energies.begin(), energies.end(), 0.0);
    energy = 0.0;
    count = 0;
}

void LoudnessStatistics::Histogram::add (double lufs) noexcept
{
    // The negated comparison turns away NaN as well as readings at or below the floor, -70 itself
    // included.
    if (! (lufs > floorLufs) || counts.empty())
        return;

    const auto bin = (size_t) binOf (lufs);
    const double e = lufsToEnergy (lufs);
    ++counts[bin];
    energies[bin] += e;
    energy += e;
    ++count;
}

double LoudnessStatistics::Histogram::gateBelowMean (double below) const noexcept
{
    // Divides by count, so callers return early when the histogram has no entries.
    return LoudnessMeter::energyToLufs (energy / (double) count) - below;
}

int LoudnessStatistics::binOf (double lufs) noexcept
{
    // The clamp puts a reading of +12 into bin 7999, though add() still sums its exact energy, and
    // a gate below the floor into bin 0.
    return std::clamp ((int) std::floor ((lufs - floorLufs) / binWidth), 0, binCount - 1);
}

int LoudnessStatistics::firstBinAbove (double gate) noexcept
{
    // The gate's own bin counts when its middle lies above the gate.
    const int bin = binOf (gate);
    // A gate of -30.008 falls in bin 3999, whose middle is -30.005, so that bin counts; a gate of
    // -30.002 starts at bin 4000. The result can equal binCount, which leaves the callers' loops
    // empty.
    return floorLufs + (bin + 0.5) * binWidth > gate ? bin : bin + 1;
}

void LoudnessStatistics::prepare()
{
    blocks.prepare();
    shortTerms.prepare();
    reset();
}

void LoudnessStatistics::reset() noexcept
{
    blocks.clear();
    shortTerms.clear();
    momentaryMax = shortTermMax = -100.0;
}

void LoudnessStatistics::addMomentary (double lufs) noexcept
{
    // The maximum is taken before the floor applies, so it also follows readings below -70.
    momentaryMax = std::max (momentaryMax, lufs);
    blocks.add (lufs);
}

void LoudnessStatistics::addShortTerm (double lufs) noexcept
{
    shortTermMax = std::max (shortTermMax, lufs);
    shortTerms.add (lufs);
}

double LoudnessStatistics::getIntegratedLufs() const noexcept
{
    if (blocks.count == 0)
        return -100.0;

    double energy = 0.0;
    std::uint64_t count = 0;

    // The absolute gate was applied on entry, leaving only the relative one: entries with a power
    // mean of -20 are summed from about -30 up.
    for (int bin = firstBinAbove (blocks.gateBelowMean (10.0)); bin < binCount; ++bin)
    {
        energy += blocks.energies[(size_t) bin];
        count += blocks.counts[(size_t) bin];
    }

    return count > 0 ? LoudnessMeter::energyToLufs (energy / (double) count) : -100.0;
}

double LoudnessStatistics::getLoudnessRangeLu() const noexcept
{
    if (shortTerms.count == 0)
        return 0.0;

    const int first = firstBinAbove (shortTerms.gateBelowMean (20.0));
    std::uint64_t kept = 0;

    for (int bin = first; bin < binCount; ++bin)
        kept += shortTerms.counts[(size_t) bin];

    if (kept == 0)
        return 0.0;

    // The readings in order, as a sorted list would hold them: the entry at
    // (kept - 1) x p, rounded, for each percentile.
    const auto entryAt = [&] (double p)
    {
        // Counted from zero: with 101 readings kept, 0.95 picks entry 95 and 0.10 entry 10.
        const auto wanted = (std::uint64_t) ((double) (kept - 1) * p + 0.5);
        std::uint64_t seen = 0;

        for (int bin = first; bin < binCount; ++bin)
        {
            seen += shortTerms.counts[(size_t) bin];

            // Strictly greater because wanted starts at zero: entry 0 lies in the first bin that
            // brings seen to 1 or more.
            if (seen > wanted)
                return floorLufs + (bin + 0.5) * binWidth;
        }

        return topLufs;
    };

    return entryAt (0.95) - entryAt (0.10);
}
