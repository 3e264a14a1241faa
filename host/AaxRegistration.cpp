/*
 * Fills the host's collection with one effect, asking a temporary processor for its names, MIDI
 * use, meters and accepted layouts. registerPlugin() takes a descriptor from the collection,
 * describes the effect in it, then adds a component for each input and output pair that both host
 * and processor accept. The finished descriptor goes to addEffect(), and the manufacturer and
 * package details follow only if that succeeds.
 */
#include "host/AaxRegistration.h"

#include <memory>


namespace aax
{
    juce::AudioChannelSet toChannelSet (StemFormat f)
    {
        using Set = juce::AudioChannelSet;

        switch (f)
        {
            case StemFormat::mono:       return Set::mono();
            case StemFormat::stereo:     return Set::stereo();
            case StemFormat::lcr:        return Set::createLCR();
            case StemFormat::quad:       return Set::quadraphonic();
            case StemFormat::surround51: return Set::create5point1();
            case StemFormat::surround71: return Set::create7point1();
        }

        // Reached only by a value outside the enumeration; every listed format returns above.
        return Set::disabled();
    }

    static constexpr StemFormat allFormats[] { StemFormat::mono, StemFormat::stereo, StemFormat::lcr,
                                               StemFormat::quad, StemFormat::surround51, StemFormat::surround71 };

    static bool acceptsMainBuses (juce::AudioProcessor& p, StemFormat in, StemFormat out)
    {
        // A copy: only the main buses are replaced in it, further buses keep their current sets,
        // and the processor's own layout stays as it was.
        auto layout = p.getBusesLayout();

        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return false;

        layout.inputBuses.getReference (0) = toChannelSet (in);
        layout.outputBuses.getReference (0) = toChannelSet (out);
        return p.checkBusesLayoutSupported (layout);
    }

    static void describeEffect (EffectDescriptor& desc, juce::AudioProcessor& p)
    {
        juce::StringArray names;
        names.add (p.getName());
        names.addArray (p.getAlternateDisplayNames());
        // The comparison is case-sensitive, so names that differ only in case both stay. The
        // processor's own name was added first and keeps its place over a later duplicate.
        names.removeDuplicates (false);

        for (auto& n : names)
            desc.addName (n);

        desc.addCategory (0);

        if (p.acceptsMidi())
            desc.addMidiNode ("MIDI In", true);

        if (p.producesMidi())
            desc.addMidiNode ("MIDI Out", false);

        const auto& params = p.getParameters();

        // A category carries its group in the upper 16 bits: 0x20001 shifted right by 16 gives 2
        // and counts as a meter, 0x10001 gives 1 and does not.
        for (int i = 0; i < params.size(); ++i)
            if ((params[i]->getCategory() >> 16) == 2) // the framework's meter categories
                desc.addMeter (i);
    }

    int32_t registerPlugin (Collection& collection, ProcessorFactory makeProcessor)
    {
        auto* desc = collection.newDescriptor();

        if (desc == nullptr)
            return errNullObject;

        {
            // Owned by this block, so the processor is gone before addEffect() runs.
            std::unique_ptr<juce::AudioProcessor> processor (makeProcessor());
            describeEffect (*desc, *processor);

            for (auto in : allFormats)
            {
                for (auto out : allFormats)
                {
                    if (! collection.hostSupports (in) || ! collection.hostSupports (out))
                        continue;

                    if (! acceptsMainBuses (*processor, in, out))
                        continue;

                    ComponentProperties c;
                    c.manufacturerId = (uint32_t) JucePlugin_ManufacturerCode;
                    c.productId = (uint32_t) JucePlugin_PluginCode;
                    c.input = in;
                    c.output = out;
                    c.nativeId = processor->getAAXPluginIDForMainBusConfig (toChannelSet (in), toChannelSet (out), false);
                    // The same layouts again; the last argument asks for the AudioSuite
                    // identifier.
                    c.audioSuiteId = processor->getAAXPluginIDForMainBusConfig (toChannelSet (in), toChannelSet (out), true);
                    desc->addComponent (c);
                }
            }
        }

        if (auto err = collection.addEffect (*desc, effectIdentifier); err != noError)
            return err;

        collection.setManufacturerName (JucePlugin_Manufacturer);
        collection.addPackageName (JucePlugin_Desc);
        collection.addPackageName (JucePlugin_Name);
        collection.setPackageVersion ((uint32_t) JucePlugin_VersionCode);
        return noError;
    }
}
