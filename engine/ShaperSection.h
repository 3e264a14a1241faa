#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

#include "engine/dsp/CurveShaper.h"
#include "engine/dsp/SampleDelay.h"

/** Everything that depends on the oversampling factor: the oversampler, the curve
    stage running at the raised rate and the latency they add.

    The oversampler's own latency is fractional at x8 and x16. The section reports
    the next whole number of samples and makes up the difference with a whole-sample
    delay at the raised rate, which delays every frequency alike (the framework's own
    padding is an allpass, which delays treble less than bass).

    Sections are built (and deleted) on the message thread and handed to the audio
    thread whole, so that changing quality never allocates while audio runs.
*/
struct ShaperSection
{
    int quality = 0;    // factor 2^quality
    int latency = 0;    // whole samples at the host rate; 0 for x1
    int generation = 0; // the preparation this section was built for
    std::unique_ptr<juce::dsp::Oversampling<double>> oversampler; // null for x1
    CurveShaper shaper;
    std::array<SampleDelay, 2> alignment; // at the raised rate

    int factor() const noexcept { return 1 << quality; }

    /** Upsamples, shapes and downsamples one chunk in place (1 or 2 channels). */
    void process (juce::dsp::AudioBlock<double> block);

    /** Clears the filters' and the alignment's history. */
    void reset();
};

std::unique_ptr<ShaperSection> buildSection (int quality, double sampleRate, int blockSize);
