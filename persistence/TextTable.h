#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The two interface languages. A text is always chosen by a language, never
    by a flag or by the order of two arguments. */
enum class Language
{
    spanish,
    english
};

inline constexpr Language languageOf (bool english) noexcept
{
    return english ? Language::english : Language::spanish;
}

/** One text of a language's table, named by its id (UTF-8). Writing the id
    beside each text lets the table be checked: see holdsEveryTextInOrder(). */
template <typename Id>
struct TextEntry
{
    Id id;
    const char* text;
};

/** Whether a table holds one text for every id of `Id` (ids 0 .. Id::count - 1),
    each in its place: a text missing, doubled or out of place fails the build
    where the table is defined (static_assert). */
template <typename Id, std::size_t size>
constexpr bool holdsEveryTextInOrder (const TextEntry<Id> (&table)[size]) noexcept
{
    if (size != (std::size_t) Id::count)
        return false;

    for (std::size_t i = 0; i < size; ++i)
        if ((std::size_t) table[i].id != i || table[i].text == nullptr)
            return false;

    return true;
}

/** The text of `id` in a checked table. */
template <typename Id, std::size_t size>
juce::String textFrom (const TextEntry<Id> (&table)[size], Id id)
{
    return juce::String::fromUTF8 (table[(std::size_t) id].text);
}

/** A text with one "%s" in it, filled. */
inline juce::String fillTemplate (const juce::String& textWithPlaceholder, const juce::String& value)
{
    return textWithPlaceholder.replace ("%s", value);
}
