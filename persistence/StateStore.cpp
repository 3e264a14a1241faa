// Host state blob, compare slots, factory presets and "Init".

#include "persistence/StateStore.h"

#include "engine/LoudnessFeed.h"
#include "engine/Parameters.h"
#include "persistence/FileWriting.h"
#include "persistence/PluginState.h"
#include "persistence/UserPresets.h"
#include "persistence/XmlReading.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // Identifiers are pooled, so these compare by pointer. Code further down that passes the
    // StateIds text directly reaches the same property.
    const juce::Identifier presetNameId { StateIds::presetName };
    const juce::Identifier stateVersionId { StateIds::stateVersion };
    const juce::Identifier uiWId { StateIds::uiW };
    const juce::Identifier uiHId { StateIds::uiH };
    const juce::Identifier loudnessTargetId { StateIds::loudnessTarget };

    // This also bounds the arithmetic in readEditorSide(), which gives up as soon as its running
    // value passes it.
    constexpr int maxEditorSide = 20000;

    // One factory preset. `values` lists, in real units, just the parameters it sets apart from
    // their defaults; applyFactoryPreset() and factoryPresetValues() fill in the rest.
    struct FactoryPreset
    {
        const char* spanishName; // UTF-8
        const char* englishName;
        std::vector<std::pair<const char*, float>> values;
    };

    // The table is built on the first call and lives until the program ends, so references into it
    // stay valid.
    const std::vector<FactoryPreset>& factoryPresets()
    {
        static const std::vector<FactoryPreset> table {
            { "M\xc3\xa1ster suave", "Gentle master", { { ParamIDs::empuje, 6.0f } } },
            { "M\xc3\xa1ster fuerte", "Loud master", { { ParamIDs::empuje, 12.0f } } },
            { "Al tope", "Maxed out", { { ParamIDs::empuje, ParamIDs::info (ParamIDs::iEmpuje).maximum } } },
            { "Bus", "Bus", { { ParamIDs::empuje, 4.0f }, { ParamIDs::efecto, 20.0f } } },
        };
        return table;
    }

    // Clamps the index instead of failing: -1 gives the first row and 9 gives the last, "Bus".
    const FactoryPreset& factoryPreset (int index)
    {
        const auto& table = factoryPresets();
        return table[(size_t) juce::jlimit (0, (int) table.size() - 1, index)];
    }

    // Reads an editor side; -1 unless it is a whole number in 1..20000.
    // (Parsed here rather than through the framework's integer reading, which
    // wraps long digit strings around into the valid range.)
    int readEditorSide (const juce::var& v)
    {
        // Properties of a tree read from XML are text; this branch takes a value already held as a
        // number. A NaN fails both comparisons and gives -1.
        if (! v.isString())
        {
            const double d = v;
            return d >= 1.0 && d <= maxEditorSide ? (int) d : -1;
        }

        auto text = v.toString().getCharPointer().findEndOfWhitespace();
        const bool negative = *text == '-';

        if (negative)
            ++text;

        juce::int64 n = 0;

        // Reading stops at the first character that is not a digit: "640px" gives 640, and text
        // without digits gives 0, which restore() turns down because it needs both sides above
        // zero.
        for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
        {
            n = n * 10 + (c - '0');

            // Checked after every digit, so n never passes 200009 (20000 * 10 + 9) and cannot
            // overflow however long the text is. "99999999999" is turned down at its fifth digit.
            if (n > maxEditorSide)
                return -1;
        }

        return negative ? -1 : (int) n;
    }

    // Reads a loudness target; 0 unless it is one of the panel's choices, written
    // as a whole number.
    int readLoudnessTarget (const juce::var& v)
    {
        // Text must match exactly, so a leading space or a decimal point matches nothing. A
        // missing property is no string and counts as 0.0, so it also ends in 0, on which
        // restore() keeps the current target.
        for (int t : LoudnessFeed::targets)
            if (v.isString() ? v.toString() == juce::String (t) : (double) v == (double) t)
                return t;

        return 0;
    }
}

