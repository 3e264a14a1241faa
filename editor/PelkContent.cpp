#include "editor/PelkContent.h"

#include "ui/Bilingual.h"
#include "ui/Texts.h"
#include "editor/EditorLayout.h"
#include "ui/NumberText.h"
#include "editor/ParameterValue.h"
#include "engine/SignalChain.h"
#include "persistence/StateStore.h"
#include "persistence/ViewState.h"
#include "persistence/PluginState.h"

#include <BinaryData_PelkEditor.h>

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

    std::unique_ptr<Drawable> loadEmblem()
    {
        const auto xml = parseXML (String::fromUTF8 (BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize));
        return xml != nullptr ? Drawable::createFromSVG (*xml) : nullptr;
    }

    void setText (Button& b, const String& text)
    {
        if (b.getButtonText() != text) // a button repaints on every setButtonText
            b.setButtonText (text);
    }

    String hex (Colour c)
    {
        return String::toHexString ((int) c.getARGB());
    }

    void drawLeft (Graphics& g, const String& text, Rectangle<int> r)
    {
        g.drawText (text, r, Justification::centredLeft, true);
    }

    String qualityText (int index)
    {
        return ParamIDs::info (ParamIDs::iCalidad).choices[index];
    }
    constexpr int firstQualityItem = 100;
    constexpr int firstTargetItem = 200; // a target's item is 200 minus the target (-14 gives 214)

    // The About window's first lines, the same in both languages.
    namespace AboutTexts
    {
        const String title = JucePlugin_Name;
        const String firstLine = String (JucePlugin_Name " " JucePlugin_VersionString "  ")
                               + String::charToString ((juce_wchar) 0xb7) + "  " JucePlugin_Manufacturer;
    }

    constexpr int aboutThemesResult = 5;

    /** The header's emblem and product name: a click there opens the About window. */
    bool isOnProductName (Point<float> p)
    {
        return L::productName.toFloat().contains (p);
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

    void showMenuOnScreen (PopupMenu menu, const PopupMenu::Options& options, std::function<void (int)> onResult)
    {
        menu.showMenuAsync (options, std::move (onResult));
    }

    void showChooserOnScreen (FileChooser& chooser, int flags, std::function<void (const File&)> onChosen)
    {
        chooser.launchAsync (flags, [onChosen = std::move (onChosen)] (const FileChooser& fc) { onChosen (fc.getResult()); });
    }

    void showMessageOnScreen (const String& title, const String& text)
    {
        AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon, title, text);
    }
}

