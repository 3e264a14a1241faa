/*
 * Builds the parameter layout from the ID table, with ranges, steps and defaults in the units that
 * the processor reads back as raw values. The two lambdas give each parameter version hint 1, and
 * switches start off.
 */
#include "engine/Parameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;

    auto floatParam = [] (const char* id, const char* name, float lo, float hi, float step, float def)
    {
        return std::make_unique<AudioParameterFloat> (ParameterID { id, 1 }, name, NormalisableRange<float> (lo, hi, step), def);
    };

    auto boolParam = [] (const char* id, const char* name)
    {
        return std::make_unique<AudioParameterBool> (ParameterID { id, 1 }, name, false);
    };

    AudioProcessorValueTreeState::ParameterLayout layout;
    // The entries must stay in the order of ParamIDs::Index; the header's static_asserts check the
    // ID table, not this list. The choice's default is an index: 2 selects "x4", since 2^2 = 4.
    layout.add (floatParam (ParamIDs::empuje, "Empuje", 0.0f, 18.0f, 0.1f, 0.0f),
                floatParam (ParamIDs::techo, "Techo", -12.0f, 0.0f, 0.1f, -0.1f),
                floatParam (ParamIDs::entrada, "Entrada", -12.0f, 12.0f, 0.1f, 0.0f),
                floatParam (ParamIDs::efecto, "Efecto", 0.0f, 100.0f, 1.0f, 30.0f),
                floatParam (ParamIDs::curva, "Curva", -50.0f, 50.0f, 1.0f, 0.0f),
                boolParam (ParamIDs::clip0, "Clip 0 dB"),
                floatParam (ParamIDs::salida, "Salida", -12.0f, 12.0f, 0.1f, 0.0f),
                std::make_unique<AudioParameterChoice> (ParameterID { ParamIDs::calidad, 1 }, "Calidad",
                                                        StringArray { "x1", "x2", "x4", "x8", "x16" }, 2),
                boolParam (ParamIDs::delta, "Delta"),
                boolParam (ParamIDs::bypass, "Bypass"));
    return layout;
}
