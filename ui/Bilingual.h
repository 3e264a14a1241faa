#pragma once

#include <juce_core/juce_core.h>

/** One text in both interface languages: the Spanish text, U+001F, the English
    text. Tooltips are stored this way and halved when they are shown. */
juce::String bilingual (const juce::String& spanish, const juce::String& english);

/** The half of a bilingual text in the language given (English when
    `english`); a text without the separator is returned whole. */
juce::String pickLanguage (const juce::String& text, bool english);

/** Literal UTF-8 text (accents, U+2212, arrows) as a framework string. */
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
