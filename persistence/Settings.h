#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The per-user settings file, shared by every PELK instance in every host.

    Keys: `lang` (1 English, 0 Spanish), `tips` (1 tooltips on), `tema` (built-in
    palette 0..5) and `temaPropio` (file name of the custom theme). Keys that
    PELK does not know are read in and written back unchanged.

    Every call opens the file, does its work and closes it again; no settings
    object outlives a call. Writes go through writeSetting(), which holds the
    inter-process lock "Brosvendaker_Pelk" while it reads, changes and saves the
    file, so that processes writing at the same time keep each other's keys.
    All of this runs on the message thread.
*/
namespace SettingsKeys
{
    inline constexpr const char* lang = "lang";
    inline constexpr const char* tips = "tips";
    inline constexpr const char* tema = "tema";
    inline constexpr const char* temaPropio = "temaPropio";
}

/** The options the settings file is opened with. */
juce::PropertiesFile::Options settingsOptions();

/** Where the settings file lives: Brosvendaker/Pelk.settings in the
    application-data folder (on Linux the home folder, as the framework's
    defaults put it).
*/
juce::File settingsFile();

/** A freshly read settings file; the caller owns it. Destroying it saves any
    change made to it (and writes nothing when it was only read). A file too
    damaged to be parsed safely reads as empty and is not written by this object.
*/
std::unique_ptr<juce::PropertiesFile> openSettings();

/** Reads one integer key; a text that does not begin with a number reads 0. */
int readIntSetting (const juce::String& key, int defaultValue);

/** Reads one string key. */
juce::String readStringSetting (const juce::String& key, const juce::String& defaultValue = {});

/** Sets one key under the inter-process lock (waiting at most 2000 ms for it,
    then going on without it). Returns true when the file was saved or had
    nothing to save.
*/
bool writeSetting (const juce::String& key, const juce::var& value);

/** The interface language: true for English. The file is read once per process;
    when `lang` is absent, Spanish on a Spanish-speaking system, else English.
*/
bool isEnglish();
void setEnglish (bool english);

/** Whether explanatory tooltips are shown (default on). Read once per process. */
bool tipsEnabled();
void setTipsEnabled (bool on);

/** Forgets the cached language and tooltip choices, so that the next call reads
    the file again. For tests; the plug-in never calls it.
*/
void forgetCachedSettings();
