/*
 * Weights each channel through two filter sections, sums the squares of both channels and turns
 * them into loudness readings block by block. add() drives everything: it closes a block after
 * blockLength frames, stores its mean in the ring and refreshes both readings, which stand still
 * in between. The coefficients and the block length depend on the sample rate, so a new rate needs
 * prepare(), which also clears all measurement state.
 */
#include "engine/dsp/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

double LoudnessMeter::energyToLufs (double meanSquare) noexcept
{
    // The threshold keeps log10 away from zero, so digital silence reads -100 instead of minus
    // infinity.
    return meanSquare > 1.0e-12 ? 10.0 * std::log10 (meanSquare) - 0.691 : -100.0;
}

void LoudnessMeter::prepare (double sampleRate)
{
    // Pre-filter: a high shelf of about +4 dB above 1.7 kHz.
    {
        const double k = std::tan (5284.078578647628 / sampleRate);
        const double vh = std::pow (10.0, 0.19999219269866736);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }

    // High-pass at 38 Hz.
    {
        const double k = std::tan (119.8061151453059 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }

    // At 44100 Hz a block is 4410 frames; the lower limit of 1 keeps the division in add() valid.
    blockLength = std::max (1, (int) std::lround (sampleRate * 0.1));
    reset();
}

void LoudnessMeter::reset()
{
    channels = {};
    blockRing = {};
    blockSum = 0.0;
    blockCount = 0;
    ringIndex = 0;
    ringFill = 0;
    shortTermLufs = -100.0;
    momentaryLufs = -100.0;
}

double LoudnessMeter::filter (ChannelState& st, double x) const noexcept
{
    // Transposed direct form II, shelf then high-pass.
    const Biquad* stages[2] = { &shelf, &highPass };

    for (int s = 0; s < 2; ++s)
    {
        const auto& f = *stages[s];
        const double y = f.b0 * x + st.s1[s];
        // s1 takes the old s2, so it has to be updated before s2 is overwritten.
        st.s1[s] = f.b1 * x - f.a1 * y + st.s2[s];
        st.s2[s] = f.b2 * x - f.a2 * y;
        x = y;
    }

    return x;
}

bool LoudnessMeter::add (double left, double right) noexcept
{
    const double yl = filter (channels[0], left);
    const double yr = filter (channels[1], right);
    blockSum += yl * yl + yr * yr;

    if (++blockCount < blockLength)
        return false;

    blockRing[(size_t) ringIndex] = blockSum / blockLength;
    ringIndex = (ringIndex + 1) % ringSize;
    ringFill = std::min (ringFill + 1, ringSize);
    blockSum = 0.0;
    blockCount = 0;

    // ringFill is at least 1 by now, so neither mean divides by zero. After 10 blocks the
    // short-term mean covers 10 and the momentary one 4.
    shortTermLufs = energyToLufs (meanOfLastBlocks (ringFill));
    momentaryLufs = energyToLufs (meanOfLastBlocks (std::min (ringFill, momentaryBlocks)));
    return true;
}

double LoudnessMeter::meanOfLastBlocks (int count) const noexcept
{
    double sum = 0.0;

    // ringIndex is the next slot to write, so i = 1 is the newest block. Adding ringSize keeps the
    // index from going negative: ringIndex 2 with i = 4 reads slot 28.
    for (int i = 1; i <= count; ++i)
        sum += blockRing[(size_t) ((ringIndex - i + ringSize) % ringSize)];

    return sum / count;
}
