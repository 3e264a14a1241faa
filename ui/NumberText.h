#pragma once

#include <juce_core/juce_core.h>

/** A number as the editor shows it: `digits` after the point (an integer when
    digits <= 0), U+2212 for minus, "+" on positive values when asked. A value
    that rounds to zero is shown as zero, without a sign. */
juce::String formatNumber (double value, int digits, bool plusSign);

/** A typed number: "-" or U+2212 for minus, comma or point for the decimal
    point; anything else is dropped. No number reads as 0. */
double parseValue (const juce::String& text);
