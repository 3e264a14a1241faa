/*
 * Looks parameters up in the table and builds the host's parameter objects from it, in table
 * order. The layout and heldDefault() both take their ranges from rangeOf(), so they snap alike.
 */
#include "engine/Parameters.h"

namespace ParameterTable
{
    const ParameterInfo* find (const juce::String& id)
    {
        // Compares the text, not the pointers; the result points into the static table, so it
        // stays valid.
        for (const auto& s : all)
            if (id == s.id)
                return &s;

        return nullptr;
    }

    juce::NormalisableRange<float> rangeOf (const ParameterInfo& s)
    {
        return { s.minimum, s.maximum, s.step, s.skew };
    }

    float heldDefault (const ParameterInfo& s)
    {
        // As the parameter holds it: snapped on the way into 0..1 and back out.
        const auto range = rangeOf (s);
        // The trip through 0..1 can leave a rounding error in the last digits, so compare held
        // values with this result, not with the table's literal.
        return range.snapToLegalValue (range.convertFrom0to1 (range.convertTo0to1 (range.snapToLegalValue (s.defaultValue))));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;

    AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& s : ParameterTable::all)
    {
        const ParameterID id { s.id, 1 };
        const auto name = String::fromUTF8 (s.spanishName);

        switch (s.kind)
        {
            case ParameterKind::continuous:
                layout.add (std::make_unique<AudioParameterFloat> (id, name, ParameterTable::rangeOf (s), s.defaultValue));
                break;

            case ParameterKind::toggle:
                layout.add (std::make_unique<AudioParameterBool> (id, name, s.defaultValue > 0.5f));
                break;

            case ParameterKind::choice:
                // The default travels as a float in the table; here it is an index into the
                // labels, 2 for calidad, which is x4.
                layout.add (std::make_unique<AudioParameterChoice> (id, name, StringArray (s.choices, s.numChoices), (int) s.defaultValue));
                break;
        }
    }

    return layout;
}
