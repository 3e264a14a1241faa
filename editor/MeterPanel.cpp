#include "editor/MeterPanel.h"

#include "editor/EditorLayout.h"
#include "editor/Panels.h"
#include "editor/ParameterValue.h"
#include "engine/SignalChain.h"
#include "ui/Bilingual.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"

using namespace juce;
namespace L = EditorLayout;

MeterPanel::MeterPanel (AudioProcessorValueTreeState& p, const AudioProcessor& proc, const SignalChain& c)
    : parameters (p),
      processor (proc),
      chain (c),
      inMeter ("IN", ColourRoles::secundario, -60.0f, 6.0f),
      outMeter ("OUT", ColourRoles::destacado, -60.0f, 6.0f),
      luMeter ("+LU", ColourRoles::acento, 0.0f, 12.0f)
{
    // Laid over the whole window: clicks between the children reach the
    // content (the undo step, the focus).
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (reductionBar);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    addAndMakeVisible (luMeter);

    reductionBar.setTooltip (bilingual (TextId::reductionBarTip));
    inMeter.setTooltip (bilingual (TextId::inMeterTip));
    outMeter.setTooltip (bilingual (TextId::outMeterTip));
    luMeter.setTooltip (bilingual (TextId::luMeterTip));

    for (auto* bar : { &inMeter, &outMeter })
        bar->setMarks ({ 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f });
    luMeter.setMarks ({ 0.0f, 3.0f, 6.0f, 9.0f, 12.0f });
}

// A tick in which the audio thread delivered nothing reads -100 and the bars fall.
void MeterPanel::showLevels (float inputPeakDb, float outputPeakDb, float loudnessGainLu)
{
    inMeter.setLevel (inputPeakDb);
    readouts.holdInputPeak (inputPeakDb);

    outMeter.setLevel (outputPeakDb);
    readouts.holdPeak (outputPeakDb);
    readouts.checkCeiling (outputPeakDb, parameterValue (parameters, ParamIDs::techo));

    luMeter.setLevel (readouts.smoothLoudness (loudnessGainLu));
}

void MeterPanel::showReduction (float reductionDb)
{
    reductionBar.setReduction (reductionDb);
}

String MeterPanel::latencyReadout() const
{
    // The rate the processor was prepared at: a host (or a tool) may prepare it
    // without telling the framework's own record of the rate.
    return MeterReadouts::latencyText (processor.getLatencySamples(), chain.getPreparedSampleRate());
}

void MeterPanel::resized()
{
    Panels::place ({
        { &reductionBar, L::reductionBar },
        { &inMeter, L::inMeter },
        { &outMeter, L::outMeter },
        { &luMeter, L::luMeter },
    });
}

void MeterPanel::paint (Graphics& g)
{
    Panels::fillPanel (g, L::meterPanel);

    paintMeterScale (g, inMeter, L::peakScaleX);
    paintMeterScale (g, luMeter, L::loudnessScaleX);
    paintReadouts (g);
}

void MeterPanel::paintReadouts (Graphics& g)
{
    // The held peaks under their bars, the output's in the alert colour while over.
    g.setFont (readoutFont (11.0f));
    g.setColour (roleColour (ColourRoles::secundario));
    g.drawText (MeterReadouts::peakNumber (readouts.heldInput.value), L::inPeakNumber, Justification::centredRight, false);
    g.setColour (readouts.isOver() ? alertColour() : roleColour (ColourRoles::destacado));
    g.drawText (MeterReadouts::peakNumber (readouts.heldPeak.value), L::outPeakNumber, Justification::centredRight, false);
    g.setFont (interfaceFont (11.0f));
    g.setColour (roleColour (ColourRoles::rotulos));
    Panels::drawLeft (g, "dBTP", L::peakUnit);

    g.setFont (readoutFont (11.5f));
    g.setColour (roleColour (ColourRoles::acento));
    Panels::drawLeft (g, readouts.loudnessText(), L::loudnessReadout);

    g.setFont (readoutFont (11.0f));
    g.setColour (roleColour (ColourRoles::rotulos));
    Panels::drawLeft (g, latencyReadout(), L::latencyReadout);
}
