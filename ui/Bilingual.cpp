/*
 * Joins the Spanish and English versions of a text around one control character, and cuts out the
 * wanted half on request.
 */
#include "ui/Bilingual.h"

namespace
{
    constexpr juce::juce_wchar separator = 0x1f;
}

juce::String bilingual (const juce::String& spanish, const juce::String& english)
{
    return spanish + juce::String::charToString (separator) + english;
}

juce::String pickLanguage (const juce::String& text, bool english)
{
    const int i = text.indexOfChar (separator);

    if (i < 0)
        return text;

    return english ? text.substring (i + 1) : text.substring (0, i);
}