PelkContent::PelkContent (const EditorParts& p)
    : parts (loadSettingsFirst (p)),
      settings (p.settings),
      waveView (p.parameters, waveHistory),
      curveView (p.parameters, settings),
      loudnessView (p.feeds.loudness, loudnessHistory, settings),
      viewSwitch (settings),
      pushKnob (settings, p.parameters, ParamIDs::iEmpuje, true, ColourRoles::acento, TextId::pushTip),
      ceilingKnob (settings, p.parameters, ParamIDs::iTecho, false, ColourRoles::acento, TextId::ceilingTip),
      inputKnob (settings, p.parameters, ParamIDs::iEntrada, true, ColourRoles::texto, TextId::inputTip),
      effectKnob (settings, p.parameters, ParamIDs::iEfecto, false, ColourRoles::acento, TextId::effectTip),
      curveKnob (settings, p.parameters, ParamIDs::iCurva, true, ColourRoles::secundario, TextId::curveTip),
      outputKnob (settings, p.parameters, ParamIDs::iSalida, true, ColourRoles::texto, TextId::outputTip),
      releaseKnob (settings, p.parameters, ParamIDs::iLiberacion, false, ColourRoles::acento, TextId::releaseTip),
      linkKnob (settings, p.parameters, ParamIDs::iEnlace, false, ColourRoles::acento, TextId::linkTip),
      inMeter ("IN", ColourRoles::secundario, -60.0f, 6.0f),
      outMeter ("OUT", ColourRoles::destacado, -60.0f, 6.0f),
      luMeter ("+LU", ColourRoles::acento, 0.0f, 12.0f),
      deltaButton ("DELTA"),
      bypassButton ("BYPASS"),
      presetsButton ("PRESETS"),
      aButton ("A"),
      bButton ("B"),
      undoButton (utf8 ("\xe2\x86\xb6")),
      redoButton (utf8 ("\xe2\x86\xb7")),
      matchButton ("MATCH"),
      tipsButton ("?")
{
    pushKnob.setLarge (true);
    effectKnob.setLarge (true);
    effectKnob.setZone (30.0, 50.0);

    setLookAndFeel (&lookAndFeel);
    emblem = loadEmblem();

    addAndMakeVisible (waveView);
    addAndMakeVisible (curveView);
    addChildComponent (loudnessView);
    addAndMakeVisible (viewSwitch);
    addAndMakeVisible (reductionBar);
    addAndMakeVisible (pushKnob);
    addAndMakeVisible (effectKnob);
    addAndMakeVisible (ceilingKnob);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    addAndMakeVisible (luMeter);
    for (auto* c : fineSettings())
        addChildComponent (c);

    curveView.setTooltip (bilingual (TextId::curveViewTip));
    loudnessView.setTooltip (bilingual (TextId::loudnessViewTip));
    viewSwitch.setTooltip (bilingual (TextId::viewSwitchTip));
    reductionBar.setTooltip (bilingual (TextId::reductionBarTip));
    inMeter.setTooltip (bilingual (TextId::inMeterTip));
    outMeter.setTooltip (bilingual (TextId::outMeterTip));
    luMeter.setTooltip (bilingual (TextId::luMeterTip));

    for (auto* bar : { &inMeter, &outMeter })
        bar->setMarks ({ 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f });
    luMeter.setMarks ({ 0.0f, 3.0f, 6.0f, 9.0f, 12.0f });

    viewSwitch.onChange = [this] (bool loudness) { showLoudnessView (loudness); };
    loudnessView.onResetClicked = [this] { resetLoudness(); };
    loudnessView.onTargetClicked = [this] { showTargetMenu(); };
    showLoudnessView (parts.view.isLoudnessViewShown());

    configureButtons();

    for (auto* b : { &deltaButton, &settingsButton, &bypassButton, &qualityButton, &languageButton, &presetsButton,
                     &aButton, &bButton, &undoButton, &redoButton, &matchButton, &tipsButton })
        addAndMakeVisible (b);

    presentMenu = showMenuOnScreen;
    presentChooser = showChooserOnScreen;
    presentMessage = showMessageOnScreen;

    setTooltipsEnabled (settings.tipsEnabled());
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    refreshTheme();
    forgetFeedsFromBefore();
    settings.addListener (this);
    startTimer (33);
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

int PelkContent::currentQualityIndex() const
{
    return jlimit (0, numQualities - 1, (int) parameterValue (parts.parameters, ParamIDs::calidad));
}

PelkContent::~PelkContent()
{
    settings.removeListener (this);
    stopTimer();
    aboutWindow.reset();
    saveChooser.reset();
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
    deltaAttachment.reset();
    bypassAttachment.reset();
    clipAttachment.reset();
    autoAttachment.reset();
}

void PelkContent::configureButtons()
{
    auto& state = parts.parameters;
    using Attachment = AudioProcessorValueTreeState::ButtonAttachment;
    auto attach = [&state] (const char* id, Button& b) -> std::unique_ptr<Attachment> {
        if (state.getParameter (id) == nullptr)
            return nullptr;
        return std::make_unique<Attachment> (state, id, b);
    };

    deltaButton.setClickingTogglesState (true);
    deltaButton.setTooltip (bilingual (TextId::deltaTip));
    deltaAttachment = attach (ParamIDs::delta, deltaButton);

    settingsButton.setClickingTogglesState (true);
    settingsButton.setTooltip (bilingual (TextId::settingsTip));
    settingsButton.onClick = [this] { toggleSettings(); };

    clipButton.setClickingTogglesState (true);
    clipButton.setTooltip (bilingual (TextId::clipTip));
    clipAttachment = attach (ParamIDs::clip0, clipButton);

    autoButton.setClickingTogglesState (true);
    autoButton.setTooltip (bilingual (TextId::autoTip));
    autoAttachment = attach (ParamIDs::autoRelease, autoButton);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip (bilingual (TextId::bypassTip));
    bypassAttachment = attach (ParamIDs::bypass, bypassButton);
    bypassButton.setColour (TextButton::textColourOffId, alertColour());

    qualityButton.onClick = [this] { showQualityMenu(); };
    qualityButton.setTooltip (bilingual (TextId::qualityTip));
    languageButton.setTooltip (bilingual (TextId::languageTip));
    languageButton.onClick = [this] { toggleLanguage(); };
    presetsButton.setTooltip (bilingual (TextId::presetsTip));
    presetsButton.onClick = [this] { showPresetsMenu(); };

    aButton.setTooltip (bilingual (TextId::slotATip));
    aButton.onClick = [this] { selectCompareSlot (0); };
    bButton.setTooltip (bilingual (TextId::slotBTip));
    bButton.onClick = [this] { selectCompareSlot (1); };

    undoButton.setTooltip (bilingual (TextId::undoTip));
    undoButton.onClick = [this] { undo(); };
    redoButton.setTooltip (bilingual (TextId::redoTip));
    redoButton.onClick = [this] { redo(); };

    // MATCH is the chain's, not a parameter: the button shows it at every tick.
    matchButton.setClickingTogglesState (true);
    matchButton.setTooltip (bilingual (TextId::matchTip));
    matchButton.setToggleState (parts.chain.isLevelMatchOn(), dontSendNotification);
    matchButton.onClick = [this] { parts.chain.setLevelMatch (matchButton.getToggleState()); };

    tipsButton.setClickingTogglesState (true);
    tipsButton.setTooltip (bilingual (TextId::tipsTip));
    tipsButton.setToggleState (settings.tipsEnabled(), dontSendNotification);
    tipsButton.onClick = [this] { toggleTips(); };
}

//==============================================================================
void PelkContent::refreshTheme()
{
    lookAndFeel.applyThemeColours();

    const auto accent = roleColour (ColourRoles::acento);
    deltaButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (accent));
    settingsButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (roleColour (ColourRoles::placa).brighter (0.25f)));
    clipButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (accent));
    autoButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (accent));
    bypassButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (alertColour()));
    matchButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (alertColour()));
    aButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (roleColour (ColourRoles::destacado)));
    bButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (roleColour (ColourRoles::destacado)));
    tipsButton.getProperties().set (PelkLookAndFeel::accentProperty, hex (roleColour (ColourRoles::rotulos)));
    bypassButton.setColour (TextButton::textColourOffId, alertColour());

    const bool english = settings.isEnglish();
    const auto language = languageOf (english);
    setText (languageButton, text (TextId::languageSwitch, language));
    setText (settingsButton, text (TextId::settingsCaption, language));
    settingsButton.getProperties().set (PelkLookAndFeel::caretProperty, settingsButton.getToggleState() ? -1 : 1);
    setText (clipButton, "CLIP 0 dB");
    setText (autoButton, Knob::nameInCapitals (ParamIDs::iAuto, english));

    refreshStates();

    repaint();
    for (auto* child : getChildren())
        child->repaint();
}

