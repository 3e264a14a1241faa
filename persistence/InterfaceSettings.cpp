/*
 * Caches the language and tooltip choices as atomics holding -1 until read, then 0 or 1. A getter
 * fills its cache from the settings file on first use; a setter updates the cache, then the file,
 * then tells the listeners, so one that asks back gets the new value. A theme change is only
 * announced, with no value kept here.
 */
#include "persistence/InterfaceSettings.h"

#include "platform/Platform.h"
#include "persistence/Settings.h"

namespace
{
    int readChoice (const char* key, int defaultValue)
    {
        // Any nonzero number becomes 1, so a stored -1 can't pass for the unread mark.
        return readIntSetting (key, defaultValue) != 0 ? 1 : 0;
    }
}

bool InterfaceSettings::isEnglish() const
{
    if (englishRead.load() < 0)
    {
        // With "es-MX" the default is 0, Spanish; a stored 1 still wins.
        const bool spanishSystem = platform::userLanguage().startsWithIgnoreCase ("es");
        englishRead.store (readChoice (SettingsKeys::lang, spanishSystem ? 0 : 1));
    }

    return englishRead.load() == 1;
}

void InterfaceSettings::setEnglish (bool english)
{
    englishRead.exchange (english ? 1 : 0);
    writeSetting (SettingsKeys::lang, english ? 1 : 0);
    tell (Change::language);
}

bool InterfaceSettings::tipsEnabled() const
{
    if (tipsRead.load() < 0)
        tipsRead.store (readChoice (SettingsKeys::tips, 1));

    return tipsRead.load() == 1;
}

void InterfaceSettings::setTipsEnabled (bool on)
{
    tipsRead.exchange (on ? 1 : 0);
    writeSetting (SettingsKeys::tips, on ? 1 : 0);
    tell (Change::tips);
}

void InterfaceSettings::themeChanged()
{
    tell (Change::theme);
}

void InterfaceSettings::addListener (Listener* listener)
{
    listeners.add (listener);
}

void InterfaceSettings::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void InterfaceSettings::forgetCachedValues()
{
    // Listeners aren't told; the next getter call reads the file again.
    englishRead.store (-1);
    tipsRead.store (-1);
}

void InterfaceSettings::tell (Change change)
{
    // Listeners are views: they hear of a change on the message thread, also
    // when a theme was first loaded from elsewhere (REAPER's drawing thread).
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
    {
        listeners.call ([change] (Listener& l) { l.interfaceSettingChanged (change); });
        return;
    }

    // Runs tell() again on the message thread, where the check above passes.
    juce::MessageManager::callAsync ([this, change] { tell (change); });
}

InterfaceSettings& interfaceSettings()
{
    static InterfaceSettings settings;
    return settings;
}
