#include "persistence/Settings.h"

#include "host/Platform.h"
#include "persistence/XmlReading.h"

#include <atomic>
#include <limits>

namespace
{
    constexpr const char* makerName = "Brosvendaker";
    constexpr const char* applicationName = "Pelk";
    constexpr int lockTimeoutMs = 2000;

    // Process-wide caches: -1 until the key was read.
    std::atomic<int> languageCache { -1 };
    std::atomic<int> tipsCache { -1 };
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

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    // A damaged file that would crash the framework's parser reads as empty
    // (and is not written back: the object has no file).
    const auto file = settingsFile();
    return std::make_unique<juce::PropertiesFile> (isSafeToParse (file) ? file : juce::File(), settingsOptions());
}

int readIntSetting (const juce::String& key, int defaultValue)
{
    const auto settings = openSettings();

    if (! settings->containsKey (key))
        return defaultValue;

    const double d = readStoredNumber (settings->getValue (key), (double) defaultValue);
    return d >= (double) std::numeric_limits<int>::min() && d <= (double) std::numeric_limits<int>::max() ? (int) d : defaultValue;
}

juce::String readStringSetting (const juce::String& key, const juce::String& defaultValue)
{
    return openSettings()->getValue (key, defaultValue);
}

bool writeSetting (const juce::String& key, const juce::var& value)
{
    juce::InterProcessLock lock (juce::String (makerName) + "_" + applicationName);
    const bool locked = lock.enter (lockTimeoutMs);

    // A damaged file reads as empty anyway: start a new one rather than fail
    // every write from now on.
    if (const auto file = settingsFile(); ! isSafeToParse (file))
        file.deleteFile();

    bool saved = false;
    {
        auto settings = openSettings();
        settings->setValue (key, value);
        saved = settings->saveIfNeeded();
    }

    if (locked)
        lock.exit();

    return saved;
}

bool isEnglish()
{
    const bool spanishSystem = platform::userLanguage().startsWithIgnoreCase ("es");

    if (languageCache.load() < 0)
        languageCache.store (readIntSetting (SettingsKeys::lang, spanishSystem ? 0 : 1) != 0 ? 1 : 0);

    return languageCache.load() == 1;
}

void setEnglish (bool english)
{
    languageCache.exchange (english ? 1 : 0);
    writeSetting (SettingsKeys::lang, english ? 1 : 0);
}

bool tipsEnabled()
{
    if (tipsCache.load() < 0)
        tipsCache.store (readIntSetting (SettingsKeys::tips, 1) != 0 ? 1 : 0);

    return tipsCache.load() == 1;
}

void setTipsEnabled (bool on)
{
    tipsCache.exchange (on ? 1 : 0);
    writeSetting (SettingsKeys::tips, on ? 1 : 0);
}

void forgetCachedSettings()
{
    languageCache.store (-1);
    tipsCache.store (-1);
}