void PelkContent::refreshStates()
{
    setText (qualityButton, qualityText (currentQualityIndex()));

    const auto presetName = parts.store.getPresetName (settings.isEnglish());
    setText (presetsButton, presetName.isEmpty() ? String ("PRESETS") : presetName);

    aButton.setToggleState (parts.store.currentCompareSlot == 0, dontSendNotification);
    bButton.setToggleState (parts.store.currentCompareSlot == 1, dontSendNotification);
    undoButton.setEnabled (parts.undoManager.canUndo());
    redoButton.setEnabled (parts.undoManager.canRedo());
    matchButton.setToggleState (parts.chain.isLevelMatchOn(), dontSendNotification);
}

std::array<Component*, 7> PelkContent::fineSettings()
{
    return { &inputKnob, &curveKnob, &outputKnob, &clipButton, &releaseKnob, &autoButton, &linkKnob };
}

void PelkContent::toggleSettings()
{
    const bool fine = settingsButton.getToggleState();

    for (auto* c : fineSettings())
        c->setVisible (fine);

    for (Component* c : { &pushKnob, &effectKnob, &ceilingKnob })
        c->setVisible (! fine);

    refreshTheme();
}

void PelkContent::selectCompareSlot (int slot)
{
    parts.store.selectCompareSlot (slot);
    refreshStates();
    repaint();
}

