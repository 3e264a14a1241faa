#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

#include "engine/dsp/CurveShaper.h"
#include "engine/dsp/HalfBandOversampler.h"
#include "engine/dsp/SampleDelay.h"

/** Which filters carry a section's oversampling, and on which instruction set.

    The own half-band stages run the very taps the framework's equiripple design gives,
    polyphase and over whole blocks; the framework's oversampler stays available as
    the reference they are measured and tested against.
*/
enum class SectionPath
{
    automatic, // own stages, AVX-512 or AVX2 with FMA where the CPU has it, else baseline
    baseline,  // own stages, baseline x86-64
    framework  // the framework's oversampler, and the library's tanh per sample
};

/** The inner loops a path runs, in the section and in the push stage. */
const VectorKernels& kernelsFor (SectionPath path) noexcept;

/** Everything that depends on the oversampling factor: the oversampler, the curve
    stage running at the raised rate and the latency they add.

    The oversampler's own latency is fractional at x8 and x16. The section reports
    the next whole number of samples and makes up the difference with a whole-sample
    delay at the raised rate, which delays every frequency alike (the framework's own
    padding is an allpass, which delays treble less than bass).

    The processor builds one section per quality when it is prepared, so that
    changing quality never allocates while audio runs.
*/
struct ShaperSection
{
    int quality = 0;    // factor 2^quality
    int latency = 0;    // whole samples at the host rate; 0 for x1
    std::unique_ptr<juce::dsp::Oversampling<double>> oversampler; // the reference path; null otherwise and for x1
    std::unique_ptr<HalfBandOversampler> stages;                  // the own path; null otherwise and for x1
    CurveShaper shaper;
    std::array<SampleDelay, 2> alignment; // at the raised rate
    const VectorKernels* kernels = &baselineKernels();

    int factor() const noexcept { return 1 << quality; }

    /** Upsamples, shapes and downsamples one chunk in place (1 or 2 channels). */
    void process (juce::dsp::AudioBlock<double> block);

    /** Clears the filters' and the alignment's history. */
    void reset();
};

std::unique_ptr<ShaperSection> buildSection (int quality, double sampleRate, int blockSize,
                                             SectionPath path = SectionPath::automatic);
