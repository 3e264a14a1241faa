#include "engine/ShaperSection.h"

#include <cmath>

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

        section->oversampler->setUsingIntegerLatency (true);
        section->oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));
        section->latency = (int) section->oversampler->getLatencyInSamples();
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
    shaper.process (up.getChannelPointer (0), stereo ? up.getChannelPointer (1) : nullptr, (int) up.getNumSamples());
    oversampler->processSamplesDown (block);
}
