#include "editor/Knob.h"

#include "ui/Bilingual.h"
#include "ui/KnobFace.h"
#include "ui/NumberText.h"
#include "ui/PelkLookAndFeel.h"
#include "persistence/InterfaceSettings.h"

using namespace juce;

namespace
{
    // A knob's tip with the line on how to move it under it.
    String withHelpLine (TextId tip, Language language)
    {
        return text (tip, language) + "\n" + text (TextId::knobHelp, language);
    }

    Knob::ValueToText valueText (const ParameterInfo& info, bool plusSign)
    {
        const int decimals = info.step < 1.0f ? 1 : 0;
        const auto unit = info.unit[0] != 0 ? " " + String (info.unit) : String();
        return [plusSign, decimals, unit] (double v) { return formatNumber (v, decimals, plusSign) + unit; };
    }

    RangedAudioParameter& parameterOf (AudioProcessorValueTreeState& state, ParamIDs::Index index)
    {
        auto* parameter = state.getParameter (ParamIDs::all[index]);
        jassert (parameter != nullptr); // every table entry is in the layout
        return *parameter;
    }
}

String Knob::nameInCapitals (ParamIDs::Index index, bool english)
{
    const auto& info = ParamIDs::info (index);
    auto name = String::fromUTF8 (english ? info.englishName : info.spanishName).toUpperCase();

    for (const juce_wchar small : std::initializer_list<juce_wchar> { 0xe1, 0xe9, 0xed, 0xf3, 0xfa, 0xf1, 0xfc }) // á é í ó ú ñ ü
        name = name.replaceCharacter (small, small - 0x20);

    return name;
}

Knob::Knob (const InterfaceSettings& shared, AudioProcessorValueTreeState& state, ParamIDs::Index index, bool plusSign,
            ColourRoles::Role colourRole, TextId tip)
    : Knob (shared, parameterOf (state, index), state.undoManager, nameInCapitals (index, false), nameInCapitals (index, true), colourRole,
            valueText (ParamIDs::info (index), plusSign), tip)
{
}

Knob::Knob (const InterfaceSettings& shared, RangedAudioParameter& parameterToControl, UndoManager* undoManager,
            const String& spanish, const String& english,
            ColourRoles::Role colourRole, ValueToText toText,
            TextId tip)
    : settings (shared),
      parameter (parameterToControl),
      labelSpanish (spanish),
      labelEnglish (english),
      colour (colourRole),
      valueToText (std::move (toText))
{
    slider.setSliderStyle (Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (startAngle, endAngle, true);

    attachment = std::make_unique<SliderParameterAttachment> (parameterToControl, slider, undoManager);

    bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;

    slider.onValueChange = [this] { repaint(); };
    slider.onDoubleClick = [this] { beginTextEntry(); };
    slider.setTooltip (bilingual (withHelpLine (tip, Language::spanish), withHelpLine (tip, Language::english)));
    addAndMakeVisible (slider);

    valueEditor.setJustification (Justification::centred);
    valueEditor.setFont (readoutFont (12.0f));
    valueEditor.onReturnKey = [this] { commitTextEntry(); };
    valueEditor.onEscapeKey = [this] { endTextEntry(); };
    // The field hears of a lost focus through its message queue: by then it may
    // have been opened again and hold the keyboard.
    valueEditor.onFocusLost = [this] { if (! valueEditor.hasKeyboardFocus (true)) endTextEntry(); };
    valueEditor.setVisible (false);
}

Knob::~Knob()
{
    // The attachment listens to the slider, so it goes while the slider still exists.
    attachment.reset();
    valueEditor.setLookAndFeel (nullptr);
}

int Knob::labelHeight() const
{
    return jmin (getHeight(), large ? 18 : 16);
}

int Knob::valueHeight() const
{
    // The label is served first and the value gets at most what is left, so the free height in
    // resized() cannot go negative.
    return jmin (getHeight() - labelHeight(), large ? 20 : 18);
}

void Knob::resized()
{
    const int w = getWidth(), h = getHeight();
    const int labelH = labelHeight(), valueH = valueHeight();
    const int free = h - labelH - valueH;
    const int d = jmin (free, w);

    // A large knob of 130 x 118 has 18 for the label and 20 for the value, leaving 80: the slider
    // is an 80-pixel square at (25, 18), and the value area starts at y = 98.
    slider.setBounds ((w - d) / 2, labelH + (free - d) / 2, d, d);
    valueArea = { 4, labelH + free, jmax (w - 8, 0), jmax (valueH, 0) };
}

Rectangle<float> Knob::faceBounds() const
{
    // On a large knob the tick dots reach 4.5 + 1.3 = 5.8 pixels beyond the face's radius, just
    // within this inset of 6.
    const float inset = large ? 6.0f : 5.0f;
    const auto b = slider.getBounds().toFloat();
    return { b.getX() + inset, b.getY() + inset, jmax (b.getWidth() - 2.0f * inset, 0.0f), jmax (b.getHeight() - 2.0f * inset, 0.0f) };
}

void Knob::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int labelH = labelHeight(), valueH = valueHeight();

    g.setColour (roleColour (large ? ColourRoles::texto : ColourRoles::rotulos));
    g.setFont (interfaceFont (large ? 11.5f : 11.0f));
    g.drawText (settings.isEnglish() ? labelEnglish : labelSpanish, 0, 0, w, labelH, Justification::centred, true);

    g.setColour (roleColour (ColourRoles::destacado));
    g.setFont (readoutFont (large ? 13.5f : 12.0f));
    g.drawText (valueToText (slider.getValue()), 0, h - valueH, w, valueH, Justification::centred, true);

    const auto face = faceBounds();
    const auto position = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto origin = bipolar ? (float) slider.valueToProportionOfLength (0.0) : -1.0f;
    const KnobPalette palette { roleColour (ColourRoles::placa), roleColour (ColourRoles::destacado), roleColour (ColourRoles::rotulos) };

    drawKnobFace (g, face, position, origin, startAngle, endAngle, roleColour (colour), palette, large, slider.isMouseOverOrDragging());

    if (zoneStart < zoneEnd)
    {
        const float span = endAngle - startAngle;
        const float a = startAngle + span * (float) slider.valueToProportionOfLength (zoneStart);
        const float b = startAngle + span * (float) slider.valueToProportionOfLength (zoneEnd);
        const float radius = jmin (face.getWidth(), face.getHeight()) / 2.0f + (large ? 7.5f : 4.0f);
        const auto centre = face.getCentre();

        Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, a, b, true);
        g.setColour (roleColour (colour).withAlpha ((uint8) 140));
        g.strokePath (arc, PathStrokeType (2.0f, PathStrokeType::curved, PathStrokeType::rounded));
    }
}

