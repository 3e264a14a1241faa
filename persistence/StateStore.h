#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "persistence/ParameterHistory.h"
#include "persistence/TextTable.h"
#include "persistence/ViewState.h"

/** Everything a plug-in instance keeps besides the live parameter values: the host
    blob, the A/B compare slots, factory presets, "Init" and user preset files.

    The state tree (parameters.state) is `PELK` with the root properties
    `presetName` and `stateVersion` and one `PARAM` (id, value in real units) per
    parameter. Host blobs and preset files carry it. A host may save on another
    thread: the operations below copy the tree, write root properties and open or
    clear undo steps under one lock, taken before the parameters' own lock (do not
    call them from a listener of parameters.state).
*/
class StateStore
{
public:
    StateStore (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters,
                juce::UndoManager& undoManager, ViewState& viewState);

    static constexpr int currentStateVersion = 1;

    /** The host blob: the state tree as one-line XML in the framework's binary
        wrapper, with `stateVersion`, the loudness panel's target `luTarget` and,
        once an editor size is known, `uiW`/`uiH`.
        Any thread. */
    void save (juce::MemoryBlock& destData);

    /** Restores every parameter and root property from a host blob; an unusable
        blob changes nothing. Empties both compare slots and the undo history. */
    void restore (const void* data, int sizeInBytes);

    /** Compare slots A (0) and B (1). The live settings belong to
        currentCompareSlot; the other slot holds what was live when the user left
        it, and is empty (invalid) until then. Message thread. */
    std::array<juce::ValueTree, 2> compareSlots;
    int currentCompareSlot = 0;

    /** Makes slot 0 or 1 (clamped) live: stores the live settings in the slot
        left and takes over the chosen slot's, except bypass and delta. */
    void selectCompareSlot (int slot);

    static int factoryPresetCount();
    static juce::String factoryPresetName (int index, Language language);

    /** Defaults for all but techo, bypass and delta, then the preset's values;
        one undo step. The preset name is the Spanish one in either language. */
    void applyFactoryPreset (int index);

    /** What applyFactoryPreset() sets, as a host's preset gives it: every
        parameter it sets (all but techo, bypass and delta), in host order, with
        its value in real units (a choice's index, a switch's 0 or 1). */
    static std::vector<std::pair<juce::String, float>> factoryPresetValues (int index);

    /** "Init": defaults for all but techo, bypass and delta; one undo step. */
    void resetToDefaults();

    /** The root property `presetName`; empty when there is none. */
    juce::String getPresetName() const;

    /** The preset's name as the window shows it: a factory preset's (stored by
        its Spanish name) in the language asked for, any other name as stored. */
    juce::String getPresetName (bool english) const;

    /** Writes the live state as a preset file named after the file; the old file
        stays intact when the write fails. */
    bool saveUserPreset (const juce::File& file);

    /** Applies a preset file to all but techo, bypass and delta; one undo step.
        False (and nothing changed) when the file is not a preset. */
    bool loadUserPreset (const juce::File& file);

    /** Closes any step still open and starts a new undo transaction: the editor
        calls it on every mouse press and before undo or redo. */
    void beginUndoStep();

    /** Brings a stored tree to the current layout (marks it version 1). */
    static juce::ValueTree migrateState (juce::ValueTree state);

    /** Replaces every non-finite stored parameter value by that parameter's default. */
    static juce::ValueTree sanitiseState (juce::ValueTree state);

private:
    juce::ValueTree copyLiveState();
    void setRootProperty (const juce::Identifier& name, const juce::var& value);
    void resetPresetParameters();

    juce::AudioProcessor& owner;
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    ParameterHistory history { owner, undoManager };
    ViewState& viewState;
    juce::CriticalSection wholeStateLock;
};
