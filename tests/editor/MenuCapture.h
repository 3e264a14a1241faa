#pragma once

// Stands in for the user in front of the editor's menus, save dialog, message
// boxes and file browser: what the content would show is kept here, and a test
// answers it.

#include "EditorFixture.h"
#include "platform/Platform.h"

#include <vector>

/** The menus and save dialogs a content asked to show, and the folders it asked
    to open, in order. No menu, dialog or file browser reaches the screen. */
struct MenuCapture
{
    struct ShownMenu
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void (int)> answer;
    };

    struct ShownChooser
    {
        int flags = 0;
        std::function<void (const juce::File&)> answer;
    };

    struct ShownMessage
    {
        juce::String title, text;
    };

    explicit MenuCapture (PelkContent& content)
    {
        content.presentMenu = [this] (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> answer) {
            menus.push_back ({ std::move (menu), options, std::move (answer) });
        };
        content.presentChooser = [this] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> answer) {
            choosers.push_back ({ flags, std::move (answer) });
        };
        content.presentMessage = [this] (const juce::String& title, const juce::String& text) { messages.push_back ({ title, text }); };
        previousOpener = platform::setFolderOpener ([this] (const juce::File& f) { openedFolders.add (f); });
    }

    ~MenuCapture() { platform::setFolderOpener (previousOpener); }

    ShownMenu& lastMenu()
    {
        EXPECT_FALSE (menus.empty());
        return menus.back();
    }

    /** The entries of a menu, one line each: "id text" with " [x]" when ticked
        and " (off)" when disabled; "---" for a separator, "# text" for a header. */
    static juce::StringArray lines (const juce::PopupMenu& menu)
    {
        juce::StringArray out;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                out.add ("---");
            else if (item.isSectionHeader)
                out.add ("# " + item.text);
            else
                out.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (off)"));
        }

        return out;
    }

    std::vector<ShownMenu> menus;
    std::vector<ShownChooser> choosers;
    std::vector<ShownMessage> messages;
    juce::Array<juce::File> openedFolders;
    platform::FolderOpener previousOpener;
};
