#pragma once

#include <memory>
#include <vector>

/** The true peak of a whole file, read off its band-limited reconstruction: the
    samples and 15 points between each pair, each point from a Kaiser-windowed sinc
    (β 9) of 8192 taps, and where a point tops its neighbours a parabola through
    the three for the peak between them. Before the first sample and after the last
    the file is taken to be silent, so the reconstruction's ringing there is read
    too, as a player's converter makes it.

    Against the reconstruction exact to the Nyquist frequency (the tests' FFT
    reference, at 16 points per sample) it reads within 0.001 dB on tones up to
    0.498 of the rate, with their peaks between samples, and at most 0.043 dB low on
    full-scale white noise (30 files of a second): the hardest case, with content up
    to the Nyquist frequency, whose sinc tails reach past the filter's 4096 samples
    either side. lowBoundDb states that bound with a margin. The standard's 4x meter
    (BS.1770, as libebur128 reads it) is 0.5 to 1.7 dB low on the same noise.

    The filter runs as a fast convolution (FFTW, overlap-save in blocks of 32,768
    samples): memory stays at about 2 MB per channel whatever the file's length, and
    the same audio gives the same figure every time. */
class TruePeakMeter
{
public:
    /** What the meter is, for reports. */
    static constexpr const char* description = "16x band-limited reconstruction (Kaiser-windowed sinc, 8192 taps)";

    /** The most it reads below the exact reconstruction, for any content. */
    static constexpr double lowBoundDb = 0.05;

    explicit TruePeakMeter (int channels);
    ~TruePeakMeter();

    TruePeakMeter (const TruePeakMeter&) = delete;
    TruePeakMeter& operator= (const TruePeakMeter&) = delete;

    /** n frames, one pointer per channel. */
    void add (const float* const* channels, int n);

    /** n frames, the channels interleaved. */
    void addInterleaved (const float* frames, int n);

    /** Ends the file here (silence after it) and returns the highest true peak of
        any channel, linear. Nothing may be added after. */
    double finish();

private:
    struct Channel;

    void addSample (Channel& c, float x);
    void processBlock (Channel& c);

    std::vector<std::unique_ptr<Channel>> channels;
};
