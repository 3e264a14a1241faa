/*
 * Builds and runs the curve stage at 1 to 16 times the host rate. buildSection() picks the
 * filters, works out their latency and sets the alignment delays; process() then raises a chunk,
 * shapes it, delays it and brings it back down into the same block. The order matters: the delay
 * sits between shaper and downsampling because only at the raised rate is the missing fraction of
 * a host sample a whole number of samples.
 */
#include "engine/ShaperSection.h"

#include <cmath>

namespace
{
    /** Whole samples at the raised rate that bring a fractional latency up to the next
        whole number of host samples. The stages' latencies are multiples of
        1 / factor, so the result is exact. */
    int alignmentSamples (double latency, int factor)
    {
        // At factor 8 a latency of 54.75 is 0.25 short of 55, which makes 2 samples at the raised
        // rate. Rounding only absorbs floating-point error.
        const double shortfall = std::ceil (latency) - latency;
        return (int) std::lround (shortfall * factor);
    }

    // Transition widths and stopbands of the stages. The first stage works nearest
    // the audio band and gets the steeper filters. The framework takes these as
    // float, so the own stages are designed from the same float values.
    struct StageSettings
    {
        float widthUp, stopUp, widthDown, stopDown;
    };

    StageSettings stageSettings (int stage)
    {
        return stage == 0 ? StageSettings { 0.05f, -110.0f, 0.06f, -110.0f }
                          : StageSettings { 0.1f, -110.0f, 0.12f, -110.0f };
    }

    std::vector<double> designHalfBand (float width, float stopband)
    {
        auto coefficients = juce::dsp::FilterDesign<double>::designFIRLowpassHalfBandEquirippleMethod ((double) width, (double) stopband);
        const auto* raw = coefficients->getRawCoefficients();
        // A filter's order is one less than its number of taps, hence the + 1.
        return std::vector<double> (raw, raw + coefficients->getFilterOrder() + 1);
    }

    std::unique_ptr<juce::dsp::Oversampling<double>> buildFrameworkOversampler (int quality, int blockSize)
    {
        using OS = juce::dsp::Oversampling<double>;
        auto oversampler = std::make_unique<OS> (2);

        for (int stage = 0; stage < quality; ++stage)
        {
            const auto s = stageSettings (stage);
            oversampler->addOversamplingStage (OS::filterHalfBandFIREquiripple, s.widthUp, s.stopUp, s.widthDown, s.stopDown);
        }

        // With integer latency on, the framework would add its own padding on top of the section's
        // alignment delay.
        oversampler->setUsingIntegerLatency (false);
        oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));
        return oversampler;
    }

    /** The own stages, or null when a design comes out in a shape they do not run. */
    std::unique_ptr<HalfBandOversampler> buildOwnStages (int quality, int blockSize, const VectorKernels& kernels)
    {
        std::vector<HalfBandOversampler::StageImpulses> impulses;

        for (int stage = 0; stage < quality; ++stage)
        {
            const auto s = stageSettings (stage);
            impulses.push_back ({ designHalfBand (s.widthUp, s.stopUp), designHalfBand (s.widthDown, s.stopDown) });

            // One unsuitable design rejects the whole cascade, and buildSection() then falls back
            // to the framework's oversampler.
            if (! HalfBandStage::canRun (impulses.back().up) || ! HalfBandStage::canRun (impulses.back().down))
                return nullptr;
        }

        auto stages = std::make_unique<HalfBandOversampler>();
        stages->prepare (impulses, 2, juce::jmax (1, blockSize), kernels);
        return stages;
    }
}

const VectorKernels& kernelsFor (SectionPath path) noexcept
{
    switch (path)
    {
        case SectionPath::automatic: return bestKernels();
        case SectionPath::baseline:  return baselineKernels();
        case SectionPath::framework: return referenceKernels();
    }

    // Reached only by a value outside the enumerators, since each of those returns above.
    return baselineKernels();
}

std::unique_ptr<ShaperSection> buildSection (int quality, double sampleRate, int blockSize, SectionPath path)
{
    auto section = std::make_unique<ShaperSection>();
    // The clamp bounds the factor to 1 to 16. At 0 neither oversampler is built, and the latency
    // stays 0.
    section->quality = juce::jlimit (0, 4, quality);
    section->kernels = &kernelsFor (path);

    if (section->quality > 0)
    {
        double latency = 0.0;

        if (path != SectionPath::framework)
            section->stages = buildOwnStages (section->quality, blockSize, *section->kernels);

        // Tests the result rather than the path, so a refused design on the automatic or baseline
        // path also lands in the framework branch. Exactly one of the two oversamplers exists
        // afterwards.
        if (section->stages != nullptr)
        {
            latency = section->stages->getLatency();
        }
        else
        {
            section->oversampler = buildFrameworkOversampler (section->quality, blockSize);
            latency = section->oversampler->getLatencyInSamples();
        }

        // Rounds up because the alignment can only add delay: 54.75 is reported as 55 and the rest
        // is made up below.
        section->latency = (int) std::ceil (latency);

        const int factor = section->factor();
        const int align = alignmentSamples (latency, factor);

        for (auto& delay : section->alignment)
        {
            // The shortfall is less than one host sample, so the delay stays below factor samples
            // at the raised rate.
            delay.prepare (factor);
            delay.setDelay (align);
        }
    }

    section->shaper.setKernels (*section->kernels);
    // The shaper runs on raised samples, so it needs that rate: 48 kHz at factor 4 is 192 kHz.
    section->shaper.prepare (sampleRate * section->factor());
    return section;
}

void ShaperSection::process (juce::dsp::AudioBlock<double> block)
{
    const int numChannels = juce::jmin (2, (int) block.getNumChannels());
    const bool stereo = numChannels > 1;
    const int n = (int) block.getNumSamples();

    if (stages != nullptr)
    {
        // For mono the second pointer stays null, which tells the shaper there is one channel.
        double* raised[2] = {};

        for (int ch = 0; ch < numChannels; ++ch)
            raised[ch] = stages->processUp (ch, block.getChannelPointer ((size_t) ch), n);

        const int raisedSamples = n * factor();
        shaper.process (raised[0], raised[1], raisedSamples);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Works in place on the samples processUp() returned. processDown() is given only the
            // destination, so shaping and delay must both be finished in that buffer before it
            // runs.
            alignment[(size_t) ch].process (raised[ch], raisedSamples);
            stages->processDown (ch, block.getChannelPointer ((size_t) ch), n);
        }

        return;
    }

    if (oversampler == nullptr)
    {
        shaper.process (block.getChannelPointer (0), stereo ? block.getChannelPointer (1) : nullptr, n);
        return;
    }

    // The returned block refers to the oversampler's own buffer, which processSamplesDown() reads
    // back, so the work between them must be in place. Stereo is judged from the host block
    // because the oversampler is always built for two channels.
    auto up = oversampler->processSamplesUp (block);
    const int raisedSamples = (int) up.getNumSamples();
    shaper.process (up.getChannelPointer (0), stereo ? up.getChannelPointer (1) : nullptr, raisedSamples);

    alignment[0].process (up.getChannelPointer (0), raisedSamples);

    if (stereo)
        alignment[1].process (up.getChannelPointer (1), raisedSamples);

    oversampler->processSamplesDown (block);
}

void ShaperSection::reset()
{
    if (oversampler != nullptr)
        oversampler->reset();

    // At most one oversampler exists, and at x1 neither does, so both are checked.
    if (stages != nullptr)
        stages->reset();

    for (auto& delay : alignment)
        delay.reset();
}
