#include "editor/PelkAudioProcessorEditor.h"
#include "engine/PelkAudioProcessor.h"

// The editor lives apart from the engine: the engine never includes editor code,
// the processor only learns how to make one here.
juce::AudioProcessorEditor* PelkAudioProcessor::createEditor()
{
    return new PelkAudioProcessorEditor (*this);
}
