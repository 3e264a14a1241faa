/*
 * Turns numbers into display text and typed text back into numbers, sharing one minus sign so that
 * shown values read back.
 */
#include "ui/NumberText.h"

#include "ui/Bilingual.h"

#include <cmath>

namespace
{
    const juce::String minusSign = utf8 ("\xe2\x88\x92");
}

juce::String formatNumber (double value, int digits, bool plusSign)
{
    // With one digit the limit is 0.05, so -0.04 becomes plain 0.0.
    if (std::abs (value) < 0.5 * std::pow (10.0, -digits))
        value = 0.0;

    const double magnitude = std::abs (value);
    const juce::String text = digits <= 0 ? juce::String ((juce::int64) std::nearbyint (magnitude))
                                          : juce::String (magnitude, digits);

    if (value < 0.0)
        return minusSign + text;

    if (value > 0.0 && plusSign)
        return "+" + text;

    return text;
}

double parseValue (const juce::String& text)
{
    // The minus is swapped before the filter, which would otherwise drop it.
    return text.trim()
        .replace (",", ".")
        .replace (minusSign, "-")
        .retainCharacters ("0123456789.-")
        .getDoubleValue();
}