void Knob::mouseDoubleClick (const MouseEvent& e)
{
    // Users aim at the number as often as at the face.
    if (valueArea.contains (e.getPosition()))
        beginTextEntry();
}

void Knob::beginTextEntry()
{
    // Leaves only the number to edit: the unit after the first space is dropped and U+2212 becomes
    // a plain hyphen, so a text of "−3.5 dB" opens as "-3.5".
    const auto text = valueToText (slider.getValue())
                          .upToFirstOccurrenceOf (" ", false, false)
                          .replace (utf8 ("\xe2\x88\x92"), "-");

    // Over the value text wherever the window is and however it is scaled.
    const auto onScreen = localAreaToGlobal (valueArea);
    // The field is a separate window that does not inherit the editor's scaling, so its font is
    // scaled by hand: a 20-pixel area shown 30 pixels high gives 1.5 and an 18-point font. An
    // empty area falls back to 1 instead of dividing by zero.
    const float scale = valueArea.getHeight() > 0 ? (float) onScreen.getHeight() / (float) valueArea.getHeight() : 1.0f;

    valueEditor.setFont (readoutFont (12.0f * scale));
    valueEditor.setText (text, dontSendNotification);
    valueEditor.setBounds (onScreen);
    // A window of its own each time: events still queued for the last one (its
    // focus going away when it was hidden) must not reach the new one.
    valueEditor.removeFromDesktop();
    // With no parent component, the field cannot inherit the knob's look and has to be given it.
    valueEditor.setLookAndFeel (&getLookAndFeel());
    valueEditor.addToDesktop (ComponentPeer::windowIsTemporary);
    valueEditor.setAlwaysOnTop (true);
    valueEditor.setVisible (true);
    valueEditor.toFront (true);
    // Keyboard focus goes only to a component that is showing, so this comes after setVisible().
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void Knob::commitTextEntry()
{
    const auto text = valueEditor.getText().trim();

    if (text.isNotEmpty())
    {
        // The user's own gesture, as a drag is: the host records it as one, and
        // the undo history takes it as one step.
        parameter.beginChangeGesture();
        slider.setValue (parseValue (text), sendNotificationSync);
        parameter.endChangeGesture();
    }

    endTextEntry();
}

void Knob::endTextEntry()
{
    // Hidden, not taken off the desktop: this may run inside the field's own
    // window's event handling. The window goes with the knob.
    valueEditor.setVisible (false);
}
