/*
 * Keeps the process-wide theme: eight role colours and an alert colour in atomics, the palette
 * index, and the name of a custom theme file. Loading from the settings, picking a palette and
 * applying a file each update the selection first, then the colours, and notify the settings
 * object last, so listeners already find the new state. A non-empty custom name outranks the
 * palette index, which stays behind it as the fallback. The menu functions turn this state into
 * entries, and turn a chosen id back into one of those calls.
 */
#include "persistence/Themes.h"

#include "platform/Platform.h"
#include "persistence/FileWriting.h"
#include "persistence/FolderFiles.h"
#include "persistence/XmlReading.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/MenuTexts.h"
#include "persistence/Settings.h"

#include <algorithm>

//==============================================================================
const std::array<BuiltInPalette, numBuiltInPalettes> builtInPalettes { {
    { "Jade", "Jade", { 0xff0b1311, 0xff131d1a, 0xff1c2a26, 0xff2fc08a, 0xffeef5f1, 0xffc3d0ca, 0xff7d8a85, 0xff86928d } },
    { "Vindrel Mastering", "Vindrel Mastering", { 0xff1f2827, 0xff2b3534, 0xff3b4746, 0xfff797b7, 0xfffaf4d2, 0xffe9eceb, 0xff9fb3b1, 0xff8fc3c0 } },
    { "Hielo", "Ice", { 0xff0e1012, 0xff171a1d, 0xff22262a, 0xffe6ecf2, 0xffffffff, 0xffc9d0d6, 0xff7a8289, 0xff6f7a84 } },
    { "Fucsia", "Fuchsia", { 0xff120b12, 0xff1c121c, 0xff2a1c2a, 0xffe04ad6, 0xfff6eef6, 0xffd4c6d4, 0xff8a7a8a, 0xff8f8394 } },
    { "\xc3\x81mbar", "Amber", { 0xff100e0c, 0xff1a1714, 0xff25201b, 0xffe8a23a, 0xfff2efe8, 0xffcfc7bb, 0xff8a847b, 0xff8f8a83 } },
    { "Claro", "Light", { 0xffdfe3df, 0xfff4f5f2, 0xffd3d9d4, 0xff16996a, 0xff15201c, 0xff2b3534, 0xff66726d, 0xff8d9893 } },
} };

// Out-of-range roles are clamped, so a role of 9 gives the last label instead of reading past the
// table. The texts hold UTF-8 bytes as escapes, so they must pass through fromUTF8.
juce::String ColourRoles::label (int role, Language language)
{
    static constexpr const char* spanish[count] = { "Fondo", "Panel", "Placas", "Acento", "Destacado", "Texto", "R\xc3\xb3tulos", "Secundario" };
    static constexpr const char* englishLabels[count] = { "Background", "Panel", "Plates", "Accent", "Highlight", "Text", "Labels", "Secondary" };
    const auto i = (size_t) juce::jlimit (0, count - 1, role);
    return juce::String::fromUTF8 (language == Language::english ? englishLabels[i] : spanish[i]);
}

juce::String paletteName (int index, Language language)
{
    const auto& p = builtInPalettes[(size_t) juce::jlimit (0, numBuiltInPalettes - 1, index)];
    return juce::String::fromUTF8 (language == Language::english ? p.englishName : p.spanishName);
}

//==============================================================================
namespace
{
    constexpr const char* themeTag = "BVTEMA";

    // Each role is atomic on its own, but the set of eight is not replaced in one step. The values
    // stay 0, fully transparent, until setColours() first runs.
    std::array<std::atomic<Argb>, ColourRoles::count> currentColours {};
    std::atomic<Argb> alertColour { 0 };

    // The selected built-in palette 0..5; -1 until the settings were read.
    std::atomic<int> paletteIndex { -1 };

    // Empty means that a built-in palette is in use. The string is a function-local static,
    // created on first use, and unlike the colours it has no atomic protection, so it must stay on
    // the message thread.
    juce::String& customName()
    {
        static juce::String name;
        return name;
    }

