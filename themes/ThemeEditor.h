#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/PelkLookAndFeel.h"

#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"

#include <array>
#include <functional>

/** Builds a custom colour theme: a card with eight colour swatches (one per
    colour role), a name field and SAVE / CANCEL / FOLDER.

    Every colour change becomes the current colours at once, so every open
    plug-in editor shows it while the user works; SAVE writes a theme file and
    selects it, CANCEL brings back the selected theme. The editor is shown in a
    window of its own and keeps the framework's default look for its field and
    buttons; the card, its texts and the swatches are painted in the current
    role colours. Message thread only.
*/
class ThemeEditor : public juce::Component,
                    private InterfaceSettings::Listener
{
public:
    /** One role's colour; a click opens the colour picker. */
    struct Swatch : public juce::Component
    {
        Swatch();
        ~Swatch() override;

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        Argb colour = 0;
        std::function<void()> onClick;
    };

    /** Starts from the current theme: its colours (live changes included) and
        its name, or "My theme" / "Mi tema" while a built-in palette is in use.
        Shows its texts in the language `settings` holds, and follows it. */
    explicit ThemeEditor (InterfaceSettings& settings);
    ~ThemeEditor() override;

    /** Called after every colour change (live preview). */
    std::function<void()> onChange;

    /** Called after a successful save and after cancel; the owner may destroy
        the editor inside it. */
    std::function<void()> onClose;

    /** Relabels everything in the interface language now chosen (ES/EN switched
        while the editor is open: called by the settings' change). */
    void refreshTexts();

    /** Sets role `index` (0..7, others ignored) to the colour made opaque, and
        makes the whole theme the current colours. Stores nothing. */
    void setRoleColour (int index, juce::Colour colour);

    /** Writes the theme to the themes folder under its cleaned name and selects
        it. On failure a warning box appears and the editor stays as it is. */
    bool save();

    /** Makes the theme selected in the settings current again, then closes. */
    void cancel();

    /** Creates the themes folder when missing and shows it in the file browser. */
    void openThemesFolder();

    /** Opens the live colour picker for a role, pointing at its swatch. */
    void openPicker (int roleIndex);

    const ThemeData& getTheme() const noexcept { return theme; }

    static constexpr int cardWidth = 440, cardHeight = 300;

    /** The card in an editor of `size` with the card moved by `offset` from its
        home in the bottom-right corner, kept inside the editor. */
    static juce::Rectangle<int> cardBounds (juce::Rectangle<int> size, juce::Point<int> offset);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct ThemeEditorAccess; // tests reach the children through this

    juce::Rectangle<int> card() const;
    void interfaceSettingChanged (InterfaceSettings::Change change) override;

    InterfaceSettings& settings;

    // Before the children: they draw with it until they are gone. Its own
    // window gets no look from the plug-in window, so the card carries PELK's
    // (SAVE filled in the highlight colour, CANCEL and FOLDER plain).
    PelkLookAndFeel lookAndFeel;

    juce::Point<int> dragOffset, dragOffsetAtMouseDown;
    ThemeData theme;
    std::array<Swatch, ColourRoles::count> swatches;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton, cancelButton, folderButton;
    bool nameIsProposed = false;    // the name field holds the default name, untouched

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeEditor)
};
