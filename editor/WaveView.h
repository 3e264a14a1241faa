#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Bilingual.h"

class PelkAudioProcessor;

/** The before/after waveform history. Holds its place in the layout; the
    drawing comes with the views. */
class WaveView : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    explicit WaveView (PelkAudioProcessor&)
    {
        setTooltip (bilingual (utf8 ("Antes y despu\xc3\xa9s de los \xc3\xbaltimos 5 s. Gris: la entrada. Jade: la salida, lo que PELK sube. "
                                     "Las l\xc3\xadneas de puntos son el techo."),
                               "Before and after, the last 5 s. Grey: the input. Jade: the output, what PELK raises. "
                               "The dotted lines are the ceiling."));
    }
    ~WaveView() override = default;
};
