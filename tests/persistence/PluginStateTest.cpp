/*
 * Runs whole processors through saving and restoring host state, compare slots, factory and user
 * presets, undo steps and level match. Many tests first bring a processor into a state unlike the
 * defaults, then act on it and compare the parameter values together with what lies beside them:
 * preset name, editor size, loudness target, slots and undo history. Blobs come either from a
 * processor's own save or from XML text wrapped by a helper, which allows damaged and old states.
 * Tests that write preset files use the temporary home folder. One test saves on a second thread
 * while the first switches presets.
 */
#include "PersistenceFixture.h"
#include "StateTestSupport.h"

#include "persistence/PluginState.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace state_test;

namespace
{
    // Leaves out the 8-byte header and the closing null. It does not check the size, so the blob
    // must be longer than 9 bytes, as a processor's own saved state is.
    juce::String blobText (const juce::MemoryBlock& blob)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    // Decodes with the framework's own reader, independently of the plug-in's loading code. The
    // result is null when the bytes are no readable state.
    std::unique_ptr<juce::XmlElement> blobXml (const juce::MemoryBlock& blob)
    {
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    juce::MemoryBlock stateOf (PelkAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }

    // The value goes in unescaped, exactly as given, so texts such as "nan" or "1e999" reach the
    // loader unchanged.
    juce::String paramXml (const char* id, const juce::String& value)
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    }
}

//==============================================================================
TEST (HostState, BlobIsTheFrameworkXmlWrapperAroundOneLineOfPelkXml)
{
    PelkAudioProcessor p;
    const auto blob = stateOf (p);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    const auto size = blob.getSize();
    // An assertion that stops the test, because the offsets and subtractions below need more than
    // 9 bytes.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length is stored low byte first. Putting it together byte by byte gives the same answer
    // on any machine: 2c 01 00 00 is 44 + 256 = 300.
    const auto length = (juce::uint32) bytes[4] | (juce::uint32) bytes[5] << 8 | (juce::uint32) bytes[6] << 16 | (juce::uint32) bytes[7] << 24;
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = blobText (blob);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PELK ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n\t"));
    // Decoding stops at a null, so an equal byte count shows that the text runs right up to the
    // closing one.
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), size - 9);

    // Before any editor was opened: no size; the version is always there.
    const auto xml = blobXml (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PELK");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    EXPECT_FALSE (xml->hasAttribute ("uiW"));
    EXPECT_FALSE (xml->hasAttribute ("uiH"));

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }
    // One comparison of the joined IDs covers their order, a missing one and an extra one.
    EXPECT_EQ (ids.joinIntoString (","), juce::StringArray (ParamIDs::all.data(), ParamIDs::count).joinIntoString (","));
}

