#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/FineSlider.h"
#include "ui/KnobFace.h"
#include "engine/Parameters.h"
#include "persistence/Themes.h"
#include "ui/Texts.h"

class InterfaceSettings;

#include <functional>
#include <memory>

/** A rotary control for one continuous parameter: label above, face in the
    middle, value text below. A double-click on the face or on the value text
    opens a text field for typing a value; the typed value is set as one gesture
    of the user's, as a drag is (the host records it, and it is one undo step).

    The field is a small window of its own laid over the value text: inside a
    host the plug-in's window is a child of the host's, and hosts keep the
    keyboard for their own windows (their focus rules never hand it to a child
    of another program), while a window of the plug-in's own takes it. It
    closes on Return (setting the value), Escape, or when it loses the keyboard
    (a click anywhere else). */
class Knob : public juce::Component
{
public:
    using ValueToText = std::function<juce::String (double)>;

    /** Attached to `parameter`; the attachment records its changes in
        `undoManager` when there is one. */
    Knob (const InterfaceSettings& settings, juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager,
          const juce::String& labelSpanish, const juce::String& labelEnglish,
          ColourRoles::Role colour, ValueToText valueToText,
          TextId tip);

    /** A knob for one of the table's parameters: named in capitals, its value
        shown to its step (0.1 or 1) with its unit, a sign before positive values
        when `plusSign`. */
    Knob (const InterfaceSettings& settings, juce::AudioProcessorValueTreeState& state, ParamIDs::Index index, bool plusSign,
          ColourRoles::Role colour, TextId tip);

    ~Knob() override;

    /** A parameter's name as knobs and captions show it: in capitals, the Spanish
        letters too, whatever the C library's locale makes of them. */
    static juce::String nameInCapitals (ParamIDs::Index index, bool english);

    /** Larger fonts, ticks and zone; set once by the owner. */
    void setLarge (bool isLarge) { large = isLarge; }

    /** A value range marked outside the face (drawn when start < end). */
    void setZone (double start, double end)
    {
        zoneStart = start;
        zoneEnd = end;
    }

    /** Opens the value field over the value text. */
    void beginTextEntry();

    FineSlider& getSlider() noexcept { return slider; }
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    static constexpr float startAngle = knobStartAngle;
    static constexpr float endAngle = knobEndAngle;

private:
    void commitTextEntry();
    void endTextEntry();
    juce::Rectangle<float> faceBounds() const;
    int labelHeight() const;
    int valueHeight() const;

    const InterfaceSettings& settings;
    juce::RangedAudioParameter& parameter;
    FineSlider slider;
    juce::TextEditor valueEditor;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::String labelSpanish, labelEnglish;
    ColourRoles::Role colour;
    ValueToText valueToText;
    bool bipolar = false;
    bool large = false;
    double zoneStart = 0.0, zoneEnd = 0.0;
    juce::Rectangle<int> valueArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
