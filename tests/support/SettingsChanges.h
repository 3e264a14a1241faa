#pragma once

#include "persistence/InterfaceSettings.h"
#include "tests/support/SettingsChanges.h"

/** Counts what the process's settings object tells its listeners while this
    lives: a test's view of who heard of a change. */
struct SettingsChanges : InterfaceSettings::Listener
{
    SettingsChanges() { interfaceSettings().addListener (this); }
    ~SettingsChanges() override { interfaceSettings().removeListener (this); }

    void interfaceSettingChanged (InterfaceSettings::Change change) override
    {
        ++(change == InterfaceSettings::Change::language ? language : change == InterfaceSettings::Change::tips ? tips : theme);
    }

    int language = 0, tips = 0, theme = 0;
};