TEST (HostState, RoundTripRestoresEveryParameterThePresetNameAndTheEditorSize)
{
    PelkAudioProcessor saved;
    // The preset comes first for its name, "Bus". Applied after set, it would overwrite the values
    // with its own.
    saved.store.applyFactoryPreset (3);
    set (saved, unusual());
    saved.getViewState().setEditorSize (1200, 693);
    saved.feeds.loudness.targetLufs = -23;
    const auto blob = stateOf (saved);

    const auto xml = blobXml (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiW"), 1200);
    EXPECT_EQ (xml->getIntAttribute ("uiH"), 693);

    PelkAudioProcessor restored;
    restore (restored, blob);

    expectValues (restored, unusual());
    EXPECT_EQ (restored.store.getPresetName(), "Bus");
    EXPECT_EQ (restored.getViewState().getEditorWidth(), 1200);
    EXPECT_EQ (restored.getViewState().getEditorHeight(), 693);
    EXPECT_EQ (restored.feeds.loudness.targetLufs.load(), -23);
    // The version stays in the live tree. The editor size and the loudness target travel in the
    // blob but are kept elsewhere, so restoring must not leave them in the tree as well.
    EXPECT_EQ ((int) restored.parameters.state.getProperty ("stateVersion"), 1);
    EXPECT_FALSE (restored.parameters.state.hasProperty ("uiW"));
    EXPECT_FALSE (restored.parameters.state.hasProperty ("luTarget"));

    // What was restored is saved again unchanged.
    EXPECT_EQ (blobText (stateOf (restored)), blobText (blob));
}

TEST (HostState, UnusableBlobsChangeNothing)
{
    // Names a preset and a value that differ from the state set up below, so a damaged copy that
    // was applied after all would be noticed.
    const auto good = blobOf ("<PELK presetName=\"Other\">" + paramXml ("empuje", "1.0") + "</PELK>");
    // Takes the block by value and overwrites bytes 4 to 7, the length field, leaving "good" as it
    // was for the next case.
    const auto withLength = [] (juce::MemoryBlock b, juce::int32 length)
    {
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };
    // With a text of L bytes the header still says L, but after the cut just L - 11 bytes follow
    // it.
    const auto truncated = [&good]
    {
        juce::MemoryBlock b (good);
        b.setSize (good.getSize() - 12); // the length field now claims more than there is
        return b;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // The first six have a broken wrapper, the next two a proper wrapper around text that is not
    // well-formed, the last two good XML with the wrong root tag. The 200000 open elements would
    // exhaust the stack of a parser that recurses once per level.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "no magic", wrongMagic },
        { "length 0", withLength (good, 0) },
        { "negative length", withLength (good, -5) },
        { "length beyond the data", truncated() },
        { "not XML", rawBlob ("not XML at all") },
        { "nested 200000 deep", rawBlob ("<PELK>" + juce::String::repeatedString ("<a>", 200000)) },
        { "another plug-in's state", blobOf ("<OTHERPLUG>" + paramXml ("empuje", "1.0") + "</OTHERPLUG>") },
        { "root tag in other case", blobOf ("<pelk>" + paramXml ("empuje", "1.0") + "</pelk>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PelkAudioProcessor p;
        set (p, unusual());
        p.getViewState().setEditorSize (800, 500);
        // The slot switch has to come before the preset: a switch empties the undo history, and
        // canUndo below would then be false whatever the load did.
        p.store.selectCompareSlot (1); // fills slot A
        p.store.applyFactoryPreset (1); // something to undo
        // Taken last, so it holds the preset's values and not those of unusual().
        const auto before = values (p);

        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        expectValues (p, before);
        EXPECT_EQ (p.store.getPresetName(), juce::String::fromUTF8 ("M\xc3\xa1ster fuerte"));
        EXPECT_EQ (p.store.currentCompareSlot, 1);
        EXPECT_TRUE (p.store.compareSlots[0].isValid());
        EXPECT_TRUE (p.getUndoManager().canUndo());
        EXPECT_EQ (p.getViewState().getEditorWidth(), 800);
        EXPECT_EQ (p.getViewState().getEditorHeight(), 500);
    }

    PelkAudioProcessor p;
    // A null pointer with a size that claims data: the size alone must not lead to a read.
    p.setStateInformation (nullptr, 100);
    expectValues (p, defaults());
}

TEST (HostState, NonFiniteStoredValuesBecomeDefaults)
{
    // Besides the spelled-out forms, "1e999" is too large for a double and becomes infinite, and
    // the last one has an exponent that does not even fit a 32-bit integer.
    for (const char* bad : { "nan", "NaN", "inf", "-inf", "1e999", "1e9999999999" })
    {
        SCOPED_TRACE (bad);
        PelkAudioProcessor p;
        set (p, unusual());
        // "efecto" is the healthy neighbour: one bad value must not cost the others theirs.
        restore (p, blobOf ("<PELK>" + paramXml ("empuje", bad) + paramXml ("techo", bad) + paramXml ("efecto", "55")
                            + paramXml ("bypass", bad) + "</PELK>"));

        EXPECT_FLOAT_EQ (value (p, "empuje"), 0.0f);
        EXPECT_NEAR (value (p, "techo"), -0.1f, 1.0e-5f);
        EXPECT_FLOAT_EQ (value (p, "bypass"), 0.0f);
        EXPECT_FLOAT_EQ (value (p, "efecto"), 55.0f);

        // copyState brings the tree up to date with the parameters first. The tree is checked as
        // well because it is what gets saved; a bad number left there would return with the next
        // load.
        const auto live = p.parameters.copyState();
        for (const auto& child : live)
            EXPECT_TRUE (std::isfinite ((double) child.getProperty ("value"))) << child.getProperty ("id").toString();
    }

    // The framework applies the last child carrying a parameter's ID, whatever
    // its tag: that one must be mended too.
    for (const char* second : { "<PARAM id=\"empuje\" value=\"nan\"/>", "<OTHER id=\"empuje\" value=\"nan\"/>" })
    {
        SCOPED_TRACE (second);
        PelkAudioProcessor p;
        restore (p, blobOf ("<PELK>" + paramXml ("empuje", "5") + second + "</PELK>"));
        EXPECT_TRUE (std::isfinite (value (p, "empuje")));
        // Not 5: the last child counts, so its bad value becomes the default instead of giving way
        // to the earlier good one.
        EXPECT_FLOAT_EQ (value (p, "empuje"), 0.0f);
    }
}

TEST (HostState, PartialBlobsMigrateAndKeepWhatTheyDoNotName)
{
    PelkAudioProcessor p;
    set (p, unusual());
    // Carries no version, an attribute with no value, a value above its range and an unknown ID,
    // next to one ordinary value. None of these may spoil the rest.
    restore (p, blobOf ("<PELK presetName=\"Old\">" + paramXml ("empuje", "7") + "<PARAM id=\"curva\"/>"
                        + paramXml ("efecto", "250") + paramXml ("nosuch", "3") + "</PELK>"));

    EXPECT_FLOAT_EQ (value (p, "empuje"), 7.0f);
    EXPECT_FLOAT_EQ (value (p, "curva"), 0.0f);    // PARAM without value: default
    EXPECT_FLOAT_EQ (value (p, "efecto"), 100.0f); // clamped by the parameter
    EXPECT_FLOAT_EQ (value (p, "techo"), unusual().at ("techo")); // not named: kept
    EXPECT_EQ (p.store.getPresetName(), "Old");
    EXPECT_EQ ((int) p.parameters.state.getProperty ("stateVersion"), 1);

    // An older, a newer and an unreadable version all come out as the current one. The migration
    // is called directly, without a processor.
    for (const char* version : { "0", "7", "abc" })
    {
        const auto tree = StateStore::migrateState (juce::ValueTree::fromXml ("<PELK stateVersion=\"" + juce::String (version) + "\"/>"));
        EXPECT_EQ ((int) tree.getProperty ("stateVersion"), 1);
    }
}

TEST (HostState, WhatIsSavedAfterARestoreIsWhatWasApplied)
{
    // A value given twice: the first applies, and the next save says so.
    PelkAudioProcessor p;
    // A repeated attribute is not well-formed XML, so the blob is made from raw text. 9 must win
    // over 3 here and must still be there after another save and load.
    restore (p, rawBlob ("<PELK><PARAM id=\"empuje\" value=\"9\" value=\"3\"/></PELK>"));
    EXPECT_FLOAT_EQ (value (p, "empuje"), 9.0f);

    PelkAudioProcessor again;
    restore (again, stateOf (p));
    EXPECT_FLOAT_EQ (value (again, "empuje"), 9.0f);

    // A parameter named twice: the last one applies, and only it is saved.
    restore (p, rawBlob ("<PELK><OTHER id=\"delta\" value=\"1\"/>" + paramXml ("delta", "0") + "</PELK>"));
    // The tag does not matter, just the position: OTHER sets delta to 1, then PARAM sets it to 0.
    EXPECT_FLOAT_EQ (value (p, "delta"), 0.0f);
    restore (again, stateOf (p));
    EXPECT_FLOAT_EQ (value (again, "delta"), 0.0f);
    // Equal texts show that the state has settled: a further load and save adds and drops nothing.
    EXPECT_EQ (blobText (stateOf (again)), blobText (stateOf (p)));
}

TEST (HostState, EditorSizeIsTakenOnlyWhenBothSidesAreValid)
{
    // 800 by 500 is the size set before loading, so it marks a refused pair. One bad side refuses
    // both: a width of 1200 beside a height of -693 changes neither. A side of 1 and one of 20000
    // are accepted, 0 and 25000 are not.
    const struct
    {
        const char* attributes;
        int w, h;
    } cases[] = {
        { "uiW=\"1200\" uiH=\"693\"", 1200, 693 },
        { "uiW=\"20000\" uiH=\"1\"", 20000, 1 },
        { "uiW=\"0\" uiH=\"693\"", 800, 500 },
        { "uiW=\"25000\" uiH=\"693\"", 800, 500 },
        { "uiW=\"1200\" uiH=\"-693\"", 800, 500 },
        { "uiW=\"1200\"", 800, 500 },
        { "uiH=\"693\"", 800, 500 },
        { "uiW=\"wide\" uiH=\"693\"", 800, 500 },
        { "uiW=\"4294968296\" uiH=\"693\"", 800, 500 }, // 2^32 + 1000 must not wrap to 1000
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        PelkAudioProcessor p;
        p.getViewState().setEditorSize (800, 500);
        restore (p, blobOf ("<PELK " + juce::String (c.attributes) + ">" + paramXml ("empuje", "9") + "</PELK>"));

        EXPECT_EQ (p.getViewState().getEditorWidth(), c.w);
        EXPECT_EQ (p.getViewState().getEditorHeight(), c.h);
        EXPECT_FLOAT_EQ (value (p, "empuje"), 9.0f); // the rest is restored either way
    }
}

TEST (HostState, LoudnessTargetIsTakenOnlyWhenItIsOneOfTheChoices)
{
    // -16 is set before loading and so means "refused". -12 is a whole number but not among the
    // choices. "-23.5" and " -14x" begin with a valid choice, which a parser that stops at the
    // first odd character would accept.
    const struct
    {
        const char* attribute;
        int target;
    } cases[] = {
        { "luTarget=\"-23\"", -23 },
        { "luTarget=\"-9\"", -9 },
        { "luTarget=\"-12\"", -16 },
        { "luTarget=\"-23.5\"", -16 },
        { "luTarget=\" -14x\"", -16 },
        { "luTarget=\"loud\"", -16 },
        { "", -16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        PelkAudioProcessor p;
        // Differs from the -14 a new processor saves, so falling back to the default would not
        // pass for keeping the current target.
        p.feeds.loudness.targetLufs = -16;
        restore (p, blobOf ("<PELK " + juce::String (c.attribute) + ">" + paramXml ("empuje", "9") + "</PELK>"));

        EXPECT_EQ (p.feeds.loudness.targetLufs.load(), c.target);
        EXPECT_FLOAT_EQ (value (p, "empuje"), 9.0f);
    }
}

TEST (HostState, RestoringEmptiesTheCompareSlotsAndTheUndoHistory)
{
    PelkAudioProcessor p;
    // Saved before the slot switch and the preset, which only give the restore something to clear.
    const auto blob = stateOf (p);
    p.store.selectCompareSlot (1);
    p.store.applyFactoryPreset (0);
    // Without an undo step here, the check for an empty history at the end would prove nothing.
    ASSERT_TRUE (p.getUndoManager().canUndo());

    restore (p, blob);
    EXPECT_EQ (p.store.currentCompareSlot, 0);
    EXPECT_FALSE (p.store.compareSlots[0].isValid());
    EXPECT_FALSE (p.store.compareSlots[1].isValid());
    EXPECT_FALSE (p.getUndoManager().canUndo());
}

//==============================================================================
TEST (CompareSlots, BRightAfterAReloadChangesNothing)
{
    PelkAudioProcessor source;
    set (source, unusual());
    // The preset keeps bypass and delta from unusual() and puts the remaining values at its own.
    // The ceiling set afterwards makes the state differ from the plain preset.
    source.store.applyFactoryPreset (2);
    set (source, "techo", -6.0f);

    PelkAudioProcessor p;
    restore (p, stateOf (source));
    const auto before = values (p);

    // The restore left B empty, so selecting it takes the current values and the preset name
    // along.
    p.store.selectCompareSlot (1);
    expectValues (p, before);
    EXPECT_EQ (p.store.currentCompareSlot, 1);
    EXPECT_EQ (p.store.getPresetName(), "Al tope");
    // A slot is filled when it is left. A therefore holds a set now, while B, being live, has
    // nothing stored yet.
    EXPECT_TRUE (p.store.compareSlots[0].isValid());
    EXPECT_FALSE (p.store.compareSlots[1].isValid());
}

TEST (CompareSlots, SwitchingSwapsTheStoredSetsButNeverBypassOrDelta)
{
    PelkAudioProcessor p;
    p.store.applyFactoryPreset (0); // A: "Máster suave", empuje 6
    set (p, "techo", -2.0f);

    p.store.selectCompareSlot (1); // B starts as a copy of A
    // The preset below replaces this 5 with 4, while the ceiling of -4 outlasts it, because
    // factory presets leave the ceiling alone.
    set (p, "empuje", 5.0f);
    set (p, "techo", -4.0f);
    p.store.applyFactoryPreset (3); // B: "Bus"
    // A was stored with bypass off, so a switch that restored bypass would turn it off again.
    set (p, "bypass", 1.0f);

    p.store.selectCompareSlot (0);
    // A's own set is back: push 6 and effect 30 from its preset, and the ceiling of -2 set by
    // hand.
    EXPECT_FLOAT_EQ (value (p, "empuje"), 6.0f);
    EXPECT_FLOAT_EQ (value (p, "techo"), -2.0f);
    EXPECT_FLOAT_EQ (value (p, "efecto"), 30.0f);
    EXPECT_FLOAT_EQ (value (p, "bypass"), 1.0f); // as last set, not as stored in A
    EXPECT_EQ (p.store.getPresetName(), juce::String::fromUTF8 ("M\xc3\xa1ster suave"));

    // B was left with delta off and bypass on. Both are now the other way round and must stay so
    // after the switch.
    set (p, "delta", 1.0f);
    set (p, "bypass", 0.0f);
    p.store.selectCompareSlot (1);
    EXPECT_FLOAT_EQ (value (p, "empuje"), 4.0f);
    EXPECT_FLOAT_EQ (value (p, "efecto"), 20.0f);
    EXPECT_FLOAT_EQ (value (p, "techo"), -4.0f);
    EXPECT_FLOAT_EQ (value (p, "delta"), 1.0f);
    EXPECT_FLOAT_EQ (value (p, "bypass"), 0.0f);
    EXPECT_EQ (p.store.getPresetName(), "Bus");

    // Out-of-range slots are clamped; selecting the live slot does nothing.
    p.store.selectCompareSlot (7);
    // 7 is clamped to 1, which is already live. The -3 below becomes 0, a real switch that brings
    // A's push of 6 back.
    EXPECT_EQ (p.store.currentCompareSlot, 1);
    p.store.selectCompareSlot (-3);
    EXPECT_EQ (p.store.currentCompareSlot, 0);
    EXPECT_FLOAT_EQ (value (p, "empuje"), 6.0f);
}

TEST (CompareSlots, ASwitchLeavesNothingToUndo)
{
    PelkAudioProcessor p;
    p.store.selectCompareSlot (1);
    set (p, "empuje", 9.0f);
    p.store.selectCompareSlot (0); // takes A's values back

    EXPECT_FALSE (p.getUndoManager().canUndo());
    // The parameters reach the tree later than they are set, and that late write could itself be
    // recorded as an undo step. Hence the second look at the history.
    p.parameters.copyState(); // the values reach the tree as they would on the next timer tick
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_FLOAT_EQ (value (p, "empuje"), 0.0f);
}

//==============================================================================
TEST (FactoryPresets, NamesAndClamping)
{
    EXPECT_EQ (StateStore::factoryPresetCount(), 4);

    // Indexes outside 0 to 3 are clamped: 7 gives the last preset and -1 the first. The last one
    // has the same name in both languages.
    const struct
    {
        int index;
        bool english;
        const char* name;
    } cases[] = {
        { 0, false, "M\xc3\xa1ster suave" }, { 0, true, "Gentle master" }, { 1, false, "M\xc3\xa1ster fuerte" },
        { 1, true, "Loud master" },          { 2, false, "Al tope" },      { 2, true, "Maxed out" },
        { 3, false, "Bus" },                 { 7, true, "Bus" },           { -1, false, "M\xc3\xa1ster suave" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateStore::factoryPresetName (c.index, languageOf (c.english)), juce::String::fromUTF8 (c.name)) << c.index << c.english;
}

TEST (FactoryPresets, SetTheirValuesResetTheRestAndKeepCeilingBypassDelta)
{
    // 9 and -2 check that values and names are clamped together, to the last and the first preset.
    const struct
    {
        int index;
        float pushDb, effectPercent;
        const char* name;
    } cases[] = {
        { 0, 6.0f, 30.0f, "M\xc3\xa1ster suave" }, { 1, 12.0f, 30.0f, "M\xc3\xa1ster fuerte" }, { 2, 18.0f, 30.0f, "Al tope" },
        { 3, 4.0f, 20.0f, "Bus" },                 { 9, 4.0f, 20.0f, "Bus" },                   { -2, 6.0f, 30.0f, "M\xc3\xa1ster suave" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        PelkAudioProcessor p;
        // Moves the parameters off their defaults first, with bypass and delta on, so both
        // resetting and keeping can be told from doing nothing.
        set (p, unusual());
        set (p, "techo", -1.0f);
        p.store.applyFactoryPreset (c.index);

        // Starting from the defaults states the rule that what a preset does not set goes back:
        // the release, for example, returns from 250 to 60.
        auto expected = defaults();
        expected["empuje"] = c.pushDb;
        expected["efecto"] = c.effectPercent;
        expected["techo"] = -1.0f;
        expected["bypass"] = 1.0f;
        expected["delta"] = 1.0f;
        expectValues (p, expected);
        EXPECT_EQ (p.store.getPresetName(), juce::String::fromUTF8 (c.name)); // Spanish whatever the language
    }

    PelkAudioProcessor p;
    set (p, unusual());
    p.store.applyFactoryPreset (1);
    // Follows a preset so that there is a name to clear. The same three parameters are kept as
    // with a preset, here with the ceiling from unusual().
    p.store.resetToDefaults();

    auto expected = defaults();
    expected["techo"] = unusual().at ("techo");
    expected["bypass"] = 1.0f;
    expected["delta"] = 1.0f;
    expectValues (p, expected);
    EXPECT_EQ (p.store.getPresetName(), "");
}

// What a host's preset gives the ports (the LV2 bundle's presets are written
// from it) is what the menu sets: every parameter the menu sets, in host order,
// at the value the menu leaves it at, and nothing of the ceiling, bypass and delta.
TEST (FactoryPresets, TheHostsPresetsSetWhatTheMenuSets)
{
    // Built from the full list of IDs, so a newly added parameter is expected in the presets
    // unless it is excluded here.
    std::vector<juce::String> setByPresets;
    for (auto* id : ParamIDs::all)
        if (juce::String (id) != "techo" && juce::String (id) != "bypass" && juce::String (id) != "delta")
            setByPresets.push_back (id);

    for (int index = 0; index < StateStore::factoryPresetCount(); ++index)
    {
        SCOPED_TRACE (index);
        PelkAudioProcessor p;
        set (p, unusual());
        p.store.applyFactoryPreset (index);

        // Port values are in the parameter's own units, as value() returns them, not 0..1
        // positions.
        const auto forHost = StateStore::factoryPresetValues (index);
        std::vector<juce::String> ids;
        for (const auto& [id, portValue] : forHost)
        {
            ids.push_back (id);
            // The tolerance leaves room for the snapping of parameter values to their steps.
            EXPECT_NEAR (portValue, value (p, id.toRawUTF8()), 1.0e-4) << id;
        }
        // Comparing the whole lists finds a missing, doubled or misplaced ID, which the check of
        // single values above would not.
        EXPECT_EQ (ids, setByPresets);
    }
}

// The temporary home folder is needed for the user preset the test saves and loads.
class UndoSteps : public PersistenceTest
{
};

TEST_F (UndoSteps, FactoryPresetInitAndUserPresetAreOneStepEach)
{
    const auto presetFile = home.getChildFile ("Loud.pkpreset");
    {
        // A processor of its own writes the file, so the one under test starts with no history
        // from the saving.
        PelkAudioProcessor author;
        set (author, "empuje", 15.0f);
        set (author, "curva", 20.0f);
        ASSERT_TRUE (author.store.saveUserPreset (presetFile));
    }

    const struct
    {
        const char* what;
        std::function<void (PelkAudioProcessor&)> apply;
    } operations[] = {
        { "factory preset", [] (PelkAudioProcessor& p) { p.store.applyFactoryPreset (3); } },
        { "Init", [] (PelkAudioProcessor& p) { p.store.resetToDefaults(); } },
        { "user preset", [&presetFile] (PelkAudioProcessor& p) { EXPECT_TRUE (p.store.loadUserPreset (presetFile)); } },
    };

    for (const auto& op : operations)
    {
        SCOPED_TRACE (op.what);
        PelkAudioProcessor p;
        // Starts a new transaction, so nothing from the processor's construction is merged with
        // the knob's step.
        p.getUndoManager().beginNewTransaction();
        auto* effect = p.parameters.getParameter ("efecto"); // an earlier step: the user's knob
        // The begin and end of a gesture make the change look like a user turning the knob, the
        // earlier step that must stay separate.
        effect->beginChangeGesture();
        set (p, "efecto", 70.0f);
        effect->endChangeGesture();
        const auto beforeEarlier = defaults();
        auto beforeOperation = defaults();
        beforeOperation["efecto"] = 70.0f;

        op.apply (p);

        // With the factory preset, the effect goes from 70 to 20 and this undo brings back 70. Had
        // the preset joined the knob's step, it would go straight to the default of 30; had it
        // taken several steps, part of the preset would remain.
        ASSERT_TRUE (p.getUndoManager().undo());
        expectValues (p, beforeOperation);

        ASSERT_TRUE (p.getUndoManager().undo());
        expectValues (p, beforeEarlier);
        // Two undos use up the history, so the operation left no empty or additional step behind.
        EXPECT_FALSE (p.getUndoManager().canUndo());
    }
}

//==============================================================================
TEST (HostState, SavingOnAHostThreadWhileTheEditorSwitchesPresetsIsSafe)
{
    PelkAudioProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };

    // The lambda refers to locals of this test, so the thread has to be joined before they go. No
    // assertion that could return early may stand between here and the join, as destroying a
    // joinable thread ends the program.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            // Counts a save only if the blob can be read back, so a torn text does not pass as a
            // success.
            if (blobXml (blob) != nullptr)
                saves.fetch_add (1);
        }
    });

    // At least 300 switches, and go on switching until the host has saved a few
    // times meanwhile: on a busy machine its thread may not start before 300 are done.
    for (int i = 0; i < 300 || saves.load() < 20; ++i)
    {
        // Runs through the four presets while the slot alternates, so each pass changes values,
        // name and slots under the saving thread.
        p.store.applyFactoryPreset (i % 4);
        p.store.selectCompareSlot (i % 2);
    }

    stop = true;
    host.join();
    EXPECT_GT (saves.load(), 0);
}

//==============================================================================
class LevelMatchState : public PersistenceTest
{
};

TEST_F (LevelMatchState, IsNoPartOfTheStatePresetsOrCompareSlots)
{
    // Listening only: the host blob and a preset file come out byte for byte the
    // same with it on, and nothing that loads settings turns it off (or on).
    PelkAudioProcessor p;
    set (p, unusual());
    const auto preset = home.getChildFile ("Mine.pkpreset");
    // The second save already contains the name the first one gave the state. With a single save,
    // the later comparison could differ by the name alone.
    ASSERT_TRUE (p.store.saveUserPreset (preset)); // names the state after the preset
    ASSERT_TRUE (p.store.saveUserPreset (preset));
    const auto presetOff = preset.loadFileAsString();
    const auto blob = stateOf (p);

    p.setLevelMatch (true);
    EXPECT_EQ (stateOf (p), blob);
    ASSERT_TRUE (p.store.saveUserPreset (preset));
    EXPECT_EQ (preset.loadFileAsString(), presetOff);
    // Level match must not appear as a parameter either, since a host would then store and
    // automate it.
    EXPECT_EQ (p.getParameters().size(), ParamIDs::count);

    // The ways of loading settings, run in this order on one processor: B comes before A so that
    // both compare-slot entries are real switches.
    const std::pair<const char*, std::function<void()>> loads[] = {
        { "restore", [&] { restore (p, blob); } },
        { "compare slot B", [&] { p.store.selectCompareSlot (1); } },
        { "compare slot A", [&] { p.store.selectCompareSlot (0); } },
        { "factory preset", [&] { p.store.applyFactoryPreset (2); } },
        { "user preset", [&] { ASSERT_TRUE (p.store.loadUserPreset (preset)); } },
        { "defaults", [&] { p.store.resetToDefaults(); } },
    };

    // Both settings are needed: loads that turned it on, or off, would each pass unnoticed in one
    // of the two rounds.
    for (const bool on : { true, false })
    {
        p.setLevelMatch (on);

        for (const auto& [what, load] : loads)
        {
            load();
            EXPECT_EQ (p.isLevelMatchOn(), on) << what;
        }
    }

    PelkAudioProcessor fresh;
    restore (fresh, stateOf (p));
    EXPECT_FALSE (fresh.isLevelMatchOn()); // and a new instance starts with it off
}
