#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Names in the parameter state tree, shared by the host blob and preset files. */
namespace StateIds
{
    inline constexpr const char* presetName = "presetName";
    inline constexpr const char* stateVersion = "stateVersion";
    inline constexpr const char* uiW = "uiW";
    inline constexpr const char* uiH = "uiH";
    inline constexpr const char* loudnessTarget = "luTarget";
    inline constexpr const char* param = "PARAM";
    inline constexpr const char* id = "id";
    inline constexpr const char* value = "value";
}

/** Sets a parameter from a value in real units (snapped and clamped by the
    parameter) as one complete host gesture. */
void setParameterFromRealValue (juce::RangedAudioParameter& p, float realValue);

/** Sets a parameter to its default as one complete host gesture. */
void setParameterToDefault (juce::RangedAudioParameter& p);

/** Whether factory presets, "Init" and user presets keep it (techo, bypass and delta). */
bool isLeftAloneByPresets (const juce::String& paramID);

/** Whether switching compare slots keeps it (bypass and delta). */
bool isLeftAloneByCompareSlots (const juce::String& paramID);

/** The first PARAM child of a state tree with the given ID (invalid when none). */
juce::ValueTree findParamChild (const juce::ValueTree& state, const juce::String& paramID);

/** Moves the PARAM children into parameter order (empuje ... bypass), the order
    of blobs and preset files; other children follow in their own order. */
void putParamChildrenInParameterOrder (juce::ValueTree& state);

/** A state tree from stored XML; an attribute repeated on one element keeps only
    its first value. */
juce::ValueTree treeFromStoredXml (const juce::XmlElement& xml);
