#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

/** The per-user settings file, shared by every PELK instance in every host.

    Keys: `lang` (1 English, 0 Spanish), `tips` (1 tooltips on), `tema` (built-in
    palette 0..5) and `temaPropio` (file name of the custom theme). Keys that
    PELK does not know are read in and written back unchanged.

    The file keeps the framework's properties-file layout (a PROPERTIES element
    with one VALUE element per key, `name` and `val` attributes), but PELK
    reads and writes it itself: the framework parses every value as markup when
    it saves (a value such as "<b x='1'/>" would come back as an element, and
    some values hang its parser), and it replaces the file even after a short
    write. Values are text and stay text; the file is replaced whole, through a
    temporary file, or not at all.

    Every call reads the file, does its work and lets go of it again. Writes go
    through writeSetting(), which holds a per-user lock (the file
    "Pelk.settings.lock" beside the settings file, then the settings folder
    itself, which cannot be removed as a lock file can) while it reads,
    changes and saves the file, so that processes writing at the same time
    keep each other's keys; a write that cannot take the lock is not made. A
    settings file that is a symbolic link is written through it. A settings
    file that PELK cannot read is never overwritten:
    the next write moves it aside as "Pelk.settings.unreadable" (or
    "...unreadable-2" and so on) and says so on stderr.
    All of this runs on the message thread.
*/
namespace SettingsKeys
{
    inline constexpr const char* lang = "lang";
    inline constexpr const char* tips = "tips";
    inline constexpr const char* tema = "tema";
    inline constexpr const char* temaPropio = "temaPropio";
}

/** The framework's options for the settings file, which fix where it lives. */
juce::PropertiesFile::Options settingsOptions();

/** Where the settings file lives: Brosvendaker/Pelk.settings in the
    application-data folder (on Linux the home folder, as the framework's
    defaults put it).
*/
juce::File settingsFile();

/** The lock file beside the settings file: Brosvendaker/Pelk.settings.lock. */
juce::File settingsLockFile();

enum class SettingsFileState
{
    missing,    // no settings yet: every key takes its default
    read,
    unreadable  // not a regular file, too large, not UTF-8 or not a settings document
};

/** The keys and values of the settings file, in file order. Keys are
    case-sensitive; a key stored twice keeps its place and its last value.
    Lookups are hashed: a file may hold many thousand keys. */
class StoredSettings
{
public:
    bool contains (const juce::String& key) const;
    juce::String get (const juce::String& key, const juce::String& defaultValue = {}) const;
    void set (const juce::String& key, const juce::String& value);
    void clear();

    int size() const noexcept { return (int) entries.size(); }
    const std::vector<std::pair<juce::String, juce::String>>& all() const noexcept { return entries; }

private:
    std::vector<std::pair<juce::String, juce::String>> entries;
    std::unordered_map<juce::String, size_t> index;
};

/** Reads every key of the settings file into `values` (emptied first); an
    unreadable file gives no values. Takes no lock. */
SettingsFileState readSettingsFile (StoredSettings& values);

/** The stored values in a settings object that is not tied to the file: it
    never saves (write with writeSetting()). An unreadable file reads as empty.
    For callers that want the framework's interface; PELK itself reads keys
    through readSettingsFile().
*/
std::unique_ptr<juce::PropertiesFile> openSettings();

/** Reads one integer key; a text that does not begin with a number reads 0. */
int readIntSetting (const juce::String& key, int defaultValue);

/** Reads one string key. */
juce::String readStringSetting (const juce::String& key, const juce::String& defaultValue = {});

/** Sets one key under the settings lock, waiting at most 2000 ms for it. A
    write that cannot take the lock (another process held it for the whole wait,
    or it cannot be had at all) is not made: unlocked, it could drop another
    process's keys. It says so on stderr and returns false, as it does when a
    file stands where the settings folder should be. Returns true when the
    file was saved or had nothing to save; false when it was not saved, could not
    be written, or would grow past what is read back (maxStoredXmlBytes).
*/
bool writeSetting (const juce::String& key, const juce::var& value);
