#include "editor/PelkContent.h"

#include "editor/EditorLayout.h"
#include "engine/AnalysisFeeds.h"
#include "engine/SignalChain.h"
#include "persistence/StateStore.h"
#include "persistence/Themes.h"
#include "ui/PelkLookAndFeel.h"

using namespace juce;
namespace L = EditorLayout;

namespace
{
    const EditorParts& loadSettingsFirst (const EditorParts& parts)
    {
        // Every editor opened shows the theme selected on disk.
        loadThemeFromSettings();
        useKnownFonts();
        return parts;
    }

    void repaintWithChildren (Component& c)
    {
        c.repaint();

        for (auto* child : c.getChildren())
            repaintWithChildren (*child);
    }
}

PelkContent::PelkContent (const EditorParts& p)
    : parts (loadSettingsFirst (p)),
      settings (p.settings),
      header (p.parameters, p.undoManager, p.store, p.chain, p.settings, *this),
      views (p.parameters, p.feeds.loudness, p.view, p.settings, p.processor, *this),
      meters (p.parameters, p.processor, p.chain),
      knobs (p.parameters, p.settings)
{
    setLookAndFeel (&lookAndFeel);

    for (auto* panel : panels())
        addAndMakeVisible (panel);

    header.onColoursChanged = [this]
    {
        refreshTheme();
        repaint();
    };

    setTooltipsEnabled (settings.tipsEnabled());
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    refreshTheme();
    forgetFeedsFromBefore();
    settings.addListener (this);
    startTimer (33);
}

PelkContent::~PelkContent()
{
    settings.removeListener (this);
    stopTimer();
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

std::array<Component*, 4> PelkContent::panels()
{
    return { &header, &views, &meters, &knobs };
}

void PelkContent::forgetFeedsFromBefore()
{
    // The mixer panel keeps the analysis running while no editor is open: what it
    // left in the queue and in the peak feeds is old by now, and belongs to no view.
    parts.feeds.inputPeakDb.exchange (-100.0f);
    parts.feeds.outputPeakDb.exchange (-100.0f);

    WaveRecord stale[AnalysisFeeds::waveReadLimit];

    while (parts.feeds.readWaveRecords (stale, AnalysisFeeds::waveReadLimit) > 0)
    {
    }
}

//==============================================================================
void PelkContent::refreshTheme()
{
    lookAndFeel.applyThemeColours();
    header.refreshTheme();
    knobs.refreshTheme();
    header.refreshStates();
    repaintWithChildren (*this);
}

// Every window of the process follows a choice made in any of them (or a
// theme chosen elsewhere) at once.
void PelkContent::interfaceSettingChanged (InterfaceSettings::Change change)
{
    if (change == InterfaceSettings::Change::tips)
    {
        const bool on = settings.tipsEnabled();
        header.showTipsChoice (on);
        setTooltipsEnabled (on);
        return;
    }

    refreshTheme();
}

void PelkContent::setTooltipsEnabled (bool on)
{
    if (on && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<LangTooltipWindow> (this, 600, settings);
    else if (! on)
        tooltipWindow.reset();
}

//==============================================================================
void PelkContent::mouseDown (const MouseEvent&)
{
    parts.store.beginUndoStep();
}

// Also called for releases on the children (the content listens to them all;
// the panels let clicks between their children through to the content): only
// a click on the header's emblem or product name that did not move (however
// long it was held) opens the About window.
void PelkContent::mouseUp (const MouseEvent& e)
{
    if (e.eventComponent == this && ! e.source.hasMovedSignificantlySincePressed()
        && L::productName.toFloat().contains (e.position))
        header.showAboutWindow();
}

bool PelkContent::keyPressed (const KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown())
        return false;

    // Ctrl+Z arrives as 'z' on some platforms: compare without case.
    const auto code = CharacterFunctions::toUpperCase ((juce_wchar) key.getKeyCode());

    if (code == 'Z' && ! mods.isShiftDown())
        header.undo();
    else if (code == 'Z' || code == 'Y')
        header.redo();
    else
        return false;

    return true;
}

// The timer moves the data; the panels' paint only draws it. The true-peak
// feeds are read and reset in one exchange: a tick in which the audio thread
// delivered nothing reads -100 and the bars fall.
void PelkContent::timerCallback()
{
    auto& feeds = parts.feeds;
    meters.showReduction (views.takeFeeds (feeds));

    const float inputPeak = feeds.inputPeakDb.exchange (-100.0f);
    const float outputPeak = feeds.outputPeakDb.exchange (-100.0f);
    meters.showLevels (inputPeak, outputPeak, feeds.loudnessGainLu.load());

    header.refreshStates();
    meters.repaint (L::meterPanel);
}

//==============================================================================
// Every panel spans the whole design space, so that each control keeps the
// design-space bounds EditorLayout gives it (the panels place their children
// from it, and draw their painted panels at its rectangles); the panels take
// no clicks of their own (see the panels' constructors).
void PelkContent::resized()
{
    for (auto* panel : panels())
        panel->setBounds (getLocalBounds());
}

void PelkContent::paint (Graphics& g)
{
    g.fillAll (roleColour (ColourRoles::fondo));
}
