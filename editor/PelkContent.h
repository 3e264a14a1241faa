#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EditorParts.h"
#include "editor/HeaderBar.h"
#include "editor/KnobPanel.h"
#include "editor/LangTooltipWindow.h"
#include "editor/MeterPanel.h"
#include "editor/Presenters.h"
#include "editor/ViewsPanel.h"
#include "persistence/InterfaceSettings.h"
#include "ui/PelkLookAndFeel.h"

#include <array>
#include <memory>

/** Everything inside the plug-in window, laid out in the 900 x 520 design space:
    the header, the views, the meters and the knobs, each a panel that owns its
    controls and draws its own painted panel and captions, all four laid over
    the whole design space. The content holds the look, the tooltips and
    the presenters the panels show menus with, follows the shared settings, takes
    undo and redo keys, and runs the one 33 ms timer that moves the analysis
    feeds into the panels. */
class PelkContent : public juce::Component,
                    public Presenters,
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
    void refreshStates() { header.refreshStates(); }

    /** The settings button's click: swaps the main knobs for the fine settings. */
    void toggleSettings() { knobs.toggleSettings(); }

    /** Creates or destroys the tooltip window. */
    void setTooltipsEnabled (bool on);
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

    /** One timer tick, also called directly by benchmarks. */
    void timerCallback() override;

    // The header's switches and menus, as a click on them does them.
    void toggleTips() { header.toggleTips(); }
    void toggleLanguage() { header.toggleLanguage(); }
    void showQualityMenu() { header.showQualityMenu(); }
    void showPresetsMenu() { header.showPresetsMenu(); }
    void showThemesMenu() { header.showThemesMenu(); }
    void openThemeEditor() { header.openThemeEditor(); }

    /** The latency under the meters, in milliseconds at the prepared rate. */
    juce::String latencyReadout() const { return meters.latencyReadout(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    std::array<juce::Component*, 4> panels();
    void forgetFeedsFromBefore();
    void interfaceSettingChanged (InterfaceSettings::Change change) override;

    EditorParts parts;
    InterfaceSettings& settings;
    PelkLookAndFeel lookAndFeel;
    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    HeaderBar header;
    ViewsPanel views;
    MeterPanel meters;
    KnobPanel knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelkContent)
};
