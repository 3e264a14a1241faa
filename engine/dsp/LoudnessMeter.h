#pragma once

#include <array>

/** Short-term loudness (3 s window, updated every 100 ms) of a stereo signal.

    K-weighting (shelf then high-pass) per channel, mean square per 100 ms block,
    and the mean over the last 30 blocks (fewer while the ring fills). Ungated.
    Nothing here allocates.
*/
class LoudnessMeter
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Adds one sample frame. A mono signal is entered on both channels. */
    void add (double left, double right) noexcept;

    /** LUFS over the last 3 s; -100 until something was measured. */
    double getShortTermLufs() const noexcept { return shortTermLufs; }

    int getBlockLength() const noexcept { return blockLength; }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct ChannelState
    {
        double s1[2] {}, s2[2] {}; // one pair per section
    };

    static constexpr int ringSize = 30;

    double filter (ChannelState& state, double x) const noexcept;

    double shortTermLufs = -100.0;
    Biquad shelf, highPass;
    std::array<ChannelState, 2> channels {};
    double blockSum = 0.0;
    int blockLength = 4800;
    int blockCount = 0;
    std::array<double, ringSize> blockRing {};
    int ringIndex = 0;
    int ringFill = 0;
};
