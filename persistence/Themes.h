#pragma once

#include <juce_core/juce_core.h>

#include "persistence/MenuModel.h"
#include "persistence/TextTable.h"

#include <array>
#include <atomic>
#include <optional>

/** The colour model: eight colour roles, six built-in palettes, custom themes
    stored as `.bvtema` files, and the process-wide current colours that every
    drawing routine reads when it paints.

    Colours are 32-bit ARGB values (alpha in the top byte), the framework's
    Colour layout. Everything here runs on the message thread; the selection
    is atomic because every PELK instance in the process shares it. Every
    change of the selected theme is told to the settings object's listeners
    (persistence/InterfaceSettings.h).
*/
namespace ColourRoles
{
    enum Role
    {
        fondo,
        panel,
        placa,
        acento,
        destacado,
        texto,
        rotulos,
        secundario
    };

    inline constexpr int count = 8;

    /** Attribute names in theme files, in role order. */
    inline constexpr const char* keys[count] = { "fondo", "panel", "placa", "acento", "destacado", "texto", "rotulos", "secundario" };

    /** What the theme editor shows for a role. */
    juce::String label (int role, Language language);
}

using Argb = juce::uint32;
using RoleColours = std::array<Argb, ColourRoles::count>;

/** A theme: a name (at most 60 characters when it comes from a file or the
    theme editor) and one opaque colour per role. */
struct ThemeData
{
    juce::String name;
    RoleColours colours {};

    bool operator== (const ThemeData& other) const { return name == other.name && colours == other.colours; }
    bool operator!= (const ThemeData& other) const { return ! operator== (other); }
};

struct BuiltInPalette
{
    const char* spanishName; // UTF-8
    const char* englishName;
    RoleColours colours;
};

inline constexpr int numBuiltInPalettes = 6;
extern const std::array<BuiltInPalette, numBuiltInPalettes> builtInPalettes;

/** Palette `index` (clamped to 0..5) by name in the chosen language. */
juce::String paletteName (int index, Language language);

/** Warning highlights: belongs to no palette, set again whenever colours are set. */
inline constexpr Argb themeAlertColour = 0xffff4a3d;

/** The theme name length kept from files and the theme editor. */
inline constexpr int maxThemeNameLength = 60;

/** Theme files larger than this are not read. */
inline constexpr juce::int64 maxThemeFileBytes = 65536;

inline constexpr const char* themeFileExtension = ".bvtema";

//==============================================================================
// Process-wide current theme.

/** Whether a theme was made current since the process started (or since
    forgetLoadedTheme()). */
bool isThemeLoaded() noexcept;

/** Forgets which theme was loaded, as in a new process: the next selection
    query reads the settings again. For tests; the plug-in never calls it. */
void forgetLoadedTheme() noexcept;

/** The current colour of a role (0 until the first load). */
Argb currentColour (int role) noexcept;

/** The alert colour (0 until the first load, then themeAlertColour). */
Argb currentAlertColour() noexcept;

/** File name (with extension, no folder) of the custom theme in use; empty while
    a built-in palette is in use. */
juce::String customThemeFileName();

//==============================================================================
/** Documents/Brosvendaker/Temas, computed on every call. */
juce::File themesFolder();

/** A theme name made fit to be a file name: trimmed, without the characters the
    framework's legal-file-name rule removes, without trailing dots and spaces,
    at most 60 characters. May be empty. */
juce::String safeThemeFileName (const juce::String& name);

/** Where a theme of this name is saved: safeThemeFileName(name) + ".bvtema"
    directly in the themes folder (a name starting with "~" included); an
    invalid File when the safe name is empty. */
juce::File themeFileFor (const juce::String& themeName);

/** Reads "#rrggbb" or "rrggbb" (either case, white space around allowed) as an
    opaque colour; anything else gives nothing. */
std::optional<Argb> parseHexColour (const juce::String& text);

/** Writes the theme as a BVTEMA element, creating the folder if needed. The file
    is replaced whole or left as it was. */
bool writeThemeFile (const ThemeData& theme, const juce::File& file);

/** Reads a theme file; nothing when it is missing, not a regular file, larger
    than 65536 bytes, not safe XML, not BVTEMA, or lacks a well-formed colour. */
std::optional<ThemeData> readThemeFile (const juce::File& file);

/** The `.bvtema` files directly in the themes folder, in natural,
    case-insensitive order of their names; names that are not valid UTF-8 are
    skipped. */
juce::Array<juce::File> listThemeFiles();

/** Makes the theme selected in the settings current (the custom theme when its
    file is readable, else the built-in palette in `tema`). */
void loadThemeFromSettings();

/** Makes palette `index` (clamped to 0..5) current and stores the choice. */
void selectBuiltInTheme (int index);

/** Makes the theme in `file` current and stores the choice; false when the file
    cannot be read as a theme (then nothing changes). */
bool applyThemeFile (const juce::File& file);

/** 0..5 for a built-in palette, 6 for a custom theme (loads the settings first
    when nothing was loaded yet). */
int currentThemeSelection();

/** The current theme: the custom theme's name (empty for a palette) and the
    current colours, live-preview changes included. */
ThemeData currentThemeData();

/** Sets the current colours (and the alert colour) without storing anything and
    without telling anybody: the theme editor's live preview. */
void setCurrentColours (const ThemeData& theme);

/** Whether a stored `temaPropio` is a plain file name in the themes folder: it
    equals its own safe form, and its name without the extension keeps to the
    60-character limit. */
bool isPlainThemeFileName (const juce::String& fileName);

//==============================================================================
// The themes menu, as data.

namespace ThemesMenuIds
{
    inline constexpr int firstPalette = 200;  // 200 + palette index
    inline constexpr int firstFile = 300;     // 300 + index in the listed files
    inline constexpr int maxFiles = 100;
    inline constexpr int newTheme = 400;
    inline constexpr int openFolder = 401;
    inline constexpr int moreFiles = 402;     // "(N more in the folder)", never chosen
}

struct ThemesMenu
{
    MenuEntries entries;
    juce::Array<juce::File> files; // the files shown, captured when the menu was built

    /** The listed theme file that an item stands for; none for other items. */
    juce::File fileFor (int itemId) const;
};

/** The themes menu in the chosen language, with the current selection ticked. */
ThemesMenu buildThemesMenu (bool english);

enum class ThemesMenuFollowUp
{
    nothing,         // dismissed, or nothing for the editor to do
    coloursChanged,  // a theme was selected: apply the colours to the controls and repaint
    openThemeEditor, // "New theme from these colours..."
    themeNotLoaded   // the chosen file (fileFor) is gone or is not a theme: nothing changed, say so
};

/** Carries out the chosen entry of a menu built by buildThemesMenu(). */
ThemesMenuFollowUp handleThemesMenuResult (const ThemesMenu& menu, int itemId);
