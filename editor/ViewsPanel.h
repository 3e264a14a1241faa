#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CurveView.h"
#include "editor/LoudnessHistory.h"
#include "editor/LoudnessView.h"
#include "editor/ViewSwitch.h"
#include "editor/WaveHistory.h"
#include "editor/WaveView.h"

class AnalysisFeeds;
struct LoudnessFeed;
class InterfaceSettings;
class ViewState;
struct Presenters;

/** The views panel: the wave view, and in the curve panel the transfer curve
    or the loudness panel, whichever the view switch shows, with the histories
    they draw and the loudness target's menu. */
class ViewsPanel : public juce::Component
{
public:
    /** `loudness` is the feed the loudness panel reads, resets and sets the
        target of; `processor` is told when the target (stored with the
        instance) changes; `view` keeps which view is shown. */
    ViewsPanel (juce::AudioProcessorValueTreeState& parameters, LoudnessFeed& loudness, ViewState& view,
                InterfaceSettings& settings, juce::AudioProcessor& processor, Presenters& presenters);

    /** One tick: moves the waves, the loudness figures and the curve's dot out
        of the feeds and repaints what shows them. Returns the gain reduction
        the waves ended at, in dB (for the reduction bar). */
    float takeFeeds (AnalysisFeeds& feeds);

    /** Shows the loudness panel, or the curve, in the curve panel. */
    void showLoudnessView (bool shown);

    /** Starts the integrated figure, the range, the maxima and the history afresh. */
    void resetLoudness();

    void showTargetMenu();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct PelkContentAccess; // tests reach the children through this

    void handleTargetMenuResult (int itemId);

    LoudnessFeed& loudness;
    ViewState& view;
    InterfaceSettings& settings;
    juce::AudioProcessor& processor;
    Presenters& presenters;
    WaveHistory waveHistory;
    LoudnessHistory loudnessHistory;
    WaveView waveView;
    CurveView curveView;
    LoudnessView loudnessView;
    ViewSwitch viewSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewsPanel)
};
