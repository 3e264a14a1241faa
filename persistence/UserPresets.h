#pragma once

#include <juce_core/juce_core.h>

#include "persistence/MenuModel.h"

class StateStore;

/** User preset files (`*.pkpreset`) and the presets menu, as data.

    A preset file is the parameter state tree written as XML (root `PELK`, the
    live root properties, one `PARAM` per parameter); saving and loading are
    StateStore::saveUserPreset and loadUserPreset. Everything here runs
    on the message thread.
*/
inline constexpr const char* presetFileExtension = ".pkpreset";
inline constexpr const char* presetFilePattern = "*.pkpreset";

/** Preset files larger than this are not read (a preset is about 1 kB). */
inline constexpr juce::int64 maxPresetFileBytes = 1 << 20;

/** Documents/Brosvendaker/Pelk/Presets, computed on every call (not created). */
juce::File presetsFolder();

/** The `.pkpreset` files directly in the presets folder, in natural,
    case-insensitive order of their names; empty when the folder is missing.
    Names that are not valid UTF-8 are skipped. */
juce::Array<juce::File> listUserPresets();

/** The preset name of a file: its name without the extension, or the whole name
    when its only dot is the first character (".pkpreset" stays ".pkpreset"). */
juce::String presetNameOf (const juce::File& file);

//==============================================================================
namespace PresetsMenuIds
{
    inline constexpr int init = 1;
    inline constexpr int noneYet = 2;
    inline constexpr int save = 3;
    inline constexpr int openFolder = 4;
    inline constexpr int moreFiles = 5;        // "(N more in the folder)", never chosen
    inline constexpr int maxFiles = 100;       // files listed; the folder holds the rest
    inline constexpr int firstFactory = 500;  // 500 + factory preset index
    inline constexpr int firstUserFile = 1000; // 1000 + index in the listed files
}

struct PresetsMenu
{
    MenuEntries entries;
    juce::File folder;              // captured when the menu was built
    juce::Array<juce::File> files;  // likewise

    /** The listed preset file that an item stands for; none for other items. */
    juce::File fileFor (int itemId) const;
};

/** The presets menu in the chosen language. Nothing is ticked. */
PresetsMenu buildPresetsMenu (bool english);

enum class PresetsMenuFollowUp
{
    refreshLabel,    // refresh the presets button label
    showSaveDialog,  // open the save dialog (presetSaveDialog), then completePresetSave
    presetNotLoaded  // the chosen file (fileFor) is gone or is not a preset: nothing changed, say so
};

/** Carries out the chosen entry (0 when the menu was dismissed). The editor
    calls it only while the content that opened the menu still exists. */
PresetsMenuFollowUp handlePresetsMenuResult (StateStore& store, const PresetsMenu& menu, int itemId);

/** What the save dialog is opened with. */
struct PresetSaveDialog
{
    juce::String title;
    juce::File initialFile;
    juce::String pattern;
};

/** Creates the presets folder and proposes `<current preset name or "Preset">.pkpreset`
    in it. A name that would lead out of the folder is proposed in its
    legal-file-name form. */
PresetSaveDialog presetSaveDialog (const StateStore& store, bool english);

/** The file a chosen save path becomes: the same file with the extension
    "pkpreset" (replacing any other extension). */
juce::File presetFileForChosenPath (const juce::File& chosen);

/** After the save dialog closed with a file: writes the preset there (with the
    extension fixed). False when nothing was chosen or the write failed. */
bool completePresetSave (StateStore& store, const juce::File& chosen);
