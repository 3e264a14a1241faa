#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CurveView.h"
#include "editor/EditorParts.h"
#include "editor/Knob.h"
#include "editor/LangTooltipWindow.h"
#include "editor/LoudnessHistory.h"
#include "editor/LoudnessView.h"
#include "editor/MeterBar.h"
#include "editor/MeterReadouts.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"
#include "editor/ReductionBar.h"
#include "editor/ViewSwitch.h"
#include "editor/WaveHistory.h"
#include "editor/WaveView.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"
#include "persistence/UserPresets.h"
#include "themes/ThemeEditor.h"
#include "themes/VentanaTema.h"

#include <array>
#include <functional>


/** Everything inside the plug-in window, laid out in the 900 x 520 design space:
    views, knobs, meters and buttons, the painted panels and captions, undo and
    redo, the A/B slots and the 33 ms refresh timer. */
class PelkContent : public juce::Component,
                    private juce::Timer,
                    private InterfaceSettings::Listener
{
public:
    explicit PelkContent (const EditorParts& parts);
    ~PelkContent() override;

    /** Re-reads the theme and the language into everything that caches them
        (told by the settings whenever either changes, in any window). */
    void refreshTheme();

    /** The cheap per-tick refresh of button texts and states. */
    void refreshStates();

    /** The settings button's click: swaps the main knobs for the fine settings. */
    void toggleSettings();

    /** Creates or destroys the tooltip window. */
    void setTooltipsEnabled (bool on);
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

    /** One timer tick, also called directly by benchmarks. */
    void timerCallback() override;

    //==============================================================================
    // Header switches, menus, the About window and the theme editor.

    /** The "?" switch: stores its state and shows or hides tooltips. */
    void toggleTips();

    /** ES/EN: switches the interface language and relabels everything. */
    void toggleLanguage();

    void showQualityMenu();
    void showTargetMenu();

    /** Shows the loudness panel, or the curve, in the curve panel. */
    void showLoudnessView (bool shown);

    /** Starts the integrated figure, the range, the maxima and the history afresh. */
    void resetLoudness();
    void showPresetsMenu();
    void showThemesMenu();

    /** Carries out a presets menu entry chosen from `menu`. */
    void handlePresetsMenuResult (const PresetsMenu& menu, int itemId);

    /** The About window (a click on the product name); it leads to the themes menu. */
    void showAboutWindow();

    /** Opens the theme editor in its window, replacing one already open. */
    void openThemeEditor();

    /** Shows a menu under `anchor` (a component, or an area on the screen when
        the component is null) and calls onResult with the chosen item, or 0
        when the menu was dismissed, unless this content is gone by then. */
    void showPopupMenu (const juce::PopupMenu& menu, juce::Component* anchor, juce::Rectangle<int> screenArea,
                        std::function<void (int)> onResult);

    /** How a menu reaches the screen, and how the save dialog does: the
        framework's asynchronous menu and file chooser. Replaceable, so that a
        test can see what would be shown and answer in the user's place. */
    using MenuPresenter = std::function<void (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)>)>;
    using ChooserPresenter = std::function<void (juce::FileChooser&, int flags, std::function<void (const juce::File&)>)>;
    MenuPresenter presentMenu;
    ChooserPresenter presentChooser;

    /** How a message about a file the user chose reaches the screen: the
        framework's asynchronous message box, which blocks nothing.
        Replaceable, as the menus are. */
    using MessagePresenter = std::function<void (const juce::String& title, const juce::String& text)>;
    MessagePresenter presentMessage;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The latency under the meters, in milliseconds at the prepared rate. */
    juce::String latencyReadout() const;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    void configureButtons();
    /** What SETTINGS shows in the main knobs' place. */
    std::array<juce::Component*, 7> fineSettings();
    void addChildren();
    void paintHeader (juce::Graphics&);
    void paintPanels (juce::Graphics&);
    void paintReadouts (juce::Graphics&);
    void updateMeters();
    void forgetFeedsFromBefore();
    int currentQualityIndex() const;
    void selectCompareSlot (int slot);
    void handleQualityMenuResult (int itemId);
    void handleTargetMenuResult (int itemId);
    void handleThemesMenuResult (const ThemesMenu& menu, int itemId);
    void showPresetSaveDialog();
    void sayAboutChosenFile (TextId title, TextId message, const juce::File& file);
    void aboutWindowClosed (int result);
    void undo();
    void redo();
    void interfaceSettingChanged (InterfaceSettings::Change change) override;

    EditorParts parts;
    InterfaceSettings& settings;
    PelkLookAndFeel lookAndFeel;
    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    WaveHistory waveHistory;
    LoudnessHistory loudnessHistory;
    WaveView waveView;
    CurveView curveView;
    LoudnessView loudnessView;
    ViewSwitch viewSwitch;
    ReductionBar reductionBar;
    Knob pushKnob, ceilingKnob, inputKnob, effectKnob, curveKnob, outputKnob, releaseKnob, linkKnob;
    MeterBar inMeter, outMeter, luMeter;
    juce::TextButton deltaButton, settingsButton, clipButton, autoButton, bypassButton, qualityButton, languageButton,
        presetsButton, aButton, bButton, undoButton, redoButton, matchButton, tipsButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment, bypassAttachment, clipAttachment,
        autoAttachment;
    std::unique_ptr<juce::FileChooser> saveChooser;
    std::unique_ptr<ThemeEditor> themeEditor;
    std::unique_ptr<fam::VentanaTema> themeWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;
    MeterReadouts readouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkContent)
};
