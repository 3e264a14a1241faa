/*
 * Runs the window's header: its buttons and menus act on the parameters, the state store, the
 * signal chain and the shared settings, and the header then shows what those hold. Clicks go
 * through the callbacks set in configureButtons; refreshStates and refreshTheme bring labels and
 * toggles back in line without firing those callbacks. Menus, messages and the file chooser go
 * through the presenters and answer in callbacks, where a free function does the work and the
 * member of the same name handles what the user sees next. The quality and language buttons have
 * no text until those two refreshes have run.
 */
#include "editor/HeaderBar.h"

#include "editor/EditorLayout.h"
#include "editor/Knob.h"
#include "editor/Panels.h"
#include "editor/ParameterValue.h"
#include "editor/Presenters.h"
#include "engine/SignalChain.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/PluginState.h"
#include "persistence/StateStore.h"
#include "ui/Bilingual.h"
#include "ui/PelkLookAndFeel.h"

#include <BinaryData_PelkEditor.h>

using namespace juce;
namespace L = EditorLayout;

namespace
{
    // Gives null when the SVG doesn't parse; paint then leaves the emblem out.
    std::unique_ptr<Drawable> loadEmblem()
    {
        const auto xml = parseXML (String::fromUTF8 (BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize));
        return xml != nullptr ? Drawable::createFromSVG (*xml) : nullptr;
    }

    String qualityText (int index)
    {
        // The index isn't checked here: callers pass a clamped value or a loop counter below
        // numQualities.
        return ParamIDs::info (ParamIDs::iCalidad).choices[index];
    }
    // Menu ids start at 100 because a dismissed popup menu reports 0, which must not read as the
    // first quality. Id 102 stands for index 2.
    constexpr int firstQualityItem = 100;

    // The About window's first lines, the same in both languages.
    namespace AboutTexts
    {
        const String title = JucePlugin_Name;
        // The middle dot is built from its code point, which keeps the literals plain ASCII.
        const String firstLine = String (JucePlugin_Name " " JucePlugin_VersionString "  ")
                               + String::charToString ((juce_wchar) 0xb7) + "  " JucePlugin_Manufacturer;
    }

    // Must differ from 0, the result of the Close button and the Escape key.
    constexpr int aboutThemesResult = 5;
}

HeaderBar::HeaderBar (AudioProcessorValueTreeState& p, UndoManager& u, StateStore& s, SignalChain& c,
                      InterfaceSettings& is, Presenters& pr)
    : parameters (p),
      undoManager (u),
      store (s),
      chain (c),
      settings (is),
      presenters (pr),
      emblem (loadEmblem()),
      bypassButton ("BYPASS"),
      presetsButton ("PRESETS"),
      aButton ("A"),
      bButton ("B"),
      undoButton (utf8 ("\xe2\x86\xb6")),
      redoButton (utf8 ("\xe2\x86\xb7")),
      matchButton ("MATCH"),
      tipsButton ("?")
{
    // Laid over the whole window: clicks between the buttons, the product
    // name's among them, reach the content (the undo step, the focus, the
    // About window).
    setInterceptsMouseClicks (false, true);

    configureButtons();

    for (auto* b : { &bypassButton, &qualityButton, &languageButton, &presetsButton, &aButton, &bButton, &undoButton,
                     &redoButton, &matchButton, &tipsButton })
        addAndMakeVisible (b);
}

HeaderBar::~HeaderBar()
{
    // The About window goes first, while the header it is centred on and whose look and feel it
    // uses still exists. The theme window and its editor are left to member order: the window is
    // declared after the editor, so it is destroyed before it.
    aboutWindow.reset();
    saveChooser.reset();
    bypassAttachment.reset();
}

