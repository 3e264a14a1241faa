/*
 * Compares live processors with a table of parameter facts and two complete state texts, all
 * written out by hand. One test walks the processor's parameters beside the table; the others
 * bring a processor into a known state, by setting values or loading a stored text, then check
 * what it saves or holds. stateOf takes the saved bytes and textOf cuts the XML out of them. The
 * expected data must not be computed from the parameter code, or a change there would change both
 * sides alike.
 */
#include "StateTestSupport.h"

#include <cstring>

// What hosts, sessions and presets already hold: every parameter as a host
// sees it, and the host blob of a default and of a changed processor, byte
// for byte. Written from what users and hosts see, so that moving the facts
// about inside the code can change none of them.

using namespace state_test;

namespace
{
    // One row per parameter, in the parameter's own units rather than the host's 0..1 position.
    struct HostFacts
    {
        const char* id;
        const char* name;
        float minimum, maximum, step, skew, defaultValue;
        const char* defaultText; // the host's text for the default
        const char* choices;     // a choice's or switch's value texts, "|" between them
    };

    // Row i is compared with parameter i, so the order of the rows is checked too. The skew of
    // "liberacion" bends its range: halfway along the host's control is 1 + 999 * 0.5^(1 /
    // 0.2448), about 59.9, close to its default of 60.
    const HostFacts hostFacts[] = {
        { "empuje", "Empuje", 0.0f, 18.0f, 0.1f, 1.0f, 0.0f, "0.0", "" },
        { "techo", "Techo", -12.0f, 0.0f, 0.1f, 1.0f, -0.1f, "-0.1", "" },
        { "entrada", "Entrada", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "0.0", "" },
        { "efecto", "Efecto", 0.0f, 100.0f, 1.0f, 1.0f, 30.0f, "30", "" },
        { "curva", "Curva", -50.0f, 50.0f, 1.0f, 1.0f, 0.0f, "0", "" },
        { "clip0", "Clip 0 dB", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", "Off|On" },
        { "salida", "Salida", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "0.0", "" },
        { "calidad", "Calidad", 0.0f, 4.0f, 1.0f, 1.0f, 2.0f, "x4", "x1|x2|x4|x8|x16" },
        { "delta", "Delta", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", "Off|On" },
        { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", "Off|On" },
        { "liberacion", "Liberaci\xc3\xb3n", 1.0f, 1000.0f, 1.0f, 0.2448f, 60.0f, "60", "" },
        { "auto", "Auto", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", "Off|On" },
        { "enlace", "Enlace", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "100", "" },
    };

    juce::MemoryBlock stateOf (PelkAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }

    // The text lies between an 8-byte header and one closing null, so a 12-byte blob holds 3 bytes
    // of it. Blobs of 9 bytes or fewer give an empty string, which also keeps the unsigned size
    // from wrapping.
    juce::String textOf (const juce::MemoryBlock& blob)
    {
        return blob.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9)
                                  : juce::String();
    }

    // The ceiling is not "-0.1" because the range snaps it to a step: 119 * 0.1f rounds to
    // 11.9000006 as a float, and -12 plus that leaves -0.0999994.
    const char* defaultBlob =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PELK stateVersion=\"1\" luTarget=\"-14\">"
        "<PARAM id=\"empuje\" value=\"0.0\"/><PARAM id=\"techo\" value=\"-0.09999942779541016\"/>"
        "<PARAM id=\"entrada\" value=\"0.0\"/><PARAM id=\"efecto\" value=\"30.0\"/><PARAM id=\"curva\" value=\"0.0\"/>"
        "<PARAM id=\"clip0\" value=\"0.0\"/><PARAM id=\"salida\" value=\"0.0\"/><PARAM id=\"calidad\" value=\"2.0\"/>"
        "<PARAM id=\"delta\" value=\"0.0\"/><PARAM id=\"bypass\" value=\"0.0\"/>"
        "<PARAM id=\"liberacion\" value=\"60.0\"/><PARAM id=\"auto\" value=\"0.0\"/><PARAM id=\"enlace\" value=\"100.0\"/></PELK>";

    // The values of unusual() as stored. Snapping shows here as well: -3.2 is -12 plus 88 steps of
    // 0.1f, which comes out as -3.1999998.
    const char* changedBlob =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PELK stateVersion=\"1\" luTarget=\"-14\">"
        "<PARAM id=\"empuje\" value=\"7.5\"/><PARAM id=\"techo\" value=\"-3.199999809265137\"/>"
        "<PARAM id=\"entrada\" value=\"2.5\"/><PARAM id=\"efecto\" value=\"64.0\"/><PARAM id=\"curva\" value=\"-17.0\"/>"
        "<PARAM id=\"clip0\" value=\"1.0\"/><PARAM id=\"salida\" value=\"-4.099999904632568\"/><PARAM id=\"calidad\" value=\"4.0\"/>"
        "<PARAM id=\"delta\" value=\"1.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>"
        "<PARAM id=\"liberacion\" value=\"250.0\"/><PARAM id=\"auto\" value=\"1.0\"/><PARAM id=\"enlace\" value=\"40.0\"/></PELK>";
}

TEST (ParameterFacts, HostsSeeEveryParameterInItsPlaceWithItsNameRangeAndDefault)
{
    PelkAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a mismatch, since the loop indexes the table by the processor's own count.
    ASSERT_EQ (params.size(), (int) std::size (hostFacts));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& f = hostFacts[i];
        SCOPED_TRACE (f.id);
        // The ID and the range belong to the ranged parameter class, not to the base pointer the
        // processor hands out.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->paramID, f.id);
        // 100 is the longest name asked for, well above any in the table, so nothing is cut.
        // fromUTF8 is needed for the accented letter in "liberacion"'s name.
        EXPECT_EQ (ranged->getName (100), juce::String::fromUTF8 (f.name));
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, f.minimum);
        EXPECT_EQ (range.end, f.maximum);
        EXPECT_EQ (range.interval, f.step);
        EXPECT_EQ (range.skew, f.skew);
        // Near, not equal: the default passes through 0..1 and is snapped, which moves the ceiling
        // by about 6e-7.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), f.defaultValue, 1.0e-5f);
        EXPECT_EQ (ranged->getText (ranged->getDefaultValue(), 100), f.defaultText);

        // Empty marks a continuous parameter. "Off|On" has to be both discrete and boolean, while
        // "x1|x2|x4|x8|x16" is discrete with 5 steps but not boolean.
        const juce::String choices (f.choices);
        EXPECT_EQ (ranged->isDiscrete(), choices.isNotEmpty());
        EXPECT_EQ (ranged->isBoolean(), choices == "Off|On");

        if (choices.isNotEmpty())
        {
            EXPECT_EQ (ranged->getAllValueStrings().joinIntoString ("|"), choices);
            EXPECT_EQ (ranged->getNumSteps(), ranged->getAllValueStrings().size());
        }
    }
}

TEST (ParameterFacts, HostBlobsOfADefaultAndAChangedProcessorAreAsStored)
{
    PelkAudioProcessor fresh;
    const auto a = stateOf (fresh);
    // The text goes first because a failure prints it readably; the comparison of whole blocks
    // then covers the header and the closing null.
    EXPECT_EQ (textOf (a), juce::String (defaultBlob));
    EXPECT_TRUE (a == rawBlob (defaultBlob));

    PelkAudioProcessor changed;
    set (changed, unusual());
    const auto b = stateOf (changed);
    EXPECT_EQ (textOf (b), juce::String (changedBlob));
    EXPECT_TRUE (b == rawBlob (changedBlob));
}

TEST (ParameterFacts, AStoredStateWhoseValuesCannotBeReadSavesAgainAsTheDefaultBlob)
{
    // Every value falls back to its default exactly as a fresh processor holds it.
    juce::String text ("<PELK stateVersion=\"1\" luTarget=\"-14\">");
    for (const auto* id : ParamIDs::all)
        text << "<PARAM id=\"" << id << "\" value=\"nan\"/>";
    text << "</PELK>";

    PelkAudioProcessor p;
    // Starts away from the defaults, so values the load merely left alone would show up in the
    // saved text.
    set (p, unusual());
    const auto blob = blobOf (text);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (textOf (stateOf (p)), juce::String (defaultBlob));
}

TEST (ParameterFacts, AStateSavedBeforeTheLimiterHadItsOwnParametersLoadsTheirDefaults)
{
    // A session or preset stored with the first ten parameters only: the release,
    // its automatic mode and the link come back as they always sounded.
    const juce::String before =
        "<PELK stateVersion=\"1\" luTarget=\"-14\">"
        "<PARAM id=\"empuje\" value=\"7.5\"/><PARAM id=\"techo\" value=\"-3.2\"/>"
        "<PARAM id=\"entrada\" value=\"2.5\"/><PARAM id=\"efecto\" value=\"64.0\"/><PARAM id=\"curva\" value=\"-17.0\"/>"
        "<PARAM id=\"clip0\" value=\"1.0\"/><PARAM id=\"salida\" value=\"-4.1\"/><PARAM id=\"calidad\" value=\"4.0\"/>"
        "<PARAM id=\"delta\" value=\"1.0\"/><PARAM id=\"bypass\" value=\"1.0\"/></PELK>";

    PelkAudioProcessor p;
    // Gives the three limiter parameters values other than their defaults (250, 1 and 40), so they
    // match below only if the load resets them.
    set (p, unusual());
    const auto blob = blobOf (before);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    auto expected = unusual();
    for (const auto* id : { ParamIDs::liberacion, ParamIDs::autoRelease, ParamIDs::enlace })
        expected[id] = defaults().at (id);

    expectValues (p, expected);
}