    void setColours (const RoleColours& colours)
    {
        for (size_t i = 0; i < colours.size(); ++i)
            currentColours[i].store (colours[i], std::memory_order_relaxed);

        alertColour.store (themeAlertColour, std::memory_order_relaxed);
    }

    // Clamping here is what lets loadThemeFromSettings() index builtInPalettes directly: a stored
    // 9 becomes 5, and a missing setting gives palette 0.
    int readStoredPaletteIndex()
    {
        return juce::jlimit (0, numBuiltInPalettes - 1, readIntSetting (SettingsKeys::tema, 0));
    }

    juce::String hexOf (Argb colour)
    {
        // The alpha byte is masked off, and padding restores the leading zeros that toHexString
        // drops: 0xff0b1311 becomes 0x0b1311, then "b1311", then "#0b1311". Without the padding
        // parseHexColour() would reject the text, because it insists on six digits.
        return "#" + juce::String::toHexString ((int) (colour & 0xffffffu)).paddedLeft ('0', 6);
    }

    // Steps 1 to 3 of the safe name, without the length limit.
    juce::String legalThemeName (const juce::String& name)
    {
        return juce::File::createLegalFileName (name.trim()).trimCharactersAtEnd (". ");
    }
}

Argb currentColour (int role) noexcept
{
    return currentColours[(size_t) juce::jlimit (0, ColourRoles::count - 1, role)].load (std::memory_order_relaxed);
}

Argb currentAlertColour() noexcept
{
    return alertColour.load (std::memory_order_relaxed);
}

bool isThemeLoaded() noexcept
{
    return paletteIndex.load() >= 0;
}

// Only the index is reset. The colours and the custom name keep their old values until
// currentThemeSelection() sees the negative index and loads the settings again.
void forgetLoadedTheme() noexcept
{
    paletteIndex.store (-1);
}

juce::String customThemeFileName()
{
    return customName();
}

//==============================================================================
juce::File themesFolder()
{
    return platform::userDocumentsFolder().getChildFile ("Brosvendaker").getChildFile ("Temas");
}

juce::String safeThemeFileName (const juce::String& name)
{
    return legalThemeName (name).substring (0, maxThemeNameLength);
}

juce::File themeFileFor (const juce::String& themeName)
{
    const auto name = safeThemeFileName (themeName);
    return name.isEmpty() ? juce::File() : childFileIn (themesFolder(), name + themeFileExtension);
}

bool isPlainThemeFileName (const juce::String& fileName)
{
    // A stored value containing a path separator differs from its legal form, because the
    // legal-name rule removes separators, so it is refused before it is joined to the themes
    // folder. The empty string, which selectBuiltInTheme() stores, is refused too, and that leads
    // the loader to the palette.
    if (fileName.isEmpty() || legalThemeName (fileName) != fileName)
        return false;

    // The limit applies to the name without its extension, so every file name
    // that safeThemeFileName() + ".bvtema" produces is accepted again.
    const auto stem = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    // A 60-character name plus ".bvtema" is 67 characters long and still passes, since only the
    // part before the last dot is measured.
    return stem.length() <= maxThemeNameLength;
}

std::optional<Argb> parseHexColour (const juce::String& text)
{
    auto digits = text.trim();

    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);

    // The length and digit checks come before the conversion because getHexValue32() does not
    // report malformed text. "#2fc08a" passes as "2fc08a" and becomes 0xff2fc08a; an eight-digit
    // value with alpha is refused.
    if (digits.length() != 6 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return 0xff000000u | (Argb) digits.getHexValue32();
}