void HeaderBar::configureButtons()
{
    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip (bilingual (TextId::bypassTip));
    // Without the parameter there is no attachment, and a click changes nothing but the button's
    // own toggle.
    if (parameters.getParameter (ParamIDs::bypass) != nullptr)
        bypassAttachment = std::make_unique<AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParamIDs::bypass, bypassButton);
    // Colours the text while bypass is off. The colour is copied into the button, so refreshTheme
    // has to set it again after a theme change.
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
    // Set without notification, so showing the chain's state doesn't run onClick and write it
    // back.
    matchButton.setToggleState (chain.isLevelMatchOn(), dontSendNotification);
    // The button has already flipped when onClick runs, so its toggle state is the one being asked
    // for.
    matchButton.onClick = [this] { chain.setLevelMatch (matchButton.getToggleState()); };

    tipsButton.setClickingTogglesState (true);
    tipsButton.setTooltip (bilingual (TextId::tipsTip));
    tipsButton.setToggleState (settings.tipsEnabled(), dontSendNotification);
    tipsButton.onClick = [this] { toggleTips(); };
}

//==============================================================================
void HeaderBar::refreshTheme()
{
    // The buttons keep copies of these colours, so a new theme doesn't reach them until this runs
    // again.
    Panels::setAccent (bypassButton, alertColour());
    Panels::setAccent (matchButton, alertColour());
    Panels::setAccent (aButton, roleColour (ColourRoles::destacado));
    Panels::setAccent (bButton, roleColour (ColourRoles::destacado));
    Panels::setAccent (tipsButton, roleColour (ColourRoles::rotulos));
    bypassButton.setColour (TextButton::textColourOffId, alertColour());

    Panels::setText (languageButton, text (TextId::languageSwitch, settings.language()));
}

void HeaderBar::refreshStates()
{
    Panels::setText (qualityButton, qualityText (currentQualityIndex()));

    const auto presetName = store.getPresetName (settings.isEnglish());
    // With no preset name the button falls back to its plain caption, so it is never blank.
    Panels::setText (presetsButton, presetName.isEmpty() ? String ("PRESETS") : presetName);

    // Both toggles are derived from the store's slot, so A and B can't be lit together.
    aButton.setToggleState (store.currentCompareSlot == 0, dontSendNotification);
    bButton.setToggleState (store.currentCompareSlot == 1, dontSendNotification);
    undoButton.setEnabled (undoManager.canUndo());
    redoButton.setEnabled (undoManager.canRedo());
    matchButton.setToggleState (chain.isLevelMatchOn(), dontSendNotification);
}

int HeaderBar::currentQualityIndex() const
{
    // The clamp keeps the index inside the list of choices, as qualityText needs.
    return jlimit (0, numQualities - 1, (int) parameterValue (parameters, ParamIDs::calidad));
}

void HeaderBar::selectCompareSlot (int slot)
{
    store.selectCompareSlot (slot);
    // Shows the new slot, its preset name and its quality at once instead of at the next refresh.
    refreshStates();
    repaint();
}

void HeaderBar::showTipsChoice (bool on)
{
    // No notification: otherwise the click callback would store the choice again through
    // toggleTips.
    tipsButton.setToggleState (on, dontSendNotification);
}

void HeaderBar::toggleTips()
{
    // Stores what the button shows and doesn't flip it, so the toggle must already hold the wanted
    // state, as it does after a click.
    settings.setTipsEnabled (tipsButton.getToggleState());
}

void HeaderBar::toggleLanguage()
{
    // The button's own label isn't touched here; it changes when refreshTheme next runs.
    settings.setEnglish (! settings.isEnglish());
}

void HeaderBar::coloursChanged()
{
    if (onColoursChanged != nullptr)
        onColoursChanged();
}

//==============================================================================
void HeaderBar::showQualityMenu()
{
    const int current = currentQualityIndex();

    PopupMenu menu;

    for (int i = 0; i < numQualities; ++i)
        menu.addItem (firstQualityItem + i, qualityText (i), true, i == current);

    presenters.showMenu (menu, *this, &qualityButton, {}, [this] (int itemId) { handleQualityMenuResult (itemId); });
}

