/*
 * Keeps two groups of controls in one place of the window and shows one group at a time. The
 * toggle state of the settings button is the only record of which one: toggleSettings,
 * refreshTheme and paint read it from there. Hidden children are laid out along with the shown
 * ones, so a swap needs no new layout. The accents and several captions come from refreshTheme and
 * not from the constructor, so it has to run before the first display and again after a change of
 * theme or language.
 */
#include "editor/KnobPanel.h"

#include "editor/EditorLayout.h"
#include "editor/Panels.h"
#include "persistence/InterfaceSettings.h"
#include "ui/Bilingual.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"

using namespace juce;
namespace L = EditorLayout;

KnobPanel::KnobPanel (AudioProcessorValueTreeState& parameters, InterfaceSettings& s)
    : settings (s),
      pushKnob (s, parameters, ParamIDs::iEmpuje, true, ColourRoles::acento, TextId::pushTip),
      ceilingKnob (s, parameters, ParamIDs::iTecho, false, ColourRoles::acento, TextId::ceilingTip),
      inputKnob (s, parameters, ParamIDs::iEntrada, true, ColourRoles::texto, TextId::inputTip),
      effectKnob (s, parameters, ParamIDs::iEfecto, false, ColourRoles::acento, TextId::effectTip),
      curveKnob (s, parameters, ParamIDs::iCurva, true, ColourRoles::secundario, TextId::curveTip),
      outputKnob (s, parameters, ParamIDs::iSalida, true, ColourRoles::texto, TextId::outputTip),
      releaseKnob (s, parameters, ParamIDs::iLiberacion, false, ColourRoles::acento, TextId::releaseTip),
      linkKnob (s, parameters, ParamIDs::iEnlace, false, ColourRoles::acento, TextId::linkTip),
      deltaButton ("DELTA")
{
    // setLarge just stores a flag that Knob::resized reads, so it is set before the panel gets its
    // bounds.
    pushKnob.setLarge (true);
    effectKnob.setLarge (true);
    effectKnob.setZone (30.0, 50.0);

    // Laid over the whole window: clicks between the children reach the
    // content (the undo step, the focus).
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (pushKnob);
    addAndMakeVisible (effectKnob);
    addAndMakeVisible (ceilingKnob);

    // addChildComponent leaves them hidden, which agrees with the settings button starting
    // switched off.
    for (auto* c : fineSettings())
        addChildComponent (c);

    configureButtons (parameters);
    addAndMakeVisible (deltaButton);
    addAndMakeVisible (settingsButton);
}

KnobPanel::~KnobPanel()
{
    // The attachments refer to the buttons, so they go while the buttons still exist.
    deltaAttachment.reset();
    clipAttachment.reset();
    autoAttachment.reset();
}

void KnobPanel::configureButtons (AudioProcessorValueTreeState& state)
{
    using Attachment = AudioProcessorValueTreeState::ButtonAttachment;
    auto attach = [&state] (const char* id, Button& b) -> std::unique_ptr<Attachment> {
        // Without such a parameter the button stays unattached: it still toggles on a click, but
        // no parameter follows it.
        if (state.getParameter (id) == nullptr)
            return nullptr;
        return std::make_unique<Attachment> (state, id, b);
    };

    deltaButton.setClickingTogglesState (true);
    deltaButton.setTooltip (bilingual (TextId::deltaTip));
    deltaAttachment = attach (ParamIDs::delta, deltaButton);

    // No attachment here: which group shows belongs to the view, not to the parameters.
    settingsButton.setClickingTogglesState (true);
    settingsButton.setTooltip (bilingual (TextId::settingsTip));
    settingsButton.onClick = [this] { toggleSettings(); };

    clipButton.setClickingTogglesState (true);
    clipButton.setTooltip (bilingual (TextId::clipTip));
    clipAttachment = attach (ParamIDs::clip0, clipButton);

    autoButton.setClickingTogglesState (true);
    autoButton.setTooltip (bilingual (TextId::autoTip));
    autoAttachment = attach (ParamIDs::autoRelease, autoButton);
}

std::array<Component*, 7> KnobPanel::fineSettings()
{
    // A list shorter than the declared 7 would still compile and be filled up with null pointers,
    // which the loops over it dereference.
    return { &inputKnob, &curveKnob, &outputKnob, &clipButton, &releaseKnob, &autoButton, &linkKnob };
}

void KnobPanel::toggleSettings()
{
    // A click has already flipped the toggle when onClick runs, so this is the new state. A direct
    // call flips nothing and applies the current state again.
    const bool fine = settingsButton.getToggleState();

    for (auto* c : fineSettings())
        c->setVisible (fine);

    for (Component* c : { &pushKnob, &effectKnob, &ceilingKnob })
        c->setVisible (! fine);

    // The caret follows the toggle, so it is renewed here; the repaint then adds or removes the
    // caption and divider that paint draws.
    refreshTheme();
    repaint();
}

void KnobPanel::refreshTheme()
{
    const auto accent = roleColour (ColourRoles::acento);
    Panels::setAccent (deltaButton, accent);
    Panels::setAccent (settingsButton, roleColour (ColourRoles::placa).brighter (0.25f));
    Panels::setAccent (clipButton, accent);
    Panels::setAccent (autoButton, accent);

    const bool english = settings.isEnglish();
    Panels::setText (settingsButton, text (TextId::settingsCaption, languageOf (english)));
    settingsButton.getProperties().set (PelkLookAndFeel::caretProperty, settingsButton.getToggleState() ? -1 : 1);
    Panels::setText (clipButton, "CLIP 0 dB");
    Panels::setText (autoButton, Knob::nameInCapitals (ParamIDs::iAuto, english));
}

void KnobPanel::resized()
{
    Panels::place ({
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
    });
}

void KnobPanel::paint (Graphics& g)
{
    Panels::fillPanel (g, L::knobPanel);

    if (settingsButton.getToggleState())
    {
        g.setColour (roleColour (ColourRoles::rotulos));
        g.setFont (interfaceFont (11.0f));
        Panels::drawLeft (g, text (TextId::settingsCaption, settings.language()), L::settingsCaption);
        g.setColour (roleColour (ColourRoles::placa));
        g.fillRect (L::settingsDivider);
    }
}
