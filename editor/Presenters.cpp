/*
 * Puts popup menus, a file chooser and warning boxes on the screen through three replaceable
 * callables, which the constructor fills with JUCE's asynchronous calls. showMenu settles where
 * the menu opens, gives a copy the owner's look and hands it to presentMenu with a guarded
 * callback. toPopupMenu turns a list of entries into a PopupMenu, in the same order.
 */
#include "editor/Presenters.h"

using namespace juce;

namespace
{
    void showMenuOnScreen (PopupMenu menu, const PopupMenu::Options& options, std::function<void (int)> onResult)
    {
        menu.showMenuAsync (options, std::move (onResult));
    }

    void showChooserOnScreen (FileChooser& chooser, int flags, std::function<void (const File&)> onChosen)
    {
        // Returns before the user has chosen, so the caller must keep the chooser alive until the
        // callback runs. A cancelled dialog passes on an empty File.
        chooser.launchAsync (flags, [onChosen = std::move (onChosen)] (const FileChooser& fc) { onChosen (fc.getResult()); });
    }

    void showMessageOnScreen (const String& title, const String& text)
    {
        AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon, title, text);
    }
}

Presenters::Presenters()
    : presentMenu (showMenuOnScreen),
      presentChooser (showChooserOnScreen),
      presentMessage (showMessageOnScreen)
{
}

void Presenters::showMenu (const PopupMenu& menu, Component& owner, Component* anchor, Rectangle<int> screenArea,
                           std::function<void (int)> onResult)
{
    auto options = PopupMenu::Options();
    options = anchor != nullptr ? options.withTargetComponent (anchor) : options.withTargetScreenArea (screenArea);

    // A copy, because setLookAndFeel changes the menu and the caller's is const.
    auto shown = menu;
    shown.setLookAndFeel (&owner.getLookAndFeel());

    presentMenu (std::move (shown), options, [shownBy = Component::SafePointer<Component> (&owner), onResult = std::move (onResult)] (int itemId)
    {
        // The editor may have been closed while the menu was open.
        if (shownBy != nullptr)
            onResult (itemId);
    });
}

PopupMenu toPopupMenu (const MenuEntries& entries)
{
    PopupMenu menu;

    for (const auto& e : entries)
    {
        if (e.kind == MenuEntry::Kind::separator)
            menu.addSeparator();
        else if (e.kind == MenuEntry::Kind::sectionHeader)
            menu.addSectionHeader (e.text);
        else
            menu.addItem (e.id, e.text, e.enabled, e.ticked);
    }

    return menu;
}
