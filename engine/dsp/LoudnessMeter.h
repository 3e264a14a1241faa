#pragma once

#include <array>

/** Momentary (400 ms) and short-term (3 s) loudness of a stereo signal,
    updated every 100 ms.

    K-weighting (shelf then high-pass) per channel, mean square per 100 ms block,
    and the mean over the last 4 or 30 blocks (fewer while the ring fills). Ungated.
    Nothing here allocates.
*/
class LoudnessMeter
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Adds one sample frame. A mono signal is entered on both channels.
        True when the frame completed a 100 ms block and the readings moved on. */
    bool add (double left, double right) noexcept;

    /** LUFS over the last 3 s; -100 until something was measured. */
    double getShortTermLufs() const noexcept { return shortTermLufs; }

    /** LUFS over the last 400 ms; -100 until something was measured. */
    double getMomentaryLufs() const noexcept { return momentaryLufs; }

    /** True once whole windows lie behind the readings: 400 ms and 3 s. */
    bool isMomentaryWindowFull() const noexcept { return ringFill >= momentaryBlocks; }
    bool isShortTermWindowFull() const noexcept { return ringFill >= ringSize; }

    /** 100 ms blocks in the short-term (3 s) window. */
    static constexpr int shortTermBlocks = 30;

    int getBlockLength() const noexcept { return blockLength; }

    /** The loudness of a K-weighted mean square summed over the channels:
        -0.691 + 10 log10, and -100 for silence (at or below 1e-12). */
    static double energyToLufs (double meanSquare) noexcept;

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct ChannelState
    {
        double s1[2] {}, s2[2] {}; // one pair per section
    };

    static constexpr int ringSize = shortTermBlocks;
    static constexpr int momentaryBlocks = 4;

    double filter (ChannelState& state, double x) const noexcept;
    double meanOfLastBlocks (int count) const noexcept;

    double shortTermLufs = -100.0;
    double momentaryLufs = -100.0;
    Biquad shelf, highPass;
    std::array<ChannelState, 2> channels {};
    double blockSum = 0.0;
    int blockLength = 4800;
    int blockCount = 0;
    std::array<double, ringSize> blockRing {};
    int ringIndex = 0;
    int ringFill = 0;
};
