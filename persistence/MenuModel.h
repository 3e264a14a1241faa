#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One entry of a popup menu, as plain data: the editor turns a list of these
    into its menu and hands the chosen identifier back to the matching result
    handler.
*/
struct MenuEntry
{
    enum class Kind
    {
        item,
        separator,
        sectionHeader
    };

    Kind kind = Kind::item;
    int id = 0; // items only
    juce::String text;
    bool enabled = true;
    bool ticked = false;

    static MenuEntry item (int id, const juce::String& text, bool enabled = true, bool ticked = false)
    {
        return { Kind::item, id, text, enabled, ticked };
    }

    static MenuEntry separator() { return { Kind::separator, 0, {}, false, false }; }
    static MenuEntry header (const juce::String& text) { return { Kind::sectionHeader, 0, text, false, false }; }
};

using MenuEntries = std::vector<MenuEntry>;
