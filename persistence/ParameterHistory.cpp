/*
 * Turns parameter gestures and whole operations into undo steps. Opening a step records every
 * parameter's value; committing it compares those with the current values and hands the
 * differences to the UndoManager as one action. Undo and redo come back through applyValues(),
 * whose own gestures are ignored while the applying flag is set.
 */
#include "persistence/ParameterHistory.h"

/** One step: the values before and after, for the parameters it changed. */
class ParameterHistory::ChangeAction final : public juce::UndoableAction
{
public:
    ChangeAction (ParameterHistory& ownerIn, std::vector<Change> changesIn)
        : owner (ownerIn), changes (std::move (changesIn)) {}

    bool perform() override
    {
        // The UndoManager also calls this when the step is first recorded; the parameters normally
        // hold these values already, so applyValues() skips them.
        owner.applyValues (changes, true);
        return true;
    }

    bool undo() override
    {
        owner.applyValues (changes, false);
        return true;
    }

    int getSizeInUnits() override { return (int) changes.size() + 1; }

private:
    ParameterHistory& owner;
    std::vector<Change> changes;
};

ParameterHistory::ParameterHistory (juce::AudioProcessor& processorIn, juce::UndoManager& undoManagerIn)
    : processor (processorIn), undoManager (undoManagerIn)
{
    const auto count = (size_t) processor.getParameters().size();
    // Both vectors are indexed like the processor's parameter list.
    valuesAtStart.resize (count);
    touched.resize (count);

    for (auto* p : processor.getParameters())
        p->addListener (this);
}

ParameterHistory::~ParameterHistory()
{
    for (auto* p : processor.getParameters())
        p->removeListener (this);
}

void ParameterHistory::openStep()
{
    // Gestures that overlap share the step already open, so its starting values must not be
    // overwritten.
    if (stepOpen)
        return;

    const auto& params = processor.getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        valuesAtStart[(size_t) i] = params[i]->getValue();
        touched[(size_t) i] = false;
    }

    stepOpen = true;
}

void ParameterHistory::commitStep()
{
    if (! stepOpen)
        return;

    stepOpen = false;
    std::vector<Change> changes;
    const auto& params = processor.getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        const float before = valuesAtStart[(size_t) i];
        const float after = params[i]->getValue();

        // A knob moved from 0.5 to 0.7 and back to 0.5 is touched but unchanged, and adds nothing.
        if (touched[(size_t) i] && after != before)
            changes.push_back ({ params[i], before, after });
    }

    if (changes.empty())
        return;

    // The first call separates this step from earlier actions, the second keeps later ones from
    // joining it.
    undoManager.beginNewTransaction();
    undoManager.perform (new ChangeAction (*this, std::move (changes)));
    undoManager.beginNewTransaction();
}

void ParameterHistory::beginOperation()
{
    if (openOperations++ == 0)
    {
        closeOpenStep();
        openStep();
    }
}

void ParameterHistory::endOperation()
{
    // With nested operations only the outermost one commits: the count goes 2, 1, 0.
    if (--openOperations > 0)
        return;

    // Everything the operation changed belongs to it (it runs on the message
    // thread, so nothing the host does lands in between).
    const auto& params = processor.getParameters();

    for (int i = 0; i < params.size(); ++i)
        touched[(size_t) i] = touched[(size_t) i] || params[i]->getValue() != valuesAtStart[(size_t) i];

    commitStep();
}

void ParameterHistory::closeOpenStep()
{
    if (openOperations == 0 && openGestures == 0)
        commitStep();
}

void ParameterHistory::parameterGestureChanged (int index, bool starting)
{
    // Gestures made by an undo or redo must not be recorded as new edits.
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (index, (int) touched.size()))
        return;

    if (starting)
    {
        openStep();
        touched[(size_t) index] = true;
        ++openGestures;
        return;
    }

    // Two overlapping gestures take the count to 2, and the step is committed when the second one
    // ends. An end whose start was not counted is ignored, so the count cannot go below zero.
    if (openGestures > 0 && --openGestures == 0 && openOperations == 0)
        commitStep();
}

void ParameterHistory::applyValues (const std::vector<Change>& changes, bool after)
{
    // Restores the flag on leaving, after every gesture below has been sent.
    const juce::ScopedValueSetter<bool> guard (applying, true);

    for (const auto& c : changes)
    {
        const float value = after ? c.after : c.before;

        // Unchanged parameters send the host no empty gesture.
        if (c.parameter->getValue() == value)
            continue;

        c.parameter->beginChangeGesture();
        c.parameter->setValueNotifyingHost (value);
        c.parameter->endChangeGesture();
    }
}
