#pragma once

#include <juce_events/juce_events.h>

#include "persistence/TextTable.h"

#include <atomic>

/** The interface choices that every PELK window of the process shares, as the
    settings file holds them: the language (`lang`), the tooltips (`tips`) and
    the theme (`tema`, `temaPropio`, whose colours persistence/Themes.h keeps).

    The language and the tooltip choice are read from the file once per process
    and written through at every change; keys that other processes write are
    kept (see writeSetting()). Whoever shows these choices listens: every
    listener is told of each change, on the message thread, so that all open
    windows (and REAPER's mixer panel) follow it at once. The values may be read
    from any thread; changes and listeners belong to the message thread.
*/
class InterfaceSettings
{
public:
    enum class Change
    {
        language,
        tips,
        theme
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void interfaceSettingChanged (Change change) = 0;
    };

    /** The interface language: true for English. When `lang` is absent,
        Spanish on a Spanish-speaking system, else English. */
    bool isEnglish() const;
    Language language() const { return languageOf (isEnglish()); }
    void setEnglish (bool english);

    /** Whether explanatory tooltips are shown (default on). */
    bool tipsEnabled() const;
    void setTipsEnabled (bool on);

    /** Tells the listeners that the selected theme changed (persistence/Themes.h
        calls it after every selection; a live preview is not a selection). */
    void themeChanged();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Forgets the language and tooltip choices read, so that the next read
        takes them from the file again. For tests; the plug-in never calls it. */
    void forgetCachedValues();

private:
    void tell (Change change);

    // -1 until the key was read.
    mutable std::atomic<int> englishRead { -1 };
    mutable std::atomic<int> tipsRead { -1 };
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
};

/** The process's settings object. The one place that reaches it: whoever builds
    an editor, a theme editor or a mixer panel takes it here and hands it down. */
InterfaceSettings& interfaceSettings();
