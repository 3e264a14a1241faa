#include "persistence/MenuTexts.h"

namespace
{
    // Spanish, one text per MenuText in its order (UTF-8).
    constexpr TextEntry<MenuText> spanishTexts[] = {
        // The presets menu and the save dialog
        { MenuText::factoryPresets, "De f\xc3\xa1" "brica" },
        { MenuText::initPreset, "Init (valores por defecto)" },
        { MenuText::myPresets, "Mis presets" },
        { MenuText::noPresetsYet, "(todav\xc3\xad" "a no hay ninguno)" },
        { MenuText::savePresetItem, "Guardar preset..." },
        { MenuText::openPresetsFolder, "Abrir la carpeta de presets" },
        { MenuText::savePresetTitle, "Guardar preset" },

        // The themes menu
        { MenuText::myThemes, "Mis temas" },
        { MenuText::newTheme, "Crear tema con estos colores..." },
        { MenuText::openThemesFolder, "Abrir la carpeta de temas" },

        // Both menus, past the files shown; %s is how many more there are
        { MenuText::moreFiles, "(%s m\xc3\xa1s en la carpeta)" },
    };

    // English, the same.
    constexpr TextEntry<MenuText> englishTexts[] = {
        // The presets menu and the save dialog
        { MenuText::factoryPresets, "Factory" },
        { MenuText::initPreset, "Init (default settings)" },
        { MenuText::myPresets, "My presets" },
        { MenuText::noPresetsYet, "(none yet)" },
        { MenuText::savePresetItem, "Save preset..." },
        { MenuText::openPresetsFolder, "Open the presets folder" },
        { MenuText::savePresetTitle, "Save preset" },

        // The themes menu
        { MenuText::myThemes, "My themes" },
        { MenuText::newTheme, "New theme from these colours..." },
        { MenuText::openThemesFolder, "Open the themes folder" },

        // Both menus, past the files shown; %s is how many more there are
        { MenuText::moreFiles, "(%s more in the folder)" },
    };

    static_assert (holdsEveryTextInOrder (spanishTexts), "the Spanish table holds one text per MenuText, in order");
    static_assert (holdsEveryTextInOrder (englishTexts), "the English table holds one text per MenuText, in order");
}

juce::String text (MenuText id, Language language)
{
    return textFrom (language == Language::english ? englishTexts : spanishTexts, id);
}
