#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** How a parameter takes its values. */
enum class ParameterKind
{
    continuous, // a number over its range, in steps
    toggle,     // off or on (0 or 1)
    choice      // one of its labels, by index
};

/** Everything known about one parameter: the host layout, the state store, the
    renderer and the editor all read it from here. */
struct ParameterInfo
{
    const char* id;          // in the host, the state blob and presets
    const char* spanishName; // the name hosts show (UTF-8)
    const char* englishName;
    ParameterKind kind;
    float minimum, maximum, step, skew;
    float defaultValue;         // in the parameter's units: a choice's index, a toggle's 0 or 1
    const char* unit;           // "dB", "dBTP", "%", "ms" or none
    const char* const* choices; // a choice's labels, numChoices of them
    int numChoices;
    bool keptByPresets;      // factory presets, "Init" and user presets leave it as it is
    bool keptByCompareSlots; // switching compare slots leaves it as it is
    bool addedLater = false; // states stored before it existed don't name it: they load its default
};

namespace ParameterTable
{
    enum Kept
    {
        changedByAll,
        keptByPresets,
        keptByPresetsAndSlots
    };

    constexpr ParameterInfo continuous (const char* id, const char* spanish, const char* english, float minimum, float maximum,
                                        float step, float defaultValue, const char* unit, Kept kept = changedByAll)
    {
        return { id, spanish, english, ParameterKind::continuous, minimum, maximum, step, 1.0f, defaultValue, unit, nullptr, 0,
                 kept != changedByAll, kept == keptByPresetsAndSlots };
    }

    /** A continuous parameter whose knob spreads its range unevenly: the 0..1 position
        is the proportion of the range raised to the power skew. */
    constexpr ParameterInfo skewed (const char* id, const char* spanish, const char* english, float minimum, float maximum,
                                    float step, float skew, float defaultValue, const char* unit)
    {
        return { id, spanish, english, ParameterKind::continuous, minimum, maximum, step, skew, defaultValue, unit, nullptr, 0,
                 false, false };
    }

    constexpr ParameterInfo toggle (const char* id, const char* spanish, const char* english, Kept kept = changedByAll)
    {
        return { id, spanish, english, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, 0,
                 kept != changedByAll, kept == keptByPresetsAndSlots };
    }

    template <size_t n>
    constexpr ParameterInfo choice (const char* id, const char* spanish, const char* english, const char* const (&labels)[n],
                                    int defaultIndex, Kept kept = changedByAll)
    {
        return { id, spanish, english, ParameterKind::choice, 0.0f, (float) (n - 1), 1.0f, 1.0f, (float) defaultIndex, "", labels, (int) n,
                 kept != changedByAll, kept == keptByPresetsAndSlots };
    }

    /** A parameter that sessions and presets stored before it existed do not name:
        restoring one of those gives it its default, so that they sound as they did
        (the others keep their value when a state leaves them out). */
    constexpr ParameterInfo addedLater (ParameterInfo s)
    {
        s.addedLater = true;
        return s;
    }

    /** Quality choices: oversampling factor 2^index. */
    inline constexpr const char* qualityLabels[] = { "x1", "x2", "x4", "x8", "x16" };