bool writeThemeFile (const ThemeData& theme, const juce::File& file)
{
    // themeFileFor() returns an invalid File when a name has no legal characters left, so that
    // case ends here as a failed write.
    if (file == juce::File())
        return false;

    juce::XmlElement element (themeTag);
    element.setAttribute ("version", "1");
    element.setAttribute ("nombre", theme.name);

    for (int i = 0; i < ColourRoles::count; ++i)
        element.setAttribute (ColourRoles::keys[i], hexOf (theme.colours[(size_t) i]));

    file.getParentDirectory().createDirectory();
    return writeXmlReplacingWhole (element, file);
}

std::optional<ThemeData> readThemeFile (const juce::File& file)
{
    const auto xml = parseStoredXmlFile (file, maxThemeFileBytes);

    if (xml == nullptr || xml->getTagName() != themeTag)
        return std::nullopt;

    ThemeData theme;
    // The file's own name stands in when the "nombre" attribute is absent. An attribute that is
    // present but empty is kept as an empty name.
    theme.name = (xml->hasAttribute ("nombre") ? xml->getStringAttribute ("nombre") : file.getFileNameWithoutExtension())
                     .substring (0, maxThemeNameLength);

    for (int i = 0; i < ColourRoles::count; ++i)
    {
        const auto colour = parseHexColour (xml->getStringAttribute (ColourRoles::keys[i]));

        // One missing or malformed colour rejects the whole file, since a missing attribute reads
        // as an empty string. Callers therefore never receive a theme with some roles left at 0.
        if (! colour)
            return std::nullopt;

        theme.colours[(size_t) i] = *colour;
    }

    return theme;
}

juce::Array<juce::File> listThemeFiles()
{
    return listFilesSortedIn (themesFolder(), juce::String ("*") + themeFileExtension);
}

//==============================================================================
void loadThemeFromSettings()
{
    const int index = readStoredPaletteIndex();
    // The index is set even if a custom theme follows, so it marks the theme as loaded and
    // remembers the fallback palette. Clearing the name as well means that an unreadable custom
    // file leaves a consistent palette selection.
    paletteIndex.exchange (index);
    customName() = {};

    const auto stored = readStringSetting (SettingsKeys::temaPropio);
    std::optional<ThemeData> custom;

    if (isPlainThemeFileName (stored))
        custom = readThemeFile (childFileIn (themesFolder(), stored));

    if (custom)
    {
        customName() = stored;
        setColours (custom->colours);
    }
    else
    {
        setColours (builtInPalettes[(size_t) index].colours);
    }

    interfaceSettings().themeChanged();
}

void selectBuiltInTheme (int index)
{
    index = juce::jlimit (0, numBuiltInPalettes - 1, index);
    paletteIndex.exchange (index);
    customName() = {};

    writeSetting (SettingsKeys::tema, index);
    // The stored custom name has to be emptied too, or the next load would prefer that file over
    // the palette just chosen.
    writeSetting (SettingsKeys::temaPropio, juce::String());

    setColours (builtInPalettes[(size_t) index].colours);
    interfaceSettings().themeChanged();
}

bool applyThemeFile (const juce::File& file)
{
    // Reading comes before any change, so a failed read leaves the selection, settings and colours
    // as they were.
    const auto theme = readThemeFile (file);

    if (! theme)
        return false;

    // If nothing was loaded yet, the index is still -1, and the next currentThemeSelection() would
    // reload the settings over the colours set here. The stored palette fills it in, and the
    // `tema` setting itself is not touched.
    if (paletteIndex.load() < 0)
        paletteIndex.exchange (readStoredPaletteIndex());

    customName() = file.getFileName();
    // Only the name is stored, without its folder; loadThemeFromSettings() looks it up in the
    // themes folder.
    writeSetting (SettingsKeys::temaPropio, file.getFileName());

    setColours (theme->colours);
    interfaceSettings().themeChanged();
    return true;
}

int currentThemeSelection()
{
    if (paletteIndex.load() < 0)
        loadThemeFromSettings();

    return customName().isNotEmpty() ? numBuiltInPalettes : paletteIndex.load();
}

