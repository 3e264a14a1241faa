#pragma once

#include "persistence/TextTable.h"

/** The texts of the menus and the dialog that persistence builds (presets and
    themes), by name, with a table per language in MenuTexts.cpp; the
    windows' own texts are in ui/Texts.h. */
enum class MenuText
{
    // The presets menu and the save dialog
    factoryPresets,
    initPreset,
    myPresets,
    noPresetsYet,
    savePresetItem,
    openPresetsFolder,
    savePresetTitle,

    // The themes menu
    myThemes,
    newTheme,
    openThemesFolder,

    // Both menus, past the files shown; %s is how many more there are
    moreFiles,

    count
};

/** The text of `id` in `language`. */
juce::String text (MenuText id, Language language);