//==============================================================================
StateStore::StateStore (juce::AudioProcessor& ownerToUse, juce::AudioProcessorValueTreeState& parametersToUse,
                        juce::UndoManager& undoManagerToUse, ViewState& viewStateToUse)
    : owner (ownerToUse), parameters (parametersToUse), undoManager (undoManagerToUse), viewState (viewStateToUse)
{
}

// The framework first moves pending parameter values into the tree and then copies it deeply, so
// callers may reorder or edit the result without touching the live state.
juce::ValueTree StateStore::copyLiveState()
{
    const juce::ScopedLock sl (wholeStateLock);
    return parameters.copyState();
}

// No undo manager is passed, so a change of a root property is not itself an undoable action.
void StateStore::setRootProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (wholeStateLock);
    parameters.state.setProperty (name, value, nullptr);
}

// The open step is closed first, so that whatever closing it records still belongs to the old
// transaction and not to the new one.
void StateStore::beginUndoStep()
{
    history.closeOpenStep();
    undoManager.beginNewTransaction();
}

juce::String StateStore::getPresetName() const
{
    return parameters.state.getProperty (presetNameId).toString();
}

// Matching is by the stored text alone: a user preset saved as "Al tope" also shows as "Maxed out"
// in English.
juce::String StateStore::getPresetName (bool english) const
{
    const auto stored = getPresetName();

    for (int i = 0; i < factoryPresetCount(); ++i)
        if (stored == factoryPresetName (i, Language::spanish))
            return factoryPresetName (i, languageOf (english));

    return stored;
}

// A ValueTree refers to shared data, so this changes the caller's tree although it is passed by
// value. Any version already stored is overwritten, and an invalid tree passes through untouched.
juce::ValueTree StateStore::migrateState (juce::ValueTree state)
{
    if (state.isValid())
        state.setProperty (stateVersionId, currentStateVersion, nullptr);

    return state;
}

// Edits the shared tree in place, as migrateState() does. Children without a value are left alone,
// and an invalid tree has no children, so it comes back invalid for the caller to test.
juce::ValueTree StateStore::sanitiseState (juce::ValueTree state)
{
    // Every child carrying the ID is mended, not only the first PARAM: the
    // framework binds a parameter to the last child with its ID, whatever the
    // child's tag. Values are stored back as numbers, so that the framework
    // never reads the text itself.
    for (const auto& info : ParameterTable::all)
        for (auto child : state)
            if (child.getProperty (StateIds::id).toString() == info.id && child.hasProperty (StateIds::value))
                child.setProperty (StateIds::value,
                                   readStoredNumber (child.getProperty (StateIds::value), (double) ParameterTable::heldDefault (info)), nullptr);

    return state;
}

