#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AnalysisFeeds;
class InterfaceSettings;

/** The live panel a host draws inside its mixer (REAPER's embedded view), built
    by the host layer. The processor owns it through this interface alone: it
    forwards the VST3 client extensions' calls to it and knows nothing else of
    it. The panel reads `feeds` and moves `push`, in the language and theme that
    `settings` hold, and takes nothing else. */
std::unique_ptr<juce::VST3ClientExtensions> createMixerPanel (AnalysisFeeds& feeds, juce::RangedAudioParameter& push,
                                                              InterfaceSettings& settings);
