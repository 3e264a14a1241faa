// The parameter state's shared rules: setting parameters as host gestures, the
// parameters presets and compare slots leave alone, and reading stored trees.

#include "engine/Parameters.h"
#include "persistence/PluginState.h"

//==============================================================================
void setParameterFromRealValue (juce::RangedAudioParameter& p, float realValue)
{
    const float normalised = p.convertTo0to1 (realValue);
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

void setParameterToDefault (juce::RangedAudioParameter& p)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.getDefaultValue());
    p.endChangeGesture();
}

bool isLeftAloneByPresets (const juce::String& paramID)
{
    const auto* info = ParameterTable::find (paramID);
    return info != nullptr && info->keptByPresets;
}

bool isLeftAloneByCompareSlots (const juce::String& paramID)
{
    const auto* info = ParameterTable::find (paramID);
    return info != nullptr && info->keptByCompareSlots;
}

juce::ValueTree findParamChild (const juce::ValueTree& state, const juce::String& paramID)
{
    for (const auto& child : state)
        if (child.hasType (StateIds::param) && child.getProperty (StateIds::id).toString() == paramID)
            return child;

    return {};
}

void putParamChildrenInParameterOrder (juce::ValueTree& state)
{
    int position = 0;

    for (const auto* paramID : ParamIDs::all)
    {
        for (int i = position; i < state.getNumChildren(); ++i)
        {
            const auto child = state.getChild (i);

            if (child.hasType (StateIds::param) && child.getProperty (StateIds::id).toString() == paramID)
            {
                state.moveChild (i, position++, nullptr);
                break;
            }
        }
    }
}

juce::ValueTree treeFromStoredXml (const juce::XmlElement& xml)
{
    // An element may carry the same attribute twice. The tree would keep both,
    // read the first and write the last: keep only the first, so that what is
    // saved again is what was applied.
    struct Dedupe
    {
        static void run (juce::ValueTree node)
        {
            juce::NamedValueSet firstOnly;
            bool repeated = false;

            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const auto name = node.getPropertyName (i);

                if (firstOnly.contains (name))
                    repeated = true;
                else
                    firstOnly.set (name, node.getProperty (name));
            }

            if (repeated)
            {
                node.removeAllProperties (nullptr);

                for (const auto& property : firstOnly)
                    node.setProperty (property.name, property.value, nullptr);
            }

            for (const auto& child : node)
                run (child);
        }
    };

    auto tree = juce::ValueTree::fromXml (xml);
    Dedupe::run (tree);
    return tree;
}