// The name comes from the theme's file name, not from its "nombre" attribute: "Mar.2.bvtema" gives
// "Mar.2", cut at the last dot.
ThemeData currentThemeData()
{
    ThemeData theme;
    const auto& name = customName();
    theme.name = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;

    for (int i = 0; i < ColourRoles::count; ++i)
        theme.colours[(size_t) i] = currentColour (i);

    return theme;
}

// The palette index and custom name stay unchanged, so previewed colours can be dropped by calling
// loadThemeFromSettings() again.
void setCurrentColours (const ThemeData& theme)
{
    setColours (theme.colours);
}

//==============================================================================
ThemesMenu buildThemesMenu (bool english)
{
    ThemesMenu menu;
    auto& e = menu.entries;
    const auto language = languageOf (english);

    // This call may load the settings, so it must precede customThemeFileName() below, which only
    // returns what is already in memory.
    const int selection = currentThemeSelection();

    for (int i = 0; i < numBuiltInPalettes; ++i)
        e.push_back (MenuEntry::item (ThemesMenuIds::firstPalette + i, paletteName (i, language), true, selection == i));

    const auto files = listThemeFiles();

    if (! files.isEmpty())
    {
        e.push_back (MenuEntry::separator());
        e.push_back (MenuEntry::header (text (MenuText::myThemes, language)));

        const auto custom = customThemeFileName();

        // Files are added to menu.files in the same order as their ids, which is what lets
        // fileFor() map an id back. With at most 100 files the ids run from 300 to 399 and stay
        // below newTheme at 400.
        for (int k = 0; k < juce::jmin (files.size(), ThemesMenuIds::maxFiles); ++k)
        {
            const auto& f = files.getReference (k);
            menu.files.add (f);
            e.push_back (MenuEntry::item (ThemesMenuIds::firstFile + k, f.getFileNameWithoutExtension(), true,
                                          selection == numBuiltInPalettes && f.getFileName() == custom));
        }

        if (files.size() > ThemesMenuIds::maxFiles)
            e.push_back (MenuEntry::item (ThemesMenuIds::moreFiles, moreFilesText (files.size() - ThemesMenuIds::maxFiles, language), false));
    }

    e.push_back (MenuEntry::separator());
    e.push_back (MenuEntry::item (ThemesMenuIds::newTheme, text (MenuText::newTheme, language)));
    e.push_back (MenuEntry::item (ThemesMenuIds::openFolder, text (MenuText::openThemesFolder, language)));
    return menu;
}

juce::File ThemesMenu::fileFor (int itemId) const
{
    // Id 302 gives index 2. Ids of palettes give a negative index and those from 400 up give at
    // least 100, beyond the list, so both yield an invalid File.
    const int index = itemId - ThemesMenuIds::firstFile;
    return index >= 0 && index < files.size() ? files.getReference (index) : juce::File();
}

ThemesMenuFollowUp handleThemesMenuResult (const ThemesMenu& menu, int itemId)
{
    using namespace ThemesMenuIds;

    if (itemId >= firstPalette && itemId < firstPalette + numBuiltInPalettes)
    {
        selectBuiltInTheme (itemId - firstPalette);
        return ThemesMenuFollowUp::coloursChanged;
    }

    // The file comes from the list captured with the menu, so files added or removed since then
    // cannot shift the choice to another theme. A file deleted meanwhile fails to read and is
    // reported as themeNotLoaded.
    if (const auto file = menu.fileFor (itemId); file != juce::File())
        return applyThemeFile (file) ? ThemesMenuFollowUp::coloursChanged : ThemesMenuFollowUp::themeNotLoaded;

    if (itemId == newTheme)
        return ThemesMenuFollowUp::openThemeEditor;

    if (itemId == openFolder)
    {
        const auto folder = themesFolder();
        // themesFolder() only computes a path, so the folder is created before the system is asked
        // to show it.
        folder.createDirectory();
        platform::openFolder (folder);
    }

    return ThemesMenuFollowUp::nothing;
}
