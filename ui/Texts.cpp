/*
 * Picks a language's table and looks the id up in it; the bilingual form does so twice.
 */
#include "ui/Texts.h"

#include "ui/Bilingual.h"
#include "ui/TextTables.h"

juce::String text (TextId id, Language language)
{
    // Only Language::english selects the English table; every other value falls to the Spanish
    // one.
    return textFrom (language == Language::english ? englishTexts : spanishTexts, id);
}

juce::String bilingual (TextId id)
{
    // Two arguments select the overload from ui/Bilingual.h, so this does not call itself. Spanish
    // goes first; swapping the halves would compile, as both have the same type.
    return bilingual (text (id, Language::spanish), text (id, Language::english));
}
