/*
 * Lists the user's preset files, builds the presets menu as data and carries out the chosen entry
 * through StateStore. The menu captures its folder and files when built, and the handler works
 * from that copy, so an id keeps its meaning if the folder changes while the menu is open. Saving
 * takes two steps: presetSaveDialog() proposes a file, and completePresetSave() fixes the
 * extension of the chosen path and hands it to the store.
 */
#include "persistence/UserPresets.h"

#include "persistence/StateStore.h"
#include "platform/Platform.h"
#include "persistence/FileWriting.h"
#include "persistence/FolderFiles.h"
#include "persistence/MenuTexts.h"
#include "persistence/PluginState.h"
#include "persistence/XmlReading.h"

#include <algorithm>

juce::File presetsFolder()
{
    return platform::userDocumentsFolder().getChildFile ("Brosvendaker").getChildFile ("Pelk").getChildFile ("Presets");
}

juce::Array<juce::File> listUserPresets()
{
    return listFilesSortedIn (presetsFolder(), presetFilePattern);
}

juce::String presetNameOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

//==============================================================================
PresetsMenu buildPresetsMenu (bool english)
{
    PresetsMenu menu;
    menu.folder = presetsFolder();
    const auto files = listUserPresets();
    const int shown = juce::jmin (files.size(), PresetsMenuIds::maxFiles);
    // Only the listed files are kept, so positions in menu.files match the item ids. With 130
    // files in the folder, 100 get ids 1000 to 1099 and the last entry reports 30 more.
    menu.files.addArray (files, 0, shown);

    auto& e = menu.entries;
    const auto language = languageOf (english);

    e.push_back (MenuEntry::header (text (MenuText::factoryPresets, language)));

    for (int i = 0; i < StateStore::factoryPresetCount(); ++i)
        e.push_back (MenuEntry::item (PresetsMenuIds::firstFactory + i, StateStore::factoryPresetName (i, language)));

    e.push_back (MenuEntry::item (PresetsMenuIds::init, text (MenuText::initPreset, language)));
    e.push_back (MenuEntry::separator());
    e.push_back (MenuEntry::header (text (MenuText::myPresets, language)));

    if (menu.files.isEmpty())
        e.push_back (MenuEntry::item (PresetsMenuIds::noneYet, text (MenuText::noPresetsYet, language), false));

    for (int j = 0; j < menu.files.size(); ++j)
        e.push_back (MenuEntry::item (PresetsMenuIds::firstUserFile + j, presetNameOf (menu.files.getReference (j))));

    if (files.size() > shown)
        e.push_back (MenuEntry::item (PresetsMenuIds::moreFiles, moreFilesText (files.size() - shown, language), false));

    e.push_back (MenuEntry::separator());
    e.push_back (MenuEntry::item (PresetsMenuIds::save, text (MenuText::savePresetItem, language)));
    e.push_back (MenuEntry::item (PresetsMenuIds::openFolder, text (MenuText::openPresetsFolder, language)));
    return menu;
}

juce::File PresetsMenu::fileFor (int itemId) const
{
    // Id 1003 gives index 3. Smaller ids, including the 0 of a dismissed menu, give a negative
    // index and so an invalid File.
    const int index = itemId - PresetsMenuIds::firstUserFile;
    return index >= 0 && index < files.size() ? files.getReference (index) : juce::File();
}

// Ids are tested from the fixed ones to the file range, and an id that matches nothing changes
// nothing and ends in refreshLabel. The load runs only for a valid file, and its failure is the
// one case that gives presetNotLoaded.
PresetsMenuFollowUp handlePresetsMenuResult (StateStore& store, const PresetsMenu& menu, int itemId)
{
    using namespace PresetsMenuIds;

    if (itemId == init)
        store.resetToDefaults();
    else if (itemId >= firstFactory && itemId < firstFactory + StateStore::factoryPresetCount())
        store.applyFactoryPreset (itemId - firstFactory);
    else if (itemId == save)
        return PresetsMenuFollowUp::showSaveDialog;
    else if (itemId == openFolder)
    {
        menu.folder.createDirectory();
        platform::openFolder (menu.folder);
    }
    else if (const auto file = menu.fileFor (itemId); file != juce::File() && ! store.loadUserPreset (file))
        return PresetsMenuFollowUp::presetNotLoaded;

    return PresetsMenuFollowUp::refreshLabel;
}

PresetSaveDialog presetSaveDialog (const StateStore& store, bool english)
{
    const auto folder = presetsFolder();
    folder.createDirectory();

    auto name = store.getPresetName();

    if (name.isEmpty())
        name = "Preset";

    // The name comes from a host blob or a file: it only names a file, it never
    // leads the proposal out of the presets folder.
    auto proposal = childFileIn (folder, name + presetFileExtension);

    // An invalid File means that the name was not accepted as a direct child of the folder. The
    // legal form drops path separators, so "../Mix" becomes "..Mix"; if nothing is left, "Preset"
    // is used.
    if (proposal == juce::File())
    {
        const auto legal = juce::File::createLegalFileName (name).trimCharactersAtEnd (". ").trimStart();
        proposal = childFileIn (folder, (legal.isEmpty() ? juce::String ("Preset") : legal) + presetFileExtension);
    }

    // The last resort is a fixed name, for when even the legal form is refused.
    if (proposal == juce::File())
        proposal = childFileIn (folder, juce::String ("Preset") + presetFileExtension);

    return { text (MenuText::savePresetTitle, languageOf (english)), proposal, presetFilePattern };
}

// "Mix" and "Mix.wav" both become "Mix.pkpreset". "Mix.PKPRESET" is kept where file names ignore
// case and becomes "Mix.pkpreset" where they do not.
juce::File presetFileForChosenPath (const juce::File& chosen)
{
    // Where names are case-sensitive, "Mix.PKPRESET" would never be listed with
    // the presets: only the extension exactly as written counts there.
    const bool hasExtension = juce::File::areFileNamesCaseSensitive() ? chosen.getFileExtension() == presetFileExtension
                                                                      : chosen.hasFileExtension (presetFileExtension);
    return hasExtension ? chosen : chosen.withFileExtension (presetFileExtension);
}

bool completePresetSave (StateStore& store, const juce::File& chosen)
{
    // An empty path means that no file was chosen. It must be caught before the extension is
    // added, as there is no file name to put it on.
    if (chosen.getFullPathName().isEmpty())
        return false;

    return store.saveUserPreset (presetFileForChosenPath (chosen));
}
