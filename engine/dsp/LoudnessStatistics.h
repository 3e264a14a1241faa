#pragma once

#include <cstdint>
#include <vector>

/** What a programme's loudness adds up to since the last reset: integrated
    loudness gated as ITU-R BS.1770-4 gates it, loudness range (EBU Tech 3342)
    and the highest momentary and short-term readings.

    Fed one reading per 100 ms: the momentary loudness of the 400 ms gating block
    that just ended and, once 3 s lie behind it, the short-term loudness. Both go
    into histograms of 0.01 LU bins from -70 to +10 LUFS, each bin also summing the
    exact energies that fell in it, so the integrated figure is exact but for
    blocks within a hundredth of a LU of the relative gate, and the range's
    percentiles are read to the bin. prepare() allocates; nothing else does.
*/
class LoudnessStatistics
{
public:
    void prepare();
    void reset() noexcept;

    /** One gating block (400 ms, a new one every 100 ms), in LUFS. */
    void addMomentary (double lufs) noexcept;

    /** One short-term reading (3 s), in LUFS. */
    void addShortTerm (double lufs) noexcept;

    /** Gated integrated loudness; -100 while no block is above -70 LUFS. */
    double getIntegratedLufs() const noexcept;

    /** Loudness range in LU: 95th minus 10th percentile of the short-term
        readings above -70 LUFS and within 20 LU of their power mean; 0 without. */
    double getLoudnessRangeLu() const noexcept;

    double getMomentaryMaxLufs() const noexcept { return momentaryMax; }
    double getShortTermMaxLufs() const noexcept { return shortTermMax; }

    static constexpr double floorLufs = -70.0;
    static constexpr double topLufs = 10.0;
    static constexpr double binWidth = 0.01;
    static constexpr int binCount = 8000;

private:
    struct Histogram
    {
        std::vector<std::uint32_t> counts;
        std::vector<double> energies;
        double energy = 0.0; // of every entry above the floor
        std::uint64_t count = 0;

        void prepare();
        void clear() noexcept;
        void add (double lufs) noexcept;
        /** The relative gate: the power mean of all entries, less `below` LU. */
        double gateBelowMean (double below) const noexcept;
    };

    static int binOf (double lufs) noexcept;
    static int firstBinAbove (double gate) noexcept;

    Histogram blocks, shortTerms;
    double momentaryMax = -100.0, shortTermMax = -100.0;
};
