#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The undo history of the user's own edits. A step is what one gesture of the
    user changes: a knob turned in the window (between the parameter's begin and
    end of gesture), or an operation that the window runs as a whole (a preset,
    "Init"). Values that the host sets (automation, a host's preset, a restored
    project) make no step, even while a step is open, unless the parameter is one
    the step's gestures touch.

    The history lives in an UndoManager whose transactions each hold one
    ParameterChange; undoing or redoing sets the values as one gesture per
    parameter, so that the host records them like the user's own moves.
    Message thread: gestures begun on another thread are the host's.
*/
class ParameterHistory : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterHistory (juce::AudioProcessor& processor, juce::UndoManager& undoManager);
    ~ParameterHistory() override;

    /** Runs an operation of the window as one step: every parameter it
        changes is part of it. */
    template <typename Operation>
    void recordOperation (Operation&& operation)
    {
        beginOperation();
        operation();
        endOperation();
    }

    /** Ends a step whose gestures have all ended (before an undo, so that the
        latest step is the one taken back). A gesture still held stays open. */
    void closeOpenStep();

private:
    struct Change
    {
        juce::AudioProcessorParameter* parameter;
        float before, after;
    };

    class ChangeAction;

    void beginOperation();
    void endOperation();
    void openStep();
    void commitStep();
    void applyValues (const std::vector<Change>& changes, bool after);

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessor& processor;
    juce::UndoManager& undoManager;
    std::vector<float> valuesAtStart;
    std::vector<bool> touched;
    int openGestures = 0;
    int openOperations = 0;
    bool stepOpen = false;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterHistory)
};