    /** Every parameter, in host order, which is the order everywhere: host,
        state blob, presets, the raw-value table. */
    inline constexpr ParameterInfo all[] = {
        continuous ("empuje", "Empuje", "Push", 0.0f, 18.0f, 0.1f, 0.0f, "dB"),
        continuous ("techo", "Techo", "Ceiling", -12.0f, 0.0f, 0.1f, -0.1f, "dBTP", keptByPresets),
        continuous ("entrada", "Entrada", "Input", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
        continuous ("efecto", "Efecto", "Effect", 0.0f, 100.0f, 1.0f, 30.0f, "%"),
        continuous ("curva", "Curva", "Curve", -50.0f, 50.0f, 1.0f, 0.0f, ""),
        toggle ("clip0", "Clip 0 dB", "Clip 0 dB"),
        continuous ("salida", "Salida", "Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
        choice ("calidad", "Calidad", "Quality", qualityLabels, 2),
        toggle ("delta", "Delta", "Delta", keptByPresetsAndSlots),
        toggle ("bypass", "Bypass", "Bypass", keptByPresetsAndSlots),
        // After the ten above, so that every stored session and preset keeps its place
        // for them. 60 ms sits at the
        // middle of the release knob: (59 / 999)^0.2448 = 0.5.
        addedLater (skewed ("liberacion", "Liberación", "Release", 1.0f, 1000.0f, 1.0f, 0.2448f, 60.0f, "ms")),
        addedLater (toggle ("auto", "Auto", "Auto")),
        addedLater (continuous ("enlace", "Enlace", "Link", 0.0f, 100.0f, 1.0f, 100.0f, "%")),
    };

    inline constexpr int count = (int) std::size (all);

    constexpr bool sameText (const char* a, const char* b)
    {
        while (*a != 0 && *a == *b)
            ++a, ++b;

        return *a == *b;
    }

    constexpr bool holdsTogether (const ParameterInfo& s)
    {
        const bool ranged = s.minimum < s.maximum && s.step > 0.0f && s.skew > 0.0f
                         && s.defaultValue >= s.minimum && s.defaultValue <= s.maximum;
        // Counted, not compared with nullptr: gcc's address sanitizer makes the address
        // of a label array no constant expression. choice() takes the labels as an
        // array, so a choice's pointer is never null.
        const bool labelled = s.kind == ParameterKind::choice ? s.numChoices >= 2 : s.numChoices == 0;
        const bool kept = s.keptByPresets || ! s.keptByCompareSlots; // what slots keep, presets keep too
        return s.id[0] != 0 && s.spanishName[0] != 0 && s.englishName[0] != 0 && ranged && labelled && kept;
    }

    constexpr bool everyEntryHoldsTogether()
    {
        for (int i = 0; i < count; ++i)
        {
            if (! holdsTogether (all[i]))
                return false;

            for (int j = i + 1; j < count; ++j)
                if (sameText (all[i].id, all[j].id))
                    return false;
        }

        return true;
    }

    static_assert (everyEntryHoldsTogether(), "IDs are distinct and not empty, every range holds its default, "
                                              "every choice has labels and what slots keep presets keep");

    /** The info of the parameter with this ID, or nullptr. */
    const ParameterInfo* find (const juce::String& id);

    /** The range the parameter's host object has. */
    juce::NormalisableRange<float> rangeOf (const ParameterInfo&);

    /** The default as the parameter's host object holds it: snapped to its step
        (techo: -0.0999994), as a state is sanitised with. */
    float heldDefault (const ParameterInfo&);
}

/** Parameter identifiers, by their place in host order. */
namespace ParamIDs
{
    /** Each parameter's place in ParameterTable::all. */
    enum Index
    {
        iEmpuje,
        iTecho,
        iEntrada,
        iEfecto,
        iCurva,
        iClip0,
        iSalida,
        iCalidad,
        iDelta,
        iBypass,
        iLiberacion,
        iAuto,
        iEnlace,
        numIndices
    };

    inline constexpr int count = numIndices;
    static_assert (count == ParameterTable::count, "one index for each parameter");

    constexpr std::array<const char*, count> idsOfTable()
    {
        std::array<const char*, count> ids {};
        for (int i = 0; i < count; ++i)
            ids[(size_t) i] = ParameterTable::all[i].id;
        return ids;
    }

    /** The IDs, indexed by Index. */
    inline constexpr std::array<const char*, count> all = idsOfTable();

    inline constexpr const char* empuje = all[iEmpuje];
    inline constexpr const char* techo = all[iTecho];
    inline constexpr const char* entrada = all[iEntrada];
    inline constexpr const char* efecto = all[iEfecto];
    inline constexpr const char* curva = all[iCurva];
    inline constexpr const char* clip0 = all[iClip0];
    inline constexpr const char* salida = all[iSalida];
    inline constexpr const char* calidad = all[iCalidad];
    inline constexpr const char* delta = all[iDelta];
    inline constexpr const char* bypass = all[iBypass];
    inline constexpr const char* liberacion = all[iLiberacion];
    inline constexpr const char* autoRelease = all[iAuto]; // "auto"
    inline constexpr const char* enlace = all[iEnlace];

    constexpr const ParameterInfo& info (Index i) { return ParameterTable::all[i]; }
}

/** Quality choices: oversampling factor 2^index. */
inline constexpr int numQualities = ParamIDs::info (ParamIDs::iCalidad).numChoices;

/** Builds the parameters in host order, from ParameterTable::all. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