void PelkContent::toggleTips()
{
    settings.setTipsEnabled (tipsButton.getToggleState());
}

//==============================================================================
void PelkContent::toggleLanguage()
{
    settings.setEnglish (! settings.isEnglish());
}

// Every window of the process follows a choice made in any of them (or a
// theme chosen elsewhere) at once.
void PelkContent::interfaceSettingChanged (InterfaceSettings::Change change)
{
    if (change == InterfaceSettings::Change::tips)
    {
        const bool on = settings.tipsEnabled();
        tipsButton.setToggleState (on, dontSendNotification);
        setTooltipsEnabled (on);
        return;
    }

    refreshTheme();
}

void PelkContent::showPopupMenu (const PopupMenu& menu, Component* anchor, Rectangle<int> screenArea,
                                 std::function<void (int)> onResult)
{
    auto options = PopupMenu::Options();
    options = anchor != nullptr ? options.withTargetComponent (anchor) : options.withTargetScreenArea (screenArea);

    auto shown = menu;
    shown.setLookAndFeel (&lookAndFeel);

    presentMenu (std::move (shown), options, [content = SafePointer<PelkContent> (this), onResult = std::move (onResult)] (int itemId)
    {
        // The editor may have been closed while the menu was open.
        if (content != nullptr)
            onResult (itemId);
    });
}

void PelkContent::showQualityMenu()
{
    const int current = currentQualityIndex();

    PopupMenu menu;

    for (int i = 0; i < numQualities; ++i)
        menu.addItem (firstQualityItem + i, qualityText (i), true, i == current);

    showPopupMenu (menu, &qualityButton, {}, [this] (int itemId) { handleQualityMenuResult (itemId); });
}

void PelkContent::showLoudnessView (bool shown)
{
    parts.view.setLoudnessViewShown (shown);
    viewSwitch.setLoudnessShown (shown);
    loudnessView.setVisible (shown);
    curveView.setVisible (! shown);
}

void PelkContent::resetLoudness()
{
    parts.feeds.loudness.resetRequested = true;
    loudnessHistory.clear();
    loudnessView.repaint();
}

void PelkContent::showTargetMenu()
{
    const int current = parts.feeds.loudness.targetLufs.load();
    PopupMenu menu;

    for (int t : LoudnessFeed::targets)
        menu.addItem (firstTargetItem - t, formatNumber (t, 0, false) + " LUFS", true, t == current);

    const auto area = loudnessView.localAreaToGlobal (loudnessView.targetArea().toNearestInt());
    showPopupMenu (menu, nullptr, area, [this] (int itemId) { handleTargetMenuResult (itemId); });
}

