#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AnalysisFeeds;
class InterfaceSettings;
class SignalChain;
class StateStore;
class ViewState;

/** What the plug-in window is built from, handed to it by whoever makes it (the
    plug-in's processor, shell/): the window reads and moves these and knows
    nothing else of the plug-in. */
struct EditorParts
{
    juce::AudioProcessor& processor;                // the host's side: its display, the wrapper, the latency told
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    AnalysisFeeds& feeds;
    StateStore& store;
    ViewState& view;                                // the window's size, the view shown
    SignalChain& chain;                             // MATCH and the rate the chain was prepared at
    InterfaceSettings& settings;                    // the language, tooltips and theme every window shares
};
