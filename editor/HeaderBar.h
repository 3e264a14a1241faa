#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "persistence/Themes.h"
#include "persistence/UserPresets.h"
#include "themes/ThemeEditor.h"
#include "themes/VentanaTema.h"
#include "ui/Texts.h"

#include <functional>
#include <memory>

class InterfaceSettings;
class SignalChain;
class StateStore;
struct Presenters;

/** The header: the emblem and the product name (the About window), the presets
    menu with the save dialog, A/B, undo and redo, MATCH, BYPASS, the quality
    menu, ES/EN and the tooltip switch, and the themes menu with the theme
    editor's window. */
class HeaderBar : public juce::Component
{
public:
    HeaderBar (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager, StateStore& store,
               SignalChain& chain, InterfaceSettings& settings, Presenters& presenters);
    ~HeaderBar() override;

    /** Called when a theme chosen here, or the theme editor's live preview,
        changed the colours: the whole window redraws in them. */
    std::function<void()> onColoursChanged;

    /** Re-reads the theme's accents and the language into the buttons. */
    void refreshTheme();

    /** The cheap per-tick refresh of button texts and states. */
    void refreshStates();

    /** Shows the tooltip choice in the "?" switch. */
    void showTipsChoice (bool on);

    /** The "?" switch: stores its state (every window follows it). */
    void toggleTips();

    /** ES/EN: switches the interface language (every window relabels). */
    void toggleLanguage();

    void showQualityMenu();
    void showPresetsMenu();
    void showThemesMenu();

    /** Carries out a presets menu entry chosen from `menu`. */
    void handlePresetsMenuResult (const PresetsMenu& menu, int itemId);

    /** The About window (a click on the product name); it leads to the themes
        menu. */
    void showAboutWindow();

    /** Opens the theme editor in its window, replacing one already open. */
    void openThemeEditor();

    /** Undo and redo of parameter moves, as the buttons and the keys do them. */
    void undo();
    void redo();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    void configureButtons();
    int currentQualityIndex() const;
    void selectCompareSlot (int slot);
    void handleQualityMenuResult (int itemId);
    void handleThemesMenuResult (const ThemesMenu& menu, int itemId);
    void showPresetSaveDialog();
    void sayAboutChosenFile (TextId title, TextId message, const juce::File& file);
    void aboutWindowClosed (int result);
    void coloursChanged();

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    StateStore& store;
    SignalChain& chain;
    InterfaceSettings& settings;
    Presenters& presenters;
    std::unique_ptr<juce::Drawable> emblem;
    juce::TextButton bypassButton, qualityButton, languageButton, presetsButton, aButton, bButton, undoButton,
        redoButton, matchButton, tipsButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::FileChooser> saveChooser;
    std::unique_ptr<ThemeEditor> themeEditor;
    std::unique_ptr<fam::VentanaTema> themeWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