//==============================================================================
void StateStore::save (juce::MemoryBlock& destData)
{
    auto state = copyLiveState();
    putParamChildrenInParameterOrder (state); // the framework keeps them sorted by ID
    state.setProperty (stateVersionId, currentStateVersion, nullptr);
    state.setProperty (loudnessTargetId, viewState.getLoudnessTarget(), nullptr);

    const int w = viewState.getEditorWidth();
    const int h = viewState.getEditorHeight();

    // The size is written as a pair or not at all, since restore() ignores one side without the
    // other.
    if (w > 0 && h > 0)
    {
        state.setProperty (uiWId, w, nullptr);
        state.setProperty (uiHId, h, nullptr);
    }

    destData.reset();

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

// Every check that can refuse the blob comes before the first change to the view state or the
// parameters, so a refused blob leaves both as they were.
void StateStore::restore (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromStateBlob (data, sizeInBytes);

    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return;

    // The root's properties come back in the next blob together with the ones
    // written on saving (stateVersion, luTarget, uiW, uiH): leave room for them,
    // so that every blob PELK writes can be read again.
    const char* const written[] = { StateIds::stateVersion, StateIds::loudnessTarget, StateIds::uiW, StateIds::uiH };
    // Counts the root attributes apart from the four that save() writes itself. With 10
    // attributes, among them stateVersion and luTarget, 8 are kept, and these must fit in the
    // limit less 4.
    int keptProperties = xml->getNumAttributes();

    for (const auto* name : written)
        keptProperties -= xml->hasAttribute (name) ? 1 : 0;

    if (keptProperties > maxStoredXmlAttributes - (int) std::size (written))
        return;

    auto state = treeFromStoredXml (*xml);

    if (! state.isValid())
        return;

    // One bad side drops both: a width of 800 with a height of 0 leaves the editor size as it is.
    if (state.hasProperty (uiWId) && state.hasProperty (uiHId))
    {
        const int w = readEditorSide (state.getProperty (uiWId));
        const int h = readEditorSide (state.getProperty (uiHId));

        if (w > 0 && h > 0)
            viewState.setEditorSize (w, h);
    }

    if (const int target = readLoudnessTarget (state.getProperty (loudnessTargetId)); target != 0)
        viewState.setLoudnessTarget (target);

    // From here the view state owns these three. Left in the tree, a size refused above would be
    // written back by save() whenever no editor size is known.
    state.removeProperty (loudnessTargetId, nullptr);
    state.removeProperty (uiWId, nullptr);
    state.removeProperty (uiHId, nullptr);
    state = sanitiseState (migrateState (state));

    // Held until the slots and the history are emptied, so that a save() on another thread copies
    // either the old tree or the new one. The lock is re-entrant.
    const juce::ScopedLock sl (wholeStateLock);

    for (auto* p : owner.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        // The framework applies the last child carrying a parameter's ID: drop
        // the others, so that what is saved next is what is applied now.
        int applied = -1;

        for (int i = 0; i < state.getNumChildren(); ++i)
            if (state.getChild (i).getProperty (StateIds::id).toString() == ranged->paramID)
                applied = i;

        // Runs downwards so that a removal does not shift the children still to be checked. With
        // the ID at positions 1, 4 and 6, `applied` is 6 and the loop drops 4, then 1.
        for (int i = applied - 1; i >= 0; --i)
            if (state.getChild (i).getProperty (StateIds::id).toString() == ranged->paramID)
                state.removeChild (i, nullptr);

        // A parameter the blob does not name keeps its value (the framework
        // alone would reset it to its default), unless the blob was stored before
        // the parameter existed.
        if (applied < 0)
        {
            // A parameter that is not in the table also keeps its live value. getValue() is
            // normalised to 0..1 while the tree holds real units, hence the conversion.
            const auto* info = ParameterTable::find (ranged->paramID);
            const auto value = info != nullptr && info->addedLater ? ParameterTable::heldDefault (*info)
                                                                   : ranged->convertFrom0to1 (ranged->getValue());
            state.appendChild (juce::ValueTree (StateIds::param, { { StateIds::id, ranged->paramID }, { StateIds::value, (double) value } }),
                               nullptr);
        }
    }

    // The slots and undo steps describe the state being replaced, so they go with it, and the
    // restored settings become slot A.
    parameters.replaceState (state);
    compareSlots = {};
    currentCompareSlot = 0;
    undoManager.clearUndoHistory();
}

//==============================================================================
void StateStore::selectCompareSlot (int slot)
{
    slot = juce::jlimit (0, 1, slot);

    if (slot == currentCompareSlot)
        return;

    // Stored before anything is switched; afterwards the live values would already be the other
    // slot's.
    compareSlots[(size_t) currentCompareSlot] = copyLiveState();

    // On the first visit the other slot is still invalid, so nothing is applied and it starts out
    // with the live settings and preset name.
    if (const auto stored = compareSlots[(size_t) slot]; stored.isValid())
    {
        for (auto* p : owner.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (ranged == nullptr || isLeftAloneByCompareSlots (ranged->paramID))
                continue;

            // A parameter missing from the stored slot keeps its live value, unlike in
            // loadUserPreset(), where it goes to its default.
            if (const auto child = findParamChild (stored, ranged->paramID); child.isValid())
                setParameterFromRealValue (*ranged, (float) (double) child.getProperty (StateIds::value));
        }

        setRootProperty (presetNameId, stored.getProperty (presetNameId, juce::String()).toString());

        // Move the switched values into the tree now, so that the history
        // cleared below does not gain them afterwards as an undoable step.
        copyLiveState();
    }

    // Undo steps recorded in the slot left would otherwise be applied to the settings of the slot
    // now live.
    const juce::ScopedLock sl (wholeStateLock);
    currentCompareSlot = slot;
    undoManager.clearUndoHistory();
}

//==============================================================================
int StateStore::factoryPresetCount()
{
    return (int) factoryPresets().size();
}

juce::String StateStore::factoryPresetName (int index, Language language)
{
    const auto& preset = factoryPreset (index);
    // The names hold UTF-8 bytes, such as those of the accented letter in the first Spanish name,
    // so they need the explicit conversion.
    return juce::String::fromUTF8 (language == Language::english ? preset.englishName : preset.spanishName);
}

// Must give the same result as applyFactoryPreset(), so `keptByPresets` here and
// isLeftAloneByPresets() there have to agree. For "Bus", empuje is 4, efecto is 20 and the others
// listed have their defaults.
std::vector<std::pair<juce::String, float>> StateStore::factoryPresetValues (int index)
{
    const auto& preset = factoryPreset (index);
    std::vector<std::pair<juce::String, float>> values;

    for (const auto& info : ParameterTable::all)
    {
        if (info.keptByPresets)
            continue;

        const auto set = std::find_if (preset.values.begin(), preset.values.end(),
                                       [&] (const auto& entry) { return juce::String (entry.first) == info.id; });
        values.emplace_back (info.id, set != preset.values.end() ? set->second : info.defaultValue);
    }

    return values;
}

// Each parameter gets a host gesture of its own. Both callers run this inside recordOperation(),
// which makes the whole reset one undo step.
void StateStore::resetPresetParameters()
{
    for (auto* p : owner.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ! isLeftAloneByPresets (ranged->paramID))
            setParameterToDefault (*ranged);
}

void StateStore::applyFactoryPreset (int index)
{
    history.recordOperation ([&]
    {
        // The defaults come first, so that a parameter the preset does not list cannot keep a
        // value from the settings before it.
        resetPresetParameters();

        const auto& preset = factoryPreset (index);

        for (const auto& [paramID, value] : preset.values)
            if (auto* p = parameters.getParameter (paramID))
                setParameterFromRealValue (*p, value);
    });

    // Stored in Spanish because getPresetName (bool) looks factory presets up by that name.
    setRootProperty (presetNameId, juce::String::fromUTF8 (factoryPreset (index).spanishName));
}

void StateStore::resetToDefaults()
{
    history.recordOperation ([&] { resetPresetParameters(); });
    setRootProperty (presetNameId, juce::String());
}

//==============================================================================
bool StateStore::saveUserPreset (const juce::File& file)
{
    const auto name = presetNameOf (file);

    auto state = copyLiveState();
    putParamChildrenInParameterOrder (state);
    state.setProperty (StateIds::stateVersion, currentStateVersion, nullptr);
    // The name goes into the copy only. The live tree takes it once the file is written, so a
    // failed save leaves the shown preset name alone.
    state.setProperty (StateIds::presetName, name, nullptr);

    const auto xml = state.createXml();

    if (xml == nullptr)
        return false;

    file.getParentDirectory().createDirectory();

    if (! writeXmlReplacingWhole (*xml, file))
        return false;

    setRootProperty (StateIds::presetName, name);
    return true;
}

bool StateStore::loadUserPreset (const juce::File& file)
{
    const auto xml = parseStoredXmlFile (file, maxPresetFileBytes);

    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return false;

    // Both steps let an invalid tree through, so one test afterwards is enough, and it comes
    // before any parameter is touched.
    const auto state = sanitiseState (migrateState (treeFromStoredXml (*xml)));

    if (! state.isValid())
        return false;

    history.recordOperation ([&]
    {
        for (auto* p : owner.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (ranged == nullptr || isLeftAloneByPresets (ranged->paramID))
                continue;

            // A parameter the file lacks goes to its default, so the result does not depend on the
            // settings before loading. A child without a value counts as 0, clamped to the
            // parameter's range.
            if (const auto child = findParamChild (state, ranged->paramID); child.isValid())
                setParameterFromRealValue (*ranged, (float) (double) child.getProperty (StateIds::value, 0.0));
            else
                setParameterToDefault (*ranged);
        }
    });

    // The name comes from the file and not from the presetName stored inside it, so a renamed
    // preset file loads under its new name.
    setRootProperty (StateIds::presetName, presetNameOf (file));
    return true;
}
