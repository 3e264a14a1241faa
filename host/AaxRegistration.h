#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

/** The AAX module's description of itself to the host.

    The host hands over a collection; this layer fills it with one effect and
    one component per mono or stereo configuration, all taken from the
    processor's own facts. The interfaces below are this project's own: an
    adapter to the vendor library implements them in the AAX module, and the
    tests implement them with a recording fake.
*/
namespace aax
{
    inline constexpr int32_t noError = 0;
    inline constexpr int32_t errNullObject = -20004;

    /** The build's AAX identifier (set once, in CMakeLists.txt). */
    inline constexpr const char* effectIdentifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);

    /** Channel arrangements a host may offer for the main buses. */
    enum class StemFormat
    {
        mono,
        stereo,
        lcr,
        quad,
        surround51,
        surround71
    };

    juce::AudioChannelSet toChannelSet (StemFormat);

    /** Everything one component carries. */
    struct ComponentProperties
    {
        uint32_t manufacturerId = 0;
        uint32_t productId = 0;
        StemFormat input = StemFormat::stereo;
        StemFormat output = StemFormat::stereo;
        int32_t nativeId = 0;
        int32_t audioSuiteId = 0;
    };

    class EffectDescriptor
    {
    public:
        virtual ~EffectDescriptor() = default;
        virtual void addName (const juce::String& name) = 0;
        virtual void addCategory (uint32_t category) = 0;
        virtual void addMidiNode (const juce::String& name, bool isInput) = 0;
        virtual void addMeter (int parameterIndex) = 0;
        virtual void addComponent (const ComponentProperties&) = 0;
    };

    class Collection
    {
    public:
        virtual ~Collection() = default;

        /** Returns nullptr when the host cannot give a description object. */
        virtual EffectDescriptor* newDescriptor() = 0;
        virtual bool hostSupports (StemFormat) const = 0;

        virtual int32_t addEffect (EffectDescriptor&, const juce::String& effectId) = 0;
        virtual void setManufacturerName (const juce::String&) = 0;
        virtual void addPackageName (const juce::String&) = 0;
        virtual void setPackageVersion (uint32_t) = 0;
    };

    /** Makes the plug-in's processor: the shell's createPluginFilter. */
    using ProcessorFactory = juce::AudioProcessor* (JUCE_CALLTYPE*)();

    /** Describes the plug-in into the host's collection. Builds a temporary
        processor with `makeProcessor` for its facts and deletes it before
        returning. Returns noError, errNullObject, or the host's own error from
        addEffect.
    */
    int32_t registerPlugin (Collection&, ProcessorFactory makeProcessor);
}
