#include "engine/ShaperSection.h"

#include <cmath>

namespace
{
    /** Whole samples at the raised rate that bring a fractional latency up to the next
        whole number of host samples. The framework's latencies are multiples of
        1 / factor, so the result is exact. */
    int alignmentSamples (double latency, int factor)
    {
        const double shortfall = std::ceil (latency) - latency;
        return (int) std::lround (shortfall * factor);
    }
}

std::unique_ptr<ShaperSection> buildSection (int quality, double sampleRate, int blockSize)
{
    auto section = std::make_unique<ShaperSection>();
    section->quality = juce::jlimit (0, 4, quality);

    if (section->quality > 0)
    {
        using OS = juce::dsp::Oversampling<double>;
        section->oversampler = std::make_unique<OS> (2);

        for (int stage = 0; stage < section->quality; ++stage)
        {
            // The first stage works nearest the audio band and gets the steeper filters.
            const bool first = stage == 0;
            section->oversampler->addOversamplingStage (OS::filterHalfBandFIREquiripple,
                                                        first ? 0.05f : 0.1f, -110.0f,
                                                        first ? 0.06f : 0.12f, -110.0f);
        }

        section->oversampler->setUsingIntegerLatency (false);
        section->oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));

        const double latency = section->oversampler->getLatencyInSamples();
        section->latency = (int) std::ceil (latency);

        const int factor = section->factor();
        const int align = alignmentSamples (latency, factor);

        for (auto& delay : section->alignment)
        {
            delay.prepare (factor);
            delay.setDelay (align);
        }
    }

    section->shaper.prepare (sampleRate * section->factor());
    return section;
}

void ShaperSection::process (juce::dsp::AudioBlock<double> block)
{
    const bool stereo = block.getNumChannels() > 1;

    if (oversampler == nullptr)
    {
        shaper.process (block.getChannelPointer (0), stereo ? block.getChannelPointer (1) : nullptr, (int) block.getNumSamples());
        return;
    }

    auto up = oversampler->processSamplesUp (block);
    const int n = (int) up.getNumSamples();
    shaper.process (up.getChannelPointer (0), stereo ? up.getChannelPointer (1) : nullptr, n);

    alignment[0].process (up.getChannelPointer (0), n);

    if (stereo)
        alignment[1].process (up.getChannelPointer (1), n);

    oversampler->processSamplesDown (block);
}

void ShaperSection::reset()
{
    if (oversampler != nullptr)
        oversampler->reset();

    for (auto& delay : alignment)
        delay.reset();
}
