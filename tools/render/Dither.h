#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** Reduces float samples to the 16- or 24-bit integers a file stores, as the last
    step before the writer: sample x becomes the integer nearest x * 2^(bits-1)
    (after the dither), held within the format's range, handed to the writer
    left-justified in 32 bits as it takes them.

    none:   plain rounding (what the writer would do by itself).
    tpdf:   triangular dither of 2 LSB peak to peak (two uniform values summed)
            added before rounding: the error becomes a steady noise floor that does
            not follow the signal.
    shaped: TPDF dither with the rounding error fed back through the 3-tap
            E-weighted filter of Lipshitz, Vanderkooy and Wannamaker (1.623, -0.982,
            0.109): the noise moves from the 1 to 6 kHz region, where the ear is most
            sensitive, to the top of the band.

    The random values come from a fixed seed per channel, so a render is the same
    every time. Samples beyond full scale are held at it.
*/
class Dither
{
public:
    enum class Mode { none, tpdf, shaped };

    void prepare (int bits, Mode mode, int channels);

    /** n samples of channel ch as the writer's integers (out), and as the floats
        they stand for (in place in x, for the meters). */
    void process (int ch, float* x, int* out, int n) noexcept;

private:
    struct Channel
    {
        uint64_t random = 0;
        std::array<double, 3> errors {};    // the last three rounding errors, newest first
    };

    double uniform (Channel& c) noexcept;

    Mode mode = Mode::none;
    double scale = 8388608.0;
    int shift = 8;
    std::vector<Channel> channels;
};
