#pragma once

// What the hosting tests do as a host: run the message loop and load the built
// bundle through the framework's own plug-in formats.

#include <juce_audio_processors/juce_audio_processors.h>

namespace hosting
{
    inline void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** The one plug-in in a file or under an identifier, at 48 kHz in blocks of 512. */
    inline std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrId)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, fileOrId);

        if (types.size() != 1)
            return nullptr;

        juce::String error;
        return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    }
}
