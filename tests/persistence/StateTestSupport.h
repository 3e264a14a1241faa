/*
 * Reads and writes a processor's parameters in real units, and packs XML or arbitrary text into
 * the binary state that restore() feeds back. Values maps join the two halves: set() pushes one
 * in, while values() and expectValues() look at the result. An id has to be one the processor
 * knows, because the looked-up pointer is dereferenced directly.
 */
#pragma once

#include <gtest/gtest.h>

#include "shell/PelkAudioProcessor.h"

#include <map>

/** Small helpers for reading and setting a processor's parameters in real units. */
namespace state_test
{
    inline float value (PelkAudioProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    inline void set (PelkAudioProcessor& p, const char* id, float realValue)
    {
        auto* param = p.parameters.getParameter (id);
        // The host-facing setter takes a position from 0 to 1, so the real value goes through the
        // parameter's own range first.
        param->setValueNotifyingHost (param->convertTo0to1 (realValue));
    }

    using Values = std::map<juce::String, float>;

    inline Values values (PelkAudioProcessor& p)
    {
        Values v;
        for (auto* id : ParamIDs::all)
            v[id] = value (p, id);
        return v;
    }

    inline void set (PelkAudioProcessor& p, const Values& v)
    {
        for (const auto& [id, x] : v)
            set (p, id.toRawUTF8(), x);
    }

    /** A setting of every parameter away from its default. */
    inline const Values& unusual()
    {
        // Each entry differs from the one in defaults(), so a parameter that a restore leaves out
        // shows up as a mismatch.
        static const Values v { { "empuje", 7.5f }, { "techo", -3.2f }, { "entrada", 2.5f }, { "efecto", 64.0f }, { "curva", -17.0f },
                                { "clip0", 1.0f }, { "salida", -4.1f }, { "calidad", 4.0f }, { "delta", 1.0f }, { "bypass", 1.0f },
                                { "liberacion", 250.0f }, { "auto", 1.0f }, { "enlace", 40.0f } };
        return v;
    }

    inline const Values& defaults()
    {
        static const Values v { { "empuje", 0.0f }, { "techo", -0.1f }, { "entrada", 0.0f }, { "efecto", 30.0f }, { "curva", 0.0f },
                                { "clip0", 0.0f }, { "salida", 0.0f }, { "calidad", 2.0f }, { "delta", 0.0f }, { "bypass", 0.0f },
                                { "liberacion", 60.0f }, { "auto", 0.0f }, { "enlace", 100.0f } };
        return v;
    }

    /** Defaults in real units come from the normalised default and may differ
        from the literal in the last bits (techo: -0.0999994). */
    inline void expectValues (PelkAudioProcessor& p, const Values& expected)
    {
        // Checks just the listed parameters, so a partial map works too. For techo the gap is
        // about 0.0000006, well inside the tolerance.
        for (const auto& [id, x] : expected)
            EXPECT_NEAR (value (p, id.toRawUTF8()), x, 1.0e-5f) << id;
    }

    inline juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        juce::MemoryBlock blob;
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr) << xmlText;
        // EXPECT_NE lets the function go on, so malformed text gives a recorded failure and an
        // empty block.
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return blob;
    }

    /** A blob in the framework's layout around any text, well-formed or not. */
    inline juce::MemoryBlock rawBlob (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356); // "VC2!"
        // The length leaves out the closing zero byte: "<a/>" stores 4 here and makes a block of 4
        // + 4 + 4 + 1 = 13 bytes.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    inline void restore (PelkAudioProcessor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }
}
