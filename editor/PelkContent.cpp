#include "editor/PelkContent.h"

#include "editor/Bilingual.h"
#include "editor/EditorLayout.h"
#include "editor/NumberText.h"
#include "editor/ParameterValue.h"
#include "shell/PelkAudioProcessor.h"
#include "persistence/PluginState.h"
#include "persistence/Settings.h"

#include <BinaryData_PelkEditor.h>

using namespace juce;
namespace L = EditorLayout;

namespace
{
    PelkAudioProcessor& loadSettingsFirst (PelkAudioProcessor& p)
    {
        // Every editor opened shows the theme selected on disk.
        loadThemeFromSettings();
        useKnownFonts();
        return p;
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

    // The About window's texts, Spanish and English.
    namespace AboutTexts
    {
        const String title = JucePlugin_Name;
        const String firstLine = String (JucePlugin_Name " " JucePlugin_VersionString "  ")
                               + String::charToString ((juce_wchar) 0xb7) + "  " JucePlugin_Manufacturer;
        const String description = bilingual (utf8 ("Maximizador: EMPUJE sube el volumen, EFECTO decide cu\xc3\xa1nto pesa la curva y TECHO fija el pico "
                                                    "m\xc3\xa1s alto. En AJUSTES, ENTRADA, CURVA, CLIP 0 dB, SALIDA, LIBERACI\xc3\x93N (con AUTO) y ENLACE."),
                                              "Maximizer: PUSH raises the loudness, EFFECT sets how much the curve weighs and CEILING sets the highest "
                                              "peak. SETTINGS has INPUT, CURVE, CLIP 0 dB, OUTPUT, RELEASE (with AUTO) and LINK.");
        const String themes = bilingual ("Temas", "Themes");
        const String close = bilingual ("Cerrar", "Close");
    }

    constexpr int aboutThemesResult = 5;

    // What is said about a file the user chose that cannot be used, Spanish
    // and English; %s is the file's name.
    namespace ChosenFileTexts
    {
        const String presetTitle = bilingual ("Preset", "Preset");
        const String presetNotLoaded = bilingual (utf8 ("\xc2\xab%s\xc2\xbb no es un preset que PELK pueda leer, o ya no est\xc3\xa1 en la carpeta: "
                                                        "no ha cambiado nada."),
                                                  "\"%s\" is not a preset PELK can read, or is no longer in the folder: nothing was changed.");
        const String presetNotSaved = bilingual (utf8 ("No se pudo guardar el preset como \xc2\xab%s\xc2\xbb."),
                                                 "The preset could not be saved as \"%s\".");
        const String themeTitle = bilingual ("Tema", "Theme");
        const String themeNotLoaded = bilingual (utf8 ("\xc2\xab%s\xc2\xbb no es un tema que PELK pueda leer, o ya no est\xc3\xa1 en la carpeta: "
                                                       "los colores no han cambiado."),
                                                 "\"%s\" is not a theme PELK can read, or is no longer in the folder: the colours were not changed.");
    }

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

PelkContent::PelkContent (PelkAudioProcessor& p)
    : processor (loadSettingsFirst (p)),
      waveView (p.parameters, waveHistory),
      curveView (p.parameters),
      loudnessView (p.feeds.loudness, loudnessHistory),
      pushKnob (p.parameters, ParamIDs::iEmpuje, true, ColourRoles::acento,
                utf8 ("Cu\xc3\xa1nto volumen gana PELK: sube lo de nivel medio, empuja la curva y el techo frena los picos."),
                "How much loudness PELK adds: it lifts the mid-level parts, drives the curve and the ceiling holds the peaks."),
      ceilingKnob (p.parameters, ParamIDs::iTecho, false, ColourRoles::acento,
                   utf8 ("El pico m\xc3\xa1s alto que sale (true peak): PELK nunca pasa de aqu\xc3\xad."),
                   "The highest peak that comes out (true peak): PELK never goes above it."),
      inputKnob (p.parameters, ParamIDs::iEntrada, true, ColourRoles::texto,
                 "Ganancia antes de todo, para ajustar lo que llega.",
                 "Gain before everything, to set what comes in."),
      effectKnob (p.parameters, ParamIDs::iEfecto, false, ColourRoles::acento,
                  utf8 ("Cu\xc3\xa1nto pesa la curva. De 30 a 50 % es la zona buena (marcada): m\xc3\xa1s, m\xc3\xa1s denso y menos bombeo; menos, m\xc3\xa1s limpio."),
                  "How much the curve weighs. 30 to 50 % is the sweet spot (marked): more is denser with less pumping; less is cleaner."),
      curveKnob (p.parameters, ParamIDs::iCurva, true, ColourRoles::secundario,
                 utf8 ("La forma de la curva: a la izquierda m\xc3\xa1s suave, a la derecha m\xc3\xa1s dura."),
                 "The shape of the curve: softer to the left, harder to the right."),
      outputKnob (p.parameters, ParamIDs::iSalida, true, ColourRoles::texto,
                  utf8 ("Ganancia despu\xc3\xa9s de la curva y antes del techo."),
                  "Gain after the curve and before the ceiling."),
      releaseKnob (p.parameters, ParamIDs::iLiberacion, false, ColourRoles::acento,
                   utf8 ("Lo que tarda el techo en soltar despu\xc3\xa9s de un pico: corta, m\xc3\xa1s volumen y m\xc3\xa1s distorsi\xc3\xb3n; "
                         "larga, m\xc3\xa1s limpio. Con AUTO fija su car\xc3\xa1" "cter."),
                   "How long the ceiling takes to let go after a peak: shorter is louder with more distortion; "
                   "longer is cleaner. With AUTO it sets its character."),
      linkKnob (p.parameters, ParamIDs::iEnlace, false, ColourRoles::acento,
                utf8 ("Enlace est\xc3\xa9reo del techo: al 100 % los dos canales bajan juntos y la imagen no se mueve; "
                      "al 0 % cada canal baja por su cuenta."),
                "Stereo link of the ceiling: at 100 % both channels come down together and the image stays put; "
                "at 0 % each channel comes down on its own."),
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

    curveView.setTooltip (bilingual (utf8 ("La curva de PELK con los ajustes de ahora: la entrada abajo, la salida a la izquierda, en dBFS. "
                                           "La diagonal es 1:1 (sin cambio); lo que queda por encima es lo que sube. El punto es el nivel de ahora."),
                                     "PELK's curve with the current settings: input along the bottom, output up the side, in dBFS. "
                                     "The diagonal is 1:1 (no change); what lies above it is what gets raised. The dot is the current level."));
    loudnessView.setTooltip (bilingual (utf8 ("Sonoridad de la salida (EBU R128). INTEGRADA: desde que la pusiste a cero; un clic en ella vuelve a empezar. "
                                              "LRA: margen de sonoridad. PLR: pico menos sonoridad. MOMENT\xc3\x81NEA: 400 ms; CORTO PLAZO: 3 s. "
                                              "La gr\xc3\xa1" "fica es el \xc3\xbaltimo minuto a corto plazo; la l\xc3\xadnea, el objetivo (un clic en \xc3\xa9l para elegirlo)."),
                                        "Loudness of the output (EBU R128). INTEGRATED: since you last reset it; click it to start again. "
                                        "LRA: loudness range. PLR: peak to loudness ratio. MOMENTARY: 400 ms; SHORT-TERM: 3 s. "
                                        "The graph is the last minute of short-term loudness; the line is the target (click it to choose)."));
    viewSwitch.setTooltip (bilingual ("Un clic en CURVA o en SONORIDAD para ver la curva o la sonoridad de la salida.",
                                      "Click CURVE or LOUDNESS to see the curve or the loudness of the output."));
    reductionBar.setTooltip (bilingual (utf8 ("Cu\xc3\xa1nto quita el techo ahora (0 a \xe2\x88\x92" "24 dB, una marca cada 6 dB). "
                                              "La misma reducci\xc3\xb3n se dibuja sobre ANTES / DESPU\xc3\x89S."),
                                        utf8 ("How much the ceiling is taking off now (0 to \xe2\x88\x92" "24 dB, a mark every 6 dB). "
                                              "The same reduction is drawn over BEFORE / AFTER.")));
    inMeter.setTooltip (bilingual ("True peak de la entrada.", "Input true peak."));
    outMeter.setTooltip (bilingual ("True peak de la salida.", "Output true peak."));
    luMeter.setTooltip (bilingual (utf8 ("Cu\xc3\xa1nto m\xc3\xa1s fuerte suena la salida que la entrada (sonoridad de los \xc3\xbaltimos 3 s, en LU)."),
                                   "How much louder the output is than the input (loudness of the last 3 s, in LU)."));

    for (auto* bar : { &inMeter, &outMeter })
        bar->setMarks ({ 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f });
    luMeter.setMarks ({ 0.0f, 3.0f, 6.0f, 9.0f, 12.0f });

    viewSwitch.onChange = [this] (bool loudness) { showLoudnessView (loudness); };
    loudnessView.onResetClicked = [this] { resetLoudness(); };
    loudnessView.onTargetClicked = [this] { showTargetMenu(); };
    showLoudnessView (processor.getViewState().isLoudnessViewShown());

    configureButtons();

    for (auto* b : { &deltaButton, &settingsButton, &bypassButton, &qualityButton, &languageButton, &presetsButton,
                     &aButton, &bButton, &undoButton, &redoButton, &matchButton, &tipsButton })
        addAndMakeVisible (b);

    presentMenu = showMenuOnScreen;
    presentChooser = showChooserOnScreen;
    presentMessage = showMessageOnScreen;

    setTooltipsEnabled (tipsEnabled());
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    refreshTheme();
    forgetFeedsFromBefore();
    startTimer (33);
}

void PelkContent::forgetFeedsFromBefore()
{
    // The mixer panel keeps the analysis running while no editor is open: what it
    // left in the queue and in the peak feeds is old by now, and belongs to no view.
    processor.feeds.inputPeakDb.exchange (-100.0f);
    processor.feeds.outputPeakDb.exchange (-100.0f);

    WaveRecord stale[AnalysisFeeds::waveReadLimit];

    while (processor.feeds.readWaveRecords (stale, AnalysisFeeds::waveReadLimit) > 0)
    {
    }
}

int PelkContent::currentQualityIndex() const
{
    return jlimit (0, numQualities - 1, (int) parameterValue (processor.parameters, ParamIDs::calidad));
}

PelkContent::~PelkContent()
{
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
    auto& state = processor.parameters;
    using Attachment = AudioProcessorValueTreeState::ButtonAttachment;
    auto attach = [&state] (const char* id, Button& b) -> std::unique_ptr<Attachment> {
        if (state.getParameter (id) == nullptr)
            return nullptr;
        return std::make_unique<Attachment> (state, id, b);
    };

    deltaButton.setClickingTogglesState (true);
    deltaButton.setTooltip (bilingual ("DELTA: escuchar solo lo que PELK cambia (la salida menos la entrada).",
                                       "DELTA: listen only to what PELK changes (the output minus the input)."));
    deltaAttachment = attach (ParamIDs::delta, deltaButton);

    settingsButton.setClickingTogglesState (true);
    settingsButton.setTooltip (bilingual (utf8 ("Los ajustes finos: ENTRADA, CURVA, SALIDA, CLIP 0 dB, LIBERACI\xc3\x93N (con AUTO) y ENLACE."),
                                          "Fine settings: INPUT, CURVE, OUTPUT, CLIP 0 dB, RELEASE (with AUTO) and LINK."));
    settingsButton.onClick = [this] { toggleSettings(); };

    clipButton.setClickingTogglesState (true);
    clipButton.setTooltip (bilingual (utf8 ("CLIP 0 dB: recorta en seco a 0 dBFS despu\xc3\xa9s de la curva, antes del techo."),
                                      "CLIP 0 dB: hard clip at 0 dBFS after the curve, before the ceiling."));
    clipAttachment = attach (ParamIDs::clip0, clipButton);

    autoButton.setClickingTogglesState (true);
    autoButton.setTooltip (bilingual (utf8 ("AUTO: la liberaci\xc3\xb3n sigue a la m\xc3\xbasica (depende del programa); "
                                            "LIBERACI\xc3\x93N fija su car\xc3\xa1" "cter."),
                                      "AUTO: the release follows the music (program-dependent); RELEASE sets its character."));
    autoAttachment = attach (ParamIDs::autoRelease, autoButton);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip (bilingual (utf8 ("BYPASS: la se\xc3\xb1" "al pasa sin tocar, con la misma latencia (sin saltos al compararlo)."),
                                        "BYPASS: the signal passes untouched, with the same latency (no jumps when comparing)."));
    bypassAttachment = attach (ParamIDs::bypass, bypassButton);
    bypassButton.setColour (TextButton::textColourOffId, alertColour());

    qualityButton.onClick = [this] { showQualityMenu(); };
    qualityButton.setTooltip (bilingual (utf8 ("CALIDAD: sobremuestreo de la curva. x1 a\xc3\xb1" "ade menos latencia; m\xc3\xa1s = menos aliasing y m\xc3\xa1s CPU."),
                                         "QUALITY: oversampling of the curve. x1 adds the least latency; higher = less aliasing and more CPU."));
    languageButton.setTooltip (bilingual ("Idioma de la interfaz", "Interface language"));
    languageButton.onClick = [this] { toggleLanguage(); };
    presetsButton.setTooltip (bilingual (utf8 ("Presets: los de f\xc3\xa1" "brica, Init, los tuyos, guardar y abrir la carpeta."),
                                         "Presets: factory ones, Init, yours, save and open the folder."));
    presetsButton.onClick = [this] { showPresetsMenu(); };

    aButton.setTooltip (bilingual ("Ajuste A (para comparar con B)", "Setting A (to compare with B)"));
    aButton.onClick = [this] { selectCompareSlot (0); };
    bButton.setTooltip (bilingual ("Ajuste B: empieza como A", "Setting B: starts as A"));
    bButton.onClick = [this] { selectCompareSlot (1); };

    undoButton.setTooltip (bilingual ("Deshacer (Ctrl + Z)", "Undo (Ctrl + Z)"));
    undoButton.onClick = [this] { undo(); };
    redoButton.setTooltip (bilingual ("Rehacer (Ctrl + Y)", "Redo (Ctrl + Y)"));
    redoButton.onClick = [this] { redo(); };

    // MATCH is the processor's, not a parameter: the button shows it at every tick.
    matchButton.setClickingTogglesState (true);
    matchButton.setTooltip (bilingual (utf8 ("MATCH: baja la salida tanto como PELK la sube (+LU), para comparar con BYPASS al mismo volumen. "
                                             "Solo para escuchar: no se guarda y nunca se aplica al exportar. Los medidores leen la salida sin bajar."),
                                       "MATCH: lowers the output by as much as PELK raises it (+LU), to compare with BYPASS at the same loudness. "
                                       "For listening only: never saved, never applied to an export. The meters read the output before it is lowered."));
    matchButton.setToggleState (processor.isLevelMatchOn(), dontSendNotification);
    matchButton.onClick = [this] { processor.setLevelMatch (matchButton.getToggleState()); };

    tipsButton.setClickingTogglesState (true);
    tipsButton.setTooltip (bilingual ("Enciende o apaga estas ayudas.", "Turn these hints on or off."));
    tipsButton.setToggleState (tipsEnabled(), dontSendNotification);
    tipsButton.onClick = [this] { toggleTips(); };
}

//==============================================================================
void PelkContent::refreshTheme()
{
    lookAndFeel.applyThemeColours();
    themeStamp = themeGeneration.load();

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

    const bool english = isEnglish();
    setText (languageButton, english ? "EN" : "ES");
    setText (settingsButton, english ? "SETTINGS" : "AJUSTES");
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

    const auto presetName = processor.store.getPresetName (isEnglish());
    setText (presetsButton, presetName.isEmpty() ? String ("PRESETS") : presetName);

    aButton.setToggleState (processor.store.currentCompareSlot == 0, dontSendNotification);
    bButton.setToggleState (processor.store.currentCompareSlot == 1, dontSendNotification);
    undoButton.setEnabled (processor.getUndoManager().canUndo());
    redoButton.setEnabled (processor.getUndoManager().canRedo());
    matchButton.setToggleState (processor.isLevelMatchOn(), dontSendNotification);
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
    processor.store.selectCompareSlot (slot);
    refreshStates();
    repaint();
}

void PelkContent::toggleTips()
{
    const bool on = tipsButton.getToggleState();
    setTipsEnabled (on);
    setTooltipsEnabled (on);
}

//==============================================================================
void PelkContent::toggleLanguage()
{
    setEnglish (! isEnglish());
    refreshTheme();

    if (themeEditor != nullptr)
        themeEditor->refreshTexts();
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
    processor.getViewState().setLoudnessViewShown (shown);
    viewSwitch.setLoudnessShown (shown);
    loudnessView.setVisible (shown);
    curveView.setVisible (! shown);
}

void PelkContent::resetLoudness()
{
    processor.feeds.loudness.resetRequested = true;
    loudnessHistory.clear();
    loudnessView.repaint();
}

void PelkContent::showTargetMenu()
{
    const int current = processor.feeds.loudness.targetLufs.load();
    PopupMenu menu;

    for (int t : LoudnessFeed::targets)
        menu.addItem (firstTargetItem - t, formatNumber (t, 0, false) + " LUFS", true, t == current);

    const auto area = loudnessView.localAreaToGlobal (loudnessView.targetArea().toNearestInt());
    showPopupMenu (menu, nullptr, area, [this] (int itemId) { handleTargetMenuResult (itemId); });
}

void PelkContent::handleTargetMenuResult (int itemId)
{
    const int target = firstTargetItem - itemId;

    if (itemId == 0 || ! LoudnessFeed::isTarget (target) || target == processor.feeds.loudness.targetLufs.load())
        return;

    // Stored with the instance: the host is told its state changed.
    processor.feeds.loudness.targetLufs = target;
    processor.updateHostDisplay (AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    loudnessView.repaint();
}

void PelkContent::handleQualityMenuResult (int itemId)
{
    if (itemId >= firstQualityItem && itemId < firstQualityItem + numQualities)
        if (auto* quality = dynamic_cast<RangedAudioParameter*> (processor.parameters.getParameter (ParamIDs::calidad)))
            setParameterFromRealValue (*quality, (float) (itemId - firstQualityItem));

    refreshStates();
}

void PelkContent::showPresetsMenu()
{
    // The files and the folder are those of the moment the menu opened.
    auto menu = std::make_shared<const PresetsMenu> (buildPresetsMenu (isEnglish()));

    showPopupMenu (toPopupMenu (menu->entries), &presetsButton, {},
                   [this, menu] (int itemId) { handlePresetsMenuResult (*menu, itemId); });
}

void PelkContent::handlePresetsMenuResult (const PresetsMenu& menu, int itemId)
{
    switch (::handlePresetsMenuResult (processor.store, menu, itemId))
    {
        case PresetsMenuFollowUp::showSaveDialog:
            showPresetSaveDialog();
            break;

        case PresetsMenuFollowUp::presetNotLoaded:
            sayAboutChosenFile (ChosenFileTexts::presetTitle, ChosenFileTexts::presetNotLoaded, menu.fileFor (itemId));
            break;

        case PresetsMenuFollowUp::refreshLabel:
            break;
    }

    refreshStates();
}

void PelkContent::sayAboutChosenFile (const String& title, const String& text, const File& file)
{
    const bool english = isEnglish();
    presentMessage (pickLanguage (title, english), pickLanguage (text, english).replace ("%s", file.getFileName()));
}

void PelkContent::showPresetSaveDialog()
{
    const auto dialog = presetSaveDialog (processor.store, isEnglish());
    saveChooser = std::make_unique<FileChooser> (dialog.title, dialog.initialFile, dialog.pattern, true, false, nullptr);

    const int chooserFlags = FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                    | FileBrowserComponent::warnAboutOverwriting;

    presentChooser (*saveChooser, chooserFlags, [content = SafePointer<PelkContent> (this)] (const File& chosen)
    {
        if (content == nullptr || chosen.getFullPathName().isEmpty())
            return;

        if (! completePresetSave (content->processor.store, chosen))
            content->sayAboutChosenFile (ChosenFileTexts::presetTitle, ChosenFileTexts::presetNotSaved, presetFileForChosenPath (chosen));

        content->refreshStates();
    });
}

void PelkContent::showThemesMenu()
{
    auto menu = std::make_shared<const ThemesMenu> (buildThemesMenu (isEnglish()));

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
            sayAboutChosenFile (ChosenFileTexts::themeTitle, ChosenFileTexts::themeNotLoaded, menu.fileFor (itemId));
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

    const bool english = isEnglish();
    const auto message = AboutTexts::firstLine + "\n\n" + pickLanguage (AboutTexts::description, english);

    aboutWindow = std::make_unique<AlertWindow> (AboutTexts::title, message, MessageBoxIconType::NoIcon, this);
    aboutWindow->setLookAndFeel (&lookAndFeel);
    aboutWindow->addButton (pickLanguage (AboutTexts::themes, english), aboutThemesResult);
    aboutWindow->addButton (pickLanguage (AboutTexts::close, english), 0, KeyPress (KeyPress::escapeKey));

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
    themeEditor = std::make_unique<ThemeEditor>(); // a previous editor goes without restoring anything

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
        tooltipWindow = std::make_unique<LangTooltipWindow> (this, 600);
    else if (! on)
        tooltipWindow.reset();
}

// Parameter moves reach the undo history when the parameter state is next
// copied; closing the open step first makes sure the latest move is the one
// taken back, however soon after it the key comes.
void PelkContent::undo()
{
    processor.store.beginUndoStep();
    processor.getUndoManager().undo();
}

void PelkContent::redo()
{
    processor.store.beginUndoStep();
    processor.getUndoManager().redo();
}

//==============================================================================
void PelkContent::mouseDown (const MouseEvent&)
{
    processor.store.beginUndoStep();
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
    if (themeGeneration.load() != themeStamp)
    {
        refreshTheme();
        repaint();
    }

    reductionBar.setReduction (drainWaveFeed (processor.feeds, waveHistory));
    loudnessHistory.take (processor.feeds.loudness);

    curveView.setDotLevel (processor.feeds.curveInputPeak.load());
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
    const float i = processor.feeds.inputPeakDb.exchange (-100.0f);
    inMeter.setLevel (i);
    readouts.holdInputPeak (i);

    const float o = processor.feeds.outputPeakDb.exchange (-100.0f);
    outMeter.setLevel (o);

    readouts.holdPeak (o);
    readouts.checkCeiling (o, parameterValue (processor.parameters, ParamIDs::techo));
    luMeter.setLevel (readouts.smoothLoudness (processor.feeds.loudnessGainLu.load()));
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
    const bool english = isEnglish();

    if (emblem != nullptr)
        emblem->drawWithin (g, L::emblem.toFloat(), RectanglePlacement::centred, 1.0f);

    g.setColour (roleColour (ColourRoles::destacado));
    g.setFont (interfaceFont (26.0f).withExtraKerningFactor (0.12f));
    drawLeft (g, "PELK", L::title);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    drawLeft (g, pickText (english, "MAXIMIZADOR", "MAXIMIZER"), L::subtitle);
    g.drawText (Knob::nameInCapitals (ParamIDs::iCalidad, english), L::qualityCaption, Justification::centredRight, true);
}

void PelkContent::paintPanels (Graphics& g)
{
    const bool english = isEnglish();

    g.setColour (roleColour (ColourRoles::panel));
    g.fillRoundedRectangle (L::viewsPanel.toFloat(), 3.0f);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    drawLeft (g, pickText (english, "ANTES / DESPU\xc3\x89S", "BEFORE / AFTER"), L::waveCaption);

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
        drawLeft (g, pickText (english, "AJUSTES", "SETTINGS"), L::settingsCaption);
        g.setColour (roleColour (ColourRoles::placa));
        g.fillRect (L::settingsDivider);
    }
}

String PelkContent::latencyReadout() const
{
    // The rate the processor was prepared at: a host (or a tool) may prepare it
    // without telling the framework's own record of the rate.
    return MeterReadouts::latencyText (processor.getLatencySamples(), processor.getPreparedSampleRate());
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