void PelkContent::handleTargetMenuResult (int itemId)
{
    const int target = firstTargetItem - itemId;

    if (itemId == 0 || ! LoudnessFeed::isTarget (target) || target == parts.feeds.loudness.targetLufs.load())
        return;

    // Stored with the instance: the host is told its state changed.
    parts.feeds.loudness.targetLufs = target;
    parts.processor.updateHostDisplay (AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    loudnessView.repaint();
}

void PelkContent::handleQualityMenuResult (int itemId)
{
    if (itemId >= firstQualityItem && itemId < firstQualityItem + numQualities)
        if (auto* quality = dynamic_cast<RangedAudioParameter*> (parts.parameters.getParameter (ParamIDs::calidad)))
            setParameterFromRealValue (*quality, (float) (itemId - firstQualityItem));

    refreshStates();
}

void PelkContent::showPresetsMenu()
{
    // The files and the folder are those of the moment the menu opened.
    auto menu = std::make_shared<const PresetsMenu> (buildPresetsMenu (settings.isEnglish()));

    showPopupMenu (toPopupMenu (menu->entries), &presetsButton, {},
                   [this, menu] (int itemId) { handlePresetsMenuResult (*menu, itemId); });
}

void PelkContent::handlePresetsMenuResult (const PresetsMenu& menu, int itemId)
{
    switch (::handlePresetsMenuResult (parts.store, menu, itemId))
    {
        case PresetsMenuFollowUp::showSaveDialog:
            showPresetSaveDialog();
            break;

        case PresetsMenuFollowUp::presetNotLoaded:
            sayAboutChosenFile (TextId::presetTitle, TextId::presetNotLoaded, menu.fileFor (itemId));
            break;

        case PresetsMenuFollowUp::refreshLabel:
            break;
    }

    refreshStates();
}

void PelkContent::sayAboutChosenFile (TextId title, TextId message, const File& file)
{
    const auto language = settings.language();
    presentMessage (text (title, language), fillTemplate (text (message, language), file.getFileName()));
}

void PelkContent::showPresetSaveDialog()
{
    const auto dialog = presetSaveDialog (parts.store, settings.isEnglish());
    saveChooser = std::make_unique<FileChooser> (dialog.title, dialog.initialFile, dialog.pattern, true, false, nullptr);

    const int chooserFlags = FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                    | FileBrowserComponent::warnAboutOverwriting;

    presentChooser (*saveChooser, chooserFlags, [content = SafePointer<PelkContent> (this)] (const File& chosen)
    {
        if (content == nullptr || chosen.getFullPathName().isEmpty())
            return;

        if (! completePresetSave (content->parts.store, chosen))
            content->sayAboutChosenFile (TextId::presetTitle, TextId::presetNotSaved, presetFileForChosenPath (chosen));

        content->refreshStates();
    });
}

void PelkContent::showThemesMenu()
{
    auto menu = std::make_shared<const ThemesMenu> (buildThemesMenu (settings.isEnglish()));

    // Under the emblem and the product name, wherever the window's scale puts them.
    const auto nameArea = localAreaToGlobal (L::productName);

    showPopupMenu (toPopupMenu (menu->entries), nullptr, nameArea,
                   [this, menu] (int itemId) { handleThemesMenuResult (*menu, itemId); });
}

void PelkContent::handleThemesMenuResult (const ThemesMenu& menu, int itemId)
{
    switch (::handleThemesMenuResult (menu, itemId))
    {
        case ThemesMenuFollowUp::coloursChanged:
            refreshTheme();
            repaint();
            break;

        case ThemesMenuFollowUp::openThemeEditor:
            openThemeEditor();
            break;

        case ThemesMenuFollowUp::themeNotLoaded:
            sayAboutChosenFile (TextId::themeTitle, TextId::themeNotLoaded, menu.fileFor (itemId));
            break;

        case ThemesMenuFollowUp::nothing:
            break;
    }
}

//==============================================================================
void PelkContent::showAboutWindow()
{
    if (aboutWindow != nullptr)
        return;

    const auto language = settings.language();
    const auto message = AboutTexts::firstLine + "\n\n" + text (TextId::aboutDescription, language);

    aboutWindow = std::make_unique<AlertWindow> (AboutTexts::title, message, MessageBoxIconType::NoIcon, this);
    aboutWindow->setLookAndFeel (&lookAndFeel);
    aboutWindow->addButton (text (TextId::aboutThemes, language), aboutThemesResult);
    aboutWindow->addButton (text (TextId::aboutClose, language), 0, KeyPress (KeyPress::escapeKey));

    aboutWindow->enterModalState (true, ModalCallbackFunction::create ([content = SafePointer<PelkContent> (this)] (int result)
    {
        if (content != nullptr)
            content->aboutWindowClosed (result);
    }), false);
}

void PelkContent::aboutWindowClosed (int result)
{
    aboutWindow.reset();

    if (result == aboutThemesResult)
        showThemesMenu();
}

//==============================================================================
void PelkContent::openThemeEditor()
{
    themeWindow.reset();
    themeEditor = std::make_unique<ThemeEditor> (settings); // a previous editor goes without restoring anything

    themeEditor->onChange = [this]
    {
        refreshTheme();
        repaint();
    };

    themeEditor->onClose = [this]
    {
        themeWindow.reset();
        themeEditor.reset();
        refreshTheme();
        repaint();
    };

    themeWindow = std::make_unique<fam::VentanaTema> (*themeEditor, *this, [this]
    {
        if (themeEditor != nullptr)
            themeEditor->cancel();
    });
}

void PelkContent::setTooltipsEnabled (bool on)
{
    if (on && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<LangTooltipWindow> (this, 600, settings);
    else if (! on)
        tooltipWindow.reset();
}

// Parameter moves reach the undo history when the parameter state is next
// copied; closing the open step first makes sure the latest move is the one
// taken back, however soon after it the key comes.
void PelkContent::undo()
{
    parts.store.beginUndoStep();
    parts.undoManager.undo();
}

void PelkContent::redo()
{
    parts.store.beginUndoStep();
    parts.undoManager.redo();
}

//==============================================================================
void PelkContent::mouseDown (const MouseEvent&)
{
    parts.store.beginUndoStep();
}

// Also called for releases on the children (the content listens to them all):
// only a click on the content's own header that did not move (however long it
// was held) opens the About window.
void PelkContent::mouseUp (const MouseEvent& e)
{
    if (e.eventComponent == this && aboutWindow == nullptr && ! e.source.hasMovedSignificantlySincePressed()
        && isOnProductName (e.position))
        showAboutWindow();
}

bool PelkContent::keyPressed (const KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown())
        return false;

    // Ctrl+Z arrives as 'z' on some platforms: compare without case.
    const auto code = CharacterFunctions::toUpperCase ((juce_wchar) key.getKeyCode());

    if (code == 'Z' && ! mods.isShiftDown())
        undo();
    else if (code == 'Z' || code == 'Y')
        redo();
    else
        return false;

    return true;
}

void PelkContent::timerCallback()
{
    reductionBar.setReduction (drainWaveFeed (parts.feeds, waveHistory));
    loudnessHistory.take (parts.feeds.loudness);

    curveView.setDotLevel (parts.feeds.curveInputPeak.load());
    (loudnessView.isVisible() ? (Component&) loudnessView : (Component&) curveView).repaint();
    waveView.repaint();

    updateMeters();
    refreshStates();
    repaint (L::meterPanel);
}

// The true-peak feeds are read and reset in one exchange: a tick in which the
// audio thread delivered nothing reads -100 and the bars fall.
void PelkContent::updateMeters()
{
    const float i = parts.feeds.inputPeakDb.exchange (-100.0f);
    inMeter.setLevel (i);
    readouts.holdInputPeak (i);

    const float o = parts.feeds.outputPeakDb.exchange (-100.0f);
    outMeter.setLevel (o);

    readouts.holdPeak (o);
    readouts.checkCeiling (o, parameterValue (parts.parameters, ParamIDs::techo));
    luMeter.setLevel (readouts.smoothLoudness (parts.feeds.loudnessGainLu.load()));
}

//==============================================================================
void PelkContent::resized()
{
    const std::pair<Component*, Rectangle<int>> layout[] = {
        { &curveView, L::curveView },
        { &loudnessView, L::loudnessView },
        { &viewSwitch, L::viewSwitch },
        { &reductionBar, L::reductionBar },
        { &waveView, L::waveView },
        { &inMeter, L::inMeter },
        { &outMeter, L::outMeter },
        { &luMeter, L::luMeter },
        { &pushKnob, L::pushKnob },
        { &effectKnob, L::effectKnob },
        { &ceilingKnob, L::ceilingKnob },
        { &inputKnob, L::inputKnob },
        { &curveKnob, L::curveKnob },
        { &outputKnob, L::outputKnob },
        { &clipButton, L::clipButton },
        { &releaseKnob, L::releaseKnob },
        { &autoButton, L::autoButton },
        { &linkKnob, L::linkKnob },
        { &deltaButton, L::deltaButton },
        { &settingsButton, L::settingsButton },
        { &presetsButton, L::presetsButton },
        { &aButton, L::aButton },
        { &bButton, L::bButton },
        { &undoButton, L::undoButton },
        { &redoButton, L::redoButton },
        { &matchButton, L::matchButton },
        { &bypassButton, L::bypassButton },
        { &qualityButton, L::qualityButton },
        { &languageButton, L::languageButton },
        { &tipsButton, L::tipsButton },
    };

    for (const auto& [component, bounds] : layout)
        component->setBounds (bounds);
}

void PelkContent::paint (Graphics& g)
{
    g.fillAll (roleColour (ColourRoles::fondo));
    paintHeader (g);
    paintPanels (g);
}

void PelkContent::paintHeader (Graphics& g)
{
    const bool english = settings.isEnglish();

    if (emblem != nullptr)
        emblem->drawWithin (g, L::emblem.toFloat(), RectanglePlacement::centred, 1.0f);

    g.setColour (roleColour (ColourRoles::destacado));
    g.setFont (interfaceFont (26.0f).withExtraKerningFactor (0.12f));
    drawLeft (g, "PELK", L::title);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    drawLeft (g, text (TextId::productKind, languageOf (english)), L::subtitle);
    g.drawText (Knob::nameInCapitals (ParamIDs::iCalidad, english), L::qualityCaption, Justification::centredRight, true);
}

void PelkContent::paintPanels (Graphics& g)
{
    const auto language = settings.language();

    g.setColour (roleColour (ColourRoles::panel));
    g.fillRoundedRectangle (L::viewsPanel.toFloat(), 3.0f);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    drawLeft (g, text (TextId::waveCaption, language), L::waveCaption);

    g.setColour (roleColour (ColourRoles::panel));
    g.fillRoundedRectangle (L::meterPanel.toFloat(), 3.0f);

    paintMeterScale (g, inMeter, L::peakScaleX);
    paintMeterScale (g, luMeter, L::loudnessScaleX);
    paintReadouts (g);

    g.setColour (roleColour (ColourRoles::panel));
    g.fillRoundedRectangle (L::knobPanel.toFloat(), 3.0f);

    if (settingsButton.getToggleState())
    {
        g.setColour (roleColour (ColourRoles::rotulos));
        g.setFont (interfaceFont (11.0f));
        drawLeft (g, text (TextId::settingsCaption, language), L::settingsCaption);
        g.setColour (roleColour (ColourRoles::placa));
        g.fillRect (L::settingsDivider);
    }
}

String PelkContent::latencyReadout() const
{
    // The rate the processor was prepared at: a host (or a tool) may prepare it
    // without telling the framework's own record of the rate.
    return MeterReadouts::latencyText (parts.processor.getLatencySamples(), parts.chain.getPreparedSampleRate());
}

void PelkContent::paintReadouts (Graphics& g)
{
    // The held peaks under their bars, the output's in the alert colour while over.
    g.setFont (readoutFont (11.0f));
    g.setColour (roleColour (ColourRoles::secundario));
    g.drawText (MeterReadouts::peakNumber (readouts.heldInput.value), L::inPeakNumber, Justification::centredRight, false);
    g.setColour (readouts.isOver() ? alertColour() : roleColour (ColourRoles::destacado));
    g.drawText (MeterReadouts::peakNumber (readouts.heldPeak.value), L::outPeakNumber, Justification::centredRight, false);
    g.setFont (interfaceFont (11.0f));
    g.setColour (roleColour (ColourRoles::rotulos));
    drawLeft (g, "dBTP", L::peakUnit);

    g.setFont (readoutFont (11.5f));
    g.setColour (roleColour (ColourRoles::acento));
    drawLeft (g, readouts.loudnessText(), L::loudnessReadout);

    g.setFont (readoutFont (11.0f));
    g.setColour (roleColour (ColourRoles::rotulos));
    drawLeft (g, latencyReadout(), L::latencyReadout);
}