void HeaderBar::handleQualityMenuResult (int itemId)
{
    // Ids outside the quality range, such as the 0 of a dismissed menu, leave the parameter alone.
    // Id 102 sets the real value 2.
    if (itemId >= firstQualityItem && itemId < firstQualityItem + numQualities)
        if (auto* quality = dynamic_cast<RangedAudioParameter*> (parameters.getParameter (ParamIDs::calidad)))
            setParameterFromRealValue (*quality, (float) (itemId - firstQualityItem));

    refreshStates();
}

void HeaderBar::showPresetsMenu()
{
    // The files and the folder are those of the moment the menu opened.
    auto menu = std::make_shared<const PresetsMenu> (buildPresetsMenu (settings.isEnglish()));

    // The callback holds its own share of the menu description, so the entries outlive this method
    // and the chosen id is looked up in the same list the user saw.
    presenters.showMenu (toPopupMenu (menu->entries), *this, &presetsButton, {},
                         [this, menu] (int itemId) { handlePresetsMenuResult (*menu, itemId); });
}

void HeaderBar::handlePresetsMenuResult (const PresetsMenu& menu, int itemId)
{
    // The leading :: picks the free function, which does the work on the store; without it this
    // member would be the one looked up.
    switch (::handlePresetsMenuResult (store, menu, itemId))
    {
        case PresetsMenuFollowUp::showSaveDialog:
            // The dialog answers in its own callback, which refreshes the labels again once a file
            // is chosen; the refresh below doesn't wait for it.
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

void HeaderBar::sayAboutChosenFile (TextId title, TextId message, const File& file)
{
    const auto language = settings.language();
    // The text is looked up in the language current when the message appears, and the file's name
    // without its folder fills the template.
    presenters.presentMessage (text (title, language), fillTemplate (text (message, language), file.getFileName()));
}

void HeaderBar::showPresetSaveDialog()
{
    const auto dialog = presetSaveDialog (store, settings.isEnglish());
    // Held as a member because a file chooser has to live as long as its dialog is open, well past
    // the end of this method.
    saveChooser = std::make_unique<FileChooser> (dialog.title, dialog.initialFile, dialog.pattern, true, false, nullptr);

    const int chooserFlags = FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                    | FileBrowserComponent::warnAboutOverwriting;

    // The answer can come after the window has closed, so the callback holds a SafePointer, which
    // turns null when the header is destroyed.
    presenters.presentChooser (*saveChooser, chooserFlags, [header = SafePointer<HeaderBar> (this)] (const File& chosen)
    {
        // An empty path means the dialog was cancelled.
        if (header == nullptr || chosen.getFullPathName().isEmpty())
            return;

        // The message names the file derived from the chosen path, which may differ from what the
        // user typed.
        if (! completePresetSave (header->store, chosen))
            header->sayAboutChosenFile (TextId::presetTitle, TextId::presetNotSaved, presetFileForChosenPath (chosen));

        header->refreshStates();
    });
}

void HeaderBar::showThemesMenu()
{
    auto menu = std::make_shared<const ThemesMenu> (buildThemesMenu (settings.isEnglish()));

    // Under the emblem and the product name, wherever the window's scale puts them.
    const auto nameArea = localAreaToGlobal (L::productName);

    // There is no button to open under, so null is passed with the name's screen area in its
    // place.
    presenters.showMenu (toPopupMenu (menu->entries), *this, nullptr, nameArea,
                         [this, menu] (int itemId) { handleThemesMenuResult (*menu, itemId); });
}

void HeaderBar::handleThemesMenuResult (const ThemesMenu& menu, int itemId)
{
    // As with the presets, the free function acts on the entry and its answer says what the header
    // still has to do.
    switch (::handleThemesMenuResult (menu, itemId))
    {
        case ThemesMenuFollowUp::coloursChanged:
            coloursChanged();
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
void HeaderBar::showAboutWindow()
{
    // One About window at a time: the pointer stays set until aboutWindowClosed clears it, and
    // further clicks do nothing until then.
    if (aboutWindow != nullptr)
        return;

    const auto language = settings.language();
    const auto message = AboutTexts::firstLine + "\n\n" + text (TextId::aboutDescription, language);
    // Centred on the header, which spans the whole window.
    aboutWindow = std::make_unique<AlertWindow> (AboutTexts::title, message, MessageBoxIconType::NoIcon, this);
    // The window stands on the desktop outside the header's component tree, so it wouldn't inherit
    // this look and feel.
    aboutWindow->setLookAndFeel (&getLookAndFeel());
    aboutWindow->addButton (text (TextId::aboutThemes, language), aboutThemesResult);
    aboutWindow->addButton (text (TextId::aboutClose, language), 0, KeyPress (KeyPress::escapeKey));

    // The final false tells the modal manager not to delete the window when it is dismissed:
    // aboutWindow owns it, and a second delete would follow otherwise.
    aboutWindow->enterModalState (true, ModalCallbackFunction::create ([header = SafePointer<HeaderBar> (this)] (int result)
    {
        if (header != nullptr)
            header->aboutWindowClosed (result);
    }), false);
}

void HeaderBar::aboutWindowClosed (int result)
{
    // Cleared before the menu opens, so the About window is gone by then and can be opened again.
    aboutWindow.reset();

    if (result == aboutThemesResult)
        showThemesMenu();
}

void HeaderBar::openThemeEditor()
{
    // The window was built around the old editor, so it has to go before the next line replaces
    // that editor.
    themeWindow.reset();
    themeEditor = std::make_unique<ThemeEditor> (settings); // a previous editor goes without restoring anything

    // Passes each change in the editor on to the owner, so the whole window previews the colours
    // while they are being edited.
    themeEditor->onChange = [this] { coloursChanged(); };

    themeEditor->onClose = [this]
    {
        themeWindow.reset();
        themeEditor.reset();
        coloursChanged();
    };

    // The callback asks the editor to cancel and destroys nothing itself; the check covers a call
    // that comes when there is no editor.
    themeWindow = std::make_unique<fam::VentanaTema> (*themeEditor, *this, [this]
    {
        if (themeEditor != nullptr)
            themeEditor->cancel();
    });
}

// Parameter moves reach the undo history when the parameter state is next
// copied; closing the open step first makes sure the latest move is the one
// taken back, however soon after it the key comes.
void HeaderBar::undo()
{
    store.beginUndoStep();
    // Does nothing when the history is empty, so a key press needs no check even while the button
    // is disabled.
    undoManager.undo();
}

void HeaderBar::redo()
{
    store.beginUndoStep();
    undoManager.redo();
}

//==============================================================================
void HeaderBar::resized()
{
    // The layout's rectangles are in the window's design space and are used here unshifted, so the
    // header has to cover the window from its top left corner.
    Panels::place ({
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
    });
}

void HeaderBar::paint (Graphics& g)
{
    // Read at each paint, so a language change needs no more than a repaint for the painted
    // captions.
    const bool english = settings.isEnglish();

    if (emblem != nullptr)
        emblem->drawWithin (g, L::emblem.toFloat(), RectanglePlacement::centred, 1.0f);

    g.setColour (roleColour (ColourRoles::destacado));
    g.setFont (interfaceFont (26.0f).withExtraKerningFactor (0.12f));
    Panels::drawLeft (g, "PELK", L::title);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    Panels::drawLeft (g, text (TextId::productKind, languageOf (english)), L::subtitle);
    // Right-aligned to end beside its button: the caption's area stops at 640 + 56 = 696 and the
    // button starts at 700.
    g.drawText (Knob::nameInCapitals (ParamIDs::iCalidad, english), L::qualityCaption, Justification::centredRight, true);
}
