#include "persistence/Settings.h"

#include "platform/FileLock.h"
#include "platform/Platform.h"
#include "persistence/FileReading.h"
#include "persistence/FileWriting.h"
#include "persistence/XmlReading.h"

#include <cstdio>
#include <limits>

namespace
{
    constexpr const char* makerName = "Brosvendaker";
    constexpr const char* applicationName = "Pelk";
    constexpr int lockTimeoutMs = 2000;

    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    void say (const juce::String& message)
    {
        std::fprintf (stderr, "PELK: %s\n", message.toRawUTF8());
    }

    // Every key of the file's VALUE elements, in file order. A value is the
    // `val` attribute, or the first child element as single-line text, which is
    // how the framework's own settings files stored values that looked like
    // markup. An element the framework's writer cannot write on one line (no
    // file the framework or PELK writes has one) reads as the attribute.
    bool readValues (const juce::XmlElement& document, StoredSettings& values)
    {
        if (! document.hasTagName (fileTag))
            return false;

        for (const auto* e : document.getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute (nameAttribute);

            if (name.isEmpty())
                continue;

            if (const auto* child = e->getFirstChildElement(); child != nullptr && ! child->isTextElement() && frameworkWritesOnOneLine (*child))
                values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            else
                values.set (name, e->getStringAttribute (valueAttribute));
        }

        return true;
    }

    bool writeValues (const StoredSettings& values, const juce::File& file)
    {
        // Values are written as attribute text, whatever they look like.
        juce::XmlElement document (fileTag);

        for (const auto& [key, value] : values.all())
        {
            auto* e = document.createNewChildElement (valueTag);
            e->setAttribute (nameAttribute, key);
            e->setAttribute (valueAttribute, value);
        }

        // Never write what could not be read back.
        juce::MemoryOutputStream text;
        document.writeTo (text, {});

        if (text.getDataSize() > maxStoredXmlBytes)
            return false;

        return writeBytesReplacingWhole (text.getData(), text.getDataSize(), file);
    }

    // "Pelk.settings.unreadable", then "-2", "-3" ... when that name is taken.
    juce::File asideFileFor (const juce::File& file)
    {
        const auto base = file.getFileName() + ".unreadable";
        auto aside = file.getSiblingFile (base);

        for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
            aside = file.getSiblingFile (base + "-" + juce::String (n));

        return aside;
    }

    bool keepAside (const juce::File& file)
    {
        const auto aside = asideFileFor (file);

        if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        {
            say ("the settings file " + file.getFullPathName() + " could not be read, nor moved aside; it was left as it is");
            return false;
        }

        say ("the settings file " + file.getFullPathName() + " could not be read; it was kept as "
             + aside.getFullPathName() + " and a new one was started");
        return true;
    }
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
    o.folderName = makerName;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File settingsFile()
{
    return platform::applicationDataFolder().getChildFile (makerName).getChildFile (juce::String (applicationName) + ".settings");
}

juce::File settingsLockFile()
{
    return settingsFile().getSiblingFile (settingsFile().getFileName() + ".lock");
}

//==============================================================================
bool StoredSettings::contains (const juce::String& key) const
{
    return index.find (key) != index.end();
}

juce::String StoredSettings::get (const juce::String& key, const juce::String& defaultValue) const
{
    const auto i = index.find (key);
    return i != index.end() ? entries[i->second].second : defaultValue;
}

void StoredSettings::set (const juce::String& key, const juce::String& value)
{
    if (const auto i = index.find (key); i != index.end())
    {
        entries[i->second].second = value;
        return;
    }

    index.emplace (key, entries.size());
    entries.emplace_back (key, value);
}

void StoredSettings::clear()
{
    entries.clear();
    index.clear();
}

//==============================================================================
SettingsFileState readSettingsFile (StoredSettings& values)
{
    values.clear();
    const auto stored = readBoundedFile (settingsFile(), (juce::int64) maxStoredXmlBytes);

    if (stored.outcome == BoundedRead::Outcome::missing)
        return SettingsFileState::missing;

    if (stored.outcome == BoundedRead::Outcome::refused)
        return SettingsFileState::unreadable;

    const auto document = parseStoredXmlBytes (stored.bytes.getData(), stored.bytes.getSize());

    if (document == nullptr || ! readValues (*document, values))
    {
        values.clear();
        return SettingsFileState::unreadable;
    }

    return SettingsFileState::read;
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    auto options = settingsOptions();
    options.doNotSave = true;

    // Not tied to the file: the values are read here, with PELK's own reader.
    auto settings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    StoredSettings values;
    readSettingsFile (values);

    for (const auto& [key, value] : values.all())
        settings->getAllProperties().set (key, value);

    settings->setNeedsToBeSaved (false);
    return settings;
}

int readIntSetting (const juce::String& key, int defaultValue)
{
    StoredSettings values;
    readSettingsFile (values);

    if (! values.contains (key))
        return defaultValue;

    const double d = readStoredNumber (values.get (key), (double) defaultValue);
    return d >= (double) std::numeric_limits<int>::min() && d <= (double) std::numeric_limits<int>::max() ? (int) d : defaultValue;
}

juce::String readStringSetting (const juce::String& key, const juce::String& defaultValue)
{
    StoredSettings values;
    readSettingsFile (values);
    return values.get (key, defaultValue);
}

namespace
{
    // The settings folder, created when missing. Another process may create it
    // at the same moment, so that our own mkdir finds it there: a folder is
    // what was wanted. Anything else in the way is said.
    juce::String whyNoFolder (const juce::File& folder)
    {
        const auto created = folder.createDirectory();

        if (created.wasOk() || folder.isDirectory())
            return {};

        if (folder.exists())
            return folder.getFullPathName() + " is a file, not a folder";

        return "the folder " + folder.getFullPathName() + " cannot be made (" + created.getErrorMessage() + ")";
    }

