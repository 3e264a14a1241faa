#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "persistence/MenuModel.h"

#include <functional>

/** How a menu, the save dialog and a message about a chosen file reach the
    screen: by default the framework's asynchronous menu, file chooser and
    message box, which block nothing. Replaceable, so that a test can see what
    would be shown and answer in the user's place. The content holds them and
    hands them to the panels that show menus. */
struct Presenters
{
    using MenuPresenter = std::function<void (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)>)>;
    using ChooserPresenter = std::function<void (juce::FileChooser&, int flags, std::function<void (const juce::File&)>)>;
    using MessagePresenter = std::function<void (const juce::String& title, const juce::String& text)>;

    Presenters();

    MenuPresenter presentMenu;
    ChooserPresenter presentChooser;
    MessagePresenter presentMessage;

    /** Shows a menu in `owner`'s look under `anchor` (a component, or an area
        on the screen when the component is null) and calls onResult with the
        chosen item, or 0 when the menu was dismissed, unless `owner` is gone
        by then. */
    void showMenu (const juce::PopupMenu& menu, juce::Component& owner, juce::Component* anchor,
                   juce::Rectangle<int> screenArea, std::function<void (int)> onResult);
};

/** The framework's menu for a list of entries built in persistence/. */
juce::PopupMenu toPopupMenu (const MenuEntries& entries);