    // The settings lock: the lock file (which every PELK takes, also earlier
    // versions), then the settings folder itself. The lock file can be removed
    // by anyone while it is held, and a process that opens a new one then
    // writes alongside the holder; the folder cannot be removed while it
    // holds the settings. Where a folder cannot be locked, the lock file alone
    // guards the writes.
    struct SettingsLock
    {
        FileLock file, folder;

        FileLock::Outcome acquire (int timeoutMs)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            if (const auto taken = file.acquire (settingsLockFile(), timeoutMs); taken != FileLock::Outcome::acquired)
                return taken;

            const auto left = juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter()));

            if (folder.acquireFolder (settingsFile().getParentDirectory(), left) == FileLock::Outcome::timedOut)
                return FileLock::Outcome::timedOut;

            return FileLock::Outcome::acquired;
        }

        // Whether the writes are still guarded: always, under the folder's lock.
        bool stillGuards() const { return folder.isHeld() || file.isStillNamed (settingsLockFile()); }
    };
}

bool writeSetting (const juce::String& key, const juce::var& value)
{
    const auto file = settingsFile();
    const auto notSaved = [&key] (const juce::String& why)
    {
        say ("the setting \"" + key + "\" was not saved: " + why);
        return false;
    };

    if (const auto why = whyNoFolder (file.getParentDirectory()); why.isNotEmpty())
        return notSaved (why);

    // Without the lock another process's keys could be lost between our reading
    // the file and replacing it: such a write is not made, and says so.
    const auto lockFile = settingsLockFile();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SettingsLock lock;

        switch (lock.acquire (lockTimeoutMs))
        {
            case FileLock::Outcome::acquired:
                break;
            case FileLock::Outcome::unavailable:
                return notSaved ("the settings lock " + lockFile.getFullPathName() + " cannot be taken");
            case FileLock::Outcome::timedOut:
                return notSaved ("the settings lock was held by another process for " + juce::String (lockTimeoutMs) + " ms");
        }

        // Read inside the lock, so that keys written by other processes are kept.
        StoredSettings values;
        const auto state = readSettingsFile (values);

        // A file that PELK cannot read may still hold the user's settings, or be
        // something else: it is never overwritten, only moved aside.
        if (state == SettingsFileState::unreadable && ! keepAside (file))
            return false;

        const auto text = value.toString();

        if (state == SettingsFileState::read && values.contains (key) && values.get (key) == text)
            return true; // nothing to save

        values.set (key, text);

        // Under the lock file alone: the lock file removed or replaced while we
        // read, and another process may be writing under a new one. Start over
        // under that.
        if (! lock.stillGuards())
            continue;

        return writeValues (values, file);
    }

    return notSaved ("the settings lock " + lockFile.getFullPathName() + " kept being replaced");
}
