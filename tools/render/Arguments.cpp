/*
 * Turns the command line into an Options record: getopt_long splits the arguments, one handler
 * checks and stores each option's value, a second pass judges the options together, and file names
 * are resolved against the working directory last. The checking functions share one convention:
 * they return the text of a refusal, or nothing on success, and the first refusal ends the parse.
 * getopt's global variables carry the position between steps, so two parses must not run at once.
 * The usage text, the Markdown table and the refusals describe a parameter's values through the
 * same helper, so they cannot drift apart.
 */
#include "tools/render/Arguments.h"

#include "shell/PelkAudioProcessor.h"
#include "persistence/XmlReading.h"
#include "tools/render/AudioInput.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render
{
    namespace
    {
        /** A plain decimal number ("-1.5", "2", ".5", "1e-3"); nothing else, so that
            hexadecimal, "inf" and "nan" are not taken for numbers. */
        std::optional<double> parseDecimal (const juce::String& text)
        {
            // The scan below and strtod know only the ASCII signs, so this one multi-byte
            // character is turned into "-" first.
            const auto s = text.trim().replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-").toStdString();
            size_t i = 0;
            // Moves the shared position `i` past a run of digits and returns the run's length, so
            // that each caller can tell an empty run from a present one.
            auto digits = [&]
            {
                const size_t from = i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                    ++i;
                return i - from;
            };

            if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                ++i;

            // Digits before and after the point are counted together: "2." and ".5" pass with one
            // digit each, while "-" and "." have none and are refused.
            size_t mantissaDigits = digits();
            if (i < s.size() && s[i] == '.')
            {
                ++i;
                mantissaDigits += digits();
            }

            if (mantissaDigits == 0)
                return std::nullopt;

            // An exponent must have digits of its own. Without this check strtod would read "1e-"
            // as 1 and silently drop the rest.
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
            {
                ++i;
                if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                    ++i;
                if (digits() == 0)
                    return std::nullopt;
            }

            // The whole text must be used up: "0x10" stops at the "x" after one digit, and "12 dB"
            // stops at the space.
            if (i != s.size())
                return std::nullopt;

            // strtod sets errno on failure but does not clear it on success; a stale ERANGE would
            // turn a plain 0.5 into 0 below.
            errno = 0;
            const double v = std::strtod (s.c_str(), nullptr);

            // Too small to hold is 0; too large stays infinite and fails the range check.
            if (errno == ERANGE && std::abs (v) < 1.0)
                return 0.0;

            return v;
        }

        // Two decimals always leave a point for the zero trimming to stop at: 100 becomes
        // "100.00", then "100.", then "100", and 0.5 becomes "0.5". The zeros must therefore go
        // before the point does.
        juce::String number (double v) { return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

        /** The oversampling factor a quality label names: "x4" is 4. */
        juce::String factorOf (const char* label) { return juce::String (label).fromFirstOccurrenceOf ("x", false, false); }

        /** What --set takes for a parameter, as the usage text and the refusals say it. */
        juce::String valuesTaken (const ParameterInfo& info)
        {
            if (info.kind == ParameterKind::toggle)
                return "on/off";

            if (info.kind == ParameterKind::choice)
            {
                // Choices are listed by factor, not by label: labels "x1" and "x2" would give "1,
                // 2". The refusal in parseSetting cuts this list at its last ", ", so the
                // separator must stay the same in both.
                juce::StringArray factors;
                for (int i = 0; i < info.numChoices; ++i)
                    factors.add (factorOf (info.choices[i]));
                return factors.joinIntoString (", ");
            }

            // The finished text, such as "0..10 dB", is also what parameterUsage compares to find
            // parameters that share a range and unit.
            const juce::String unit (info.unit);
            return number (info.minimum) + ".." + number (info.maximum) + (unit.isEmpty() ? "" : " " + unit);
        }

        /** The value of one --set in the parameter's own units, or why it cannot be used.
            Values outside a parameter's range are refused, not clamped. */
        std::optional<juce::String> parseSetting (const ParameterInfo& info, const juce::String& text, float& value)
        {
            const juce::String id (info.id);
            // Matching uses a trimmed, lower-case copy, so " ON " counts as on; the refusals quote
            // `text` as it was typed.
            const auto t = text.trim().toLowerCase();
            const auto v = parseDecimal (t);

            if (info.kind == ParameterKind::choice)
            {
                // calidad: the oversampling factor, by number or by its label ("x4").
                for (int i = 0; i < info.numChoices; ++i)
                {
                    // A label matches as text and a factor as a number, so "x4", "4" and "4.0" all
                    // pick the same choice. The typed text is already in lower case, so a label
                    // with capitals would match by its number only.
                    if (t == info.choices[i] || (v.has_value() && *v == factorOf (info.choices[i]).getDoubleValue()))
                    {
                        // What is stored is the choice's index, not its factor: with labels x1,
                        // x2, x4, both "x4" and "4" give 2.
                        value = (float) i;
                        return std::nullopt;
                    }
                }

                // Builds the list with "or" before its last item: with labels x1, x2, x4 it reads
                // "1, 2 or 4 (or x1 to x4)". A choice parameter needs at least one label, or
                // `last` would be -1.
                const auto last = info.numChoices - 1;
                return id + " takes the oversampling factor " + valuesTaken (info).upToLastOccurrenceOf (", ", false, false) + " or "
                       + factorOf (info.choices[last]) + " (or " + info.choices[0] + " to " + info.choices[last] + "), got \"" + text + "\"";
            }

            if (info.kind == ParameterKind::toggle)
            {
                // The numbers are compared by value, so "1.0" is on as well; anything between,
                // such as 0.5, is refused rather than rounded.
                if (t == "on" || t == "true" || (v.has_value() && *v == 1.0))
                    value = 1.0f;
                else if (t == "off" || t == "false" || (v.has_value() && *v == 0.0))
                    value = 0.0f;
                else
                    return id + " takes on or off (or 1 or 0), got \"" + text + "\"";

                return std::nullopt;
            }

            if (! v.has_value())
                return "the value of " + id + " is not a number: \"" + text + "\"";

            // Both ends of the range are allowed. The comparison is made in double, before the
            // value is narrowed to float, so that a number just past a bound is refused even where
            // it would round onto it.
            if (! (*v >= info.minimum && *v <= info.maximum))
                return id + " must be between " + number (info.minimum) + " and " + number (info.maximum) + ", got \"" + text + "\"";

            value = (float) *v;
            return std::nullopt;
        }

        //==============================================================================
        // The options, as getopt_long takes them.

        namespace Opt
        {
            // All codes share the one int getopt_long returns. Letters stand for themselves and
            // long-only options start at 256, above any character, so none can be mistaken for ':'
            // or '?'. refusal() relies on this split, so a new long-only option belongs after
            // `first`.
            enum
            {
                positional = 1, // a file name, in its place: the options string starts with '-'
                help = 'h',
                first = 256,    // the long options without a short form
                set = first, preset, floatOutput, targetLufs, report, rate, bits, dither, codecs, codecSafe, outDir, jobs,
                makeDemo, version, parameters
            };
        }

        // With a null flag pointer, getopt_long returns the last column as the code. An optional
        // argument is taken only when joined by "=": in "--codec-safe global" the second word is a
        // file name. The row of nulls ends the table for getopt_long, and the loops below skip it.
        constexpr option longOptions[] = {
            { "set", required_argument, nullptr, Opt::set },
            { "preset", required_argument, nullptr, Opt::preset },
            { "float", no_argument, nullptr, Opt::floatOutput },
            { "target-lufs", required_argument, nullptr, Opt::targetLufs },
            { "report", required_argument, nullptr, Opt::report },
            { "rate", required_argument, nullptr, Opt::rate },
            { "bits", required_argument, nullptr, Opt::bits },
            { "dither", required_argument, nullptr, Opt::dither },
            { "codecs", required_argument, nullptr, Opt::codecs },
            { "codec-safe", optional_argument, nullptr, Opt::codecSafe },
            { "out-dir", required_argument, nullptr, Opt::outDir },
            { "jobs", required_argument, nullptr, Opt::jobs },
            { "make-demo", required_argument, nullptr, Opt::makeDemo },
            { "help", no_argument, nullptr, Opt::help },
            { "version", no_argument, nullptr, Opt::version },
            { "parameters", no_argument, nullptr, Opt::parameters },
            { nullptr, 0, nullptr, 0 },
        };

        // True for a required value only; --codec-safe, whose value is optional, gives false and
        // so passes the blank check in parseOption.
        bool takesValue (int code)
        {
            for (const auto& o : longOptions)
                if (o.name != nullptr && o.val == code)
                    return o.has_arg == required_argument;

            return false;
        }

        // The long name is preferred, so 'h' is shown as "--help"; a code with no row in the table
        // is shown as a short option.
        juce::String nameOf (int code)
        {
            for (const auto& o : longOptions)
                if (o.name != nullptr && o.val == code)
                    return "--" + juce::String (o.name);

            return "-" + juce::String::charToString ((juce::juce_wchar) code);
        }

        /** Why getopt_long refused `given` (the argument as typed): an option it does not
            know, a prefix of several, or a value given to an option that takes none. */
        juce::String refusal (const juce::String& given, int optionCode)
        {
            // For a value joined to an option that takes none, getopt_long leaves that option's
            // code in optopt: "--float=1" ends here.
            if (optionCode >= Opt::first)
                return nameOf (optionCode) + " takes no value";

            // An unknown short option, such as "-q", arrives as its own character.
            if (optionCode != 0)
                return "unknown option -" + juce::String::charToString ((juce::juce_wchar) optionCode);

            // A code of 0 means that a long name was not resolved. getopt_long does not say
            // whether it was unknown or ambiguous, so the prefix match is repeated here: "--co=x"
            // is cut to "--co", which fits both --codecs and --codec-safe.
            const auto name = given.upToFirstOccurrenceOf ("=", false, false);
            juce::StringArray candidates;

            for (const auto& o : longOptions)
                if (o.name != nullptr && ("--" + juce::String (o.name)).startsWith (name))
                    candidates.add ("--" + juce::String (o.name));

            if (candidates.size() > 1)
                return "ambiguous option " + name + " (" + candidates.joinIntoString (", ") + ")";

            return "unknown option " + name;
        }

        /** The arguments as the C strings getopt_long reads, with the program's name first. */
        struct ArgumentVector
        {
            explicit ArgumentVector (const juce::StringArray& args)
            {
                words.push_back ("pelk-render");
                for (const auto& a : args)
                    words.push_back (a.toStdString());
                // The pointers are taken only once all words are in place: a growing vector moves
                // its strings, and a short string's characters move with it. For the same reason
                // `words` must not change afterwards.
                for (auto& w : words)
                    pointers.push_back (w.data());
                // An argument vector ends with a null pointer, as main's does.
                pointers.push_back (nullptr);
            }

            // Like argc, this counts the program's name but not the closing null pointer.
            int count() const { return (int) words.size(); }

            // Owns the text that `pointers`, and so optarg, refer to; the object has to outlive
            // the parsing loop.
            std::vector<std::string> words;
            std::vector<char*> pointers;
        };

        std::optional<juce::String> parseSet (const juce::String& value, Options& out)
        {
            if (! value.containsChar ('='))
                return "--set expects id=value, got \"" + value + "\"";

            // Split at the first "=", so a later one stays in the value and is judged with it.
            // Only the ID is trimmed here; parseSetting trims the value itself.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false);

            const auto* info = ParameterTable::find (id);

            if (info == nullptr)
                return "unknown parameter \"" + id + "\" (known: " + juce::StringArray (ParamIDs::all.data(), ParamIDs::count).joinIntoString (", ") + ")";

            float v = 0.0f;
            if (auto err = parseSetting (*info, text, v))
                return err;

            // Settings are appended in command-line order, and a repeated ID adds a second entry
            // instead of replacing the first. A choice is stored as its index.
            out.settings.emplace_back (id, v);
            return std::nullopt;
        }

        /** One option with its value (empty for an option that takes none). */
        std::optional<juce::String> parseOption (int code, const juce::String& value, Options& out)
        {
            const auto cwd = juce::File::getCurrentWorkingDirectory();
            // Keywords and numbers are read from the trimmed copy; file names and the preset name
            // keep the value as typed, as spaces may belong to them.
            const auto trimmed = value.trim();

            // A blank value is refused here, but a --set's or a --preset's: they say what they expect.
            if (takesValue (code) && code != Opt::set && code != Opt::preset && trimmed.isEmpty())
                return nameOf (code) + " needs a value";

            switch (code)
            {
                case Opt::help: out.help = true; break;
                case Opt::version: out.version = true; break;
                case Opt::parameters: out.parameters = true; break;
                case Opt::floatOutput: out.floatOutput = true; break;
                case Opt::codecSafe:
                    if (value.isNotEmpty() && trimmed != "local" && trimmed != "global")
                        return "--codec-safe takes local (lower the ceiling where a decode goes over, the default) or global (lower it for the whole file), got \""
                             + trimmed + "\"";
                    out.codecSafe = true;
                    // Set on each occurrence, so that the last --codec-safe decides; without a
                    // value the text is empty and this is false, meaning local.
                    out.codecSafeWhole = trimmed == "global";
                    break;
                case Opt::set: return parseSet (value, out);

                case Opt::preset:
                    if (trimmed.isEmpty())
                        return juce::String ("--preset needs a preset name");
                    // Only stored here; parseArguments tries the name out once the whole command
                    // line has been read.
                    out.preset = value;
                    break;

                case Opt::codecs: return parseCodecList (value, out.codecs);

                case Opt::jobs:
                    // The length is limited before the number is used, so a long run of digits
                    // cannot overflow. A given count is at least 1, which lets checkCombination
                    // read 0 as "not given".
                    if (! trimmed.containsOnly ("0123456789") || trimmed.length() > 2 || trimmed.getIntValue() < 1 || trimmed.getIntValue() > maxJobs)
                        return "--jobs takes 1 to " + juce::String (maxJobs) + " files at once, got \"" + trimmed + "\"";
                    out.jobs = trimmed.getIntValue();
                    break;

                case Opt::bits:
                    // Compared as text, so "16.0" is refused; 0 bits means "not given" in
                    // checkCombination.
                    if (trimmed != "16" && trimmed != "24")
                        return "--bits takes 16 or 24, got \"" + trimmed + "\"";
                    out.bits = trimmed.getIntValue();
                    break;

                case Opt::dither:
                    if (trimmed == "none")
                        out.dither = Dither::Mode::none;
                    else if (trimmed == "tpdf")
                        out.dither = Dither::Mode::tpdf;
                    else if (trimmed == "shaped")
                        out.dither = Dither::Mode::shaped;
                    else
                        return "--dither takes none, tpdf or shaped, got \"" + trimmed + "\"";
                    break;

                case Opt::rate:
                {
                    const auto v = parseDecimal (trimmed);
                    // "44.1e3" is a whole 44100 and passes, 44100.5 does not. An infinite value
                    // equals its own floor but fails the upper limit. The message spells out the
                    // limits, so it has to change together with minSampleRate and maxSampleRate.
                    if (! v.has_value() || *v != std::floor (*v) || *v < minSampleRate || *v > maxSampleRate)
                        return "--rate takes a whole sample rate from 8000 to 768000 Hz, got \"" + trimmed + "\"";
                    out.rate = *v;
                    break;
                }

                case Opt::targetLufs:
                {
                    // Below -70 LUFS the standard's gate leaves nothing to measure;
                    // above 0 no true-peak ceiling can be met.
                    const auto v = parseDecimal (value);
                    // A required value is taken even if it begins with "-", so "--target-lufs -14"
                    // reaches this check as -14 and not as an option.
                    if (! v.has_value() || ! std::isfinite (*v) || *v < -70.0 || *v > 0.0)
                        return "--target-lufs takes a loudness from -70 to 0 LUFS, e.g. -14, got \"" + value + "\"";
                    out.targetLufs = *v;
                    break;
                }

                // getChildFile resolves a relative name against the working directory and takes an
                // absolute path as it is.
                case Opt::report: out.report = cwd.getChildFile (value); break;
                case Opt::outDir: out.outDir = cwd.getChildFile (value); break;
                case Opt::makeDemo: out.demo = cwd.getChildFile (value); break;
                default: return "unknown option " + nameOf (code);
            }

            return std::nullopt;
        }

        /** What the options ask for together. */
        std::optional<juce::String> checkCombination (const Options& out, const juce::StringArray& positional, int optionsGiven)
        {
            // --make-demo itself counts as one option, so any second option, even a repeated
            // --make-demo, makes the count 2 and is refused.
            if (out.demo != juce::File() && (optionsGiven > 1 || ! positional.isEmpty()))
                return juce::String ("--make-demo takes the file to write and nothing else");

            // has_value() is true for "--dither none" too, so that also needs --bits.
            if (out.dither.has_value() && out.bits == 0)
                return juce::String ("--dither applies where the output is reduced: give --bits 16 or 24 with it");

            if (out.bits != 0 && out.floatOutput)
                return juce::String ("--bits and --float exclude each other");

            if (out.jobs != 0 && ! out.isBatch())
                return juce::String ("--jobs applies to a batch (--out-dir)");

            if (out.codecSafe && out.codecs.empty())
                return juce::String ("--codec-safe needs --codecs: the codecs whose decodes must hold the ceiling");

            if (out.isBatch())
            {
                if (positional.isEmpty())
                    return juce::String ("--out-dir needs at least one input file");

                // A missing folder is made by the caller (and removed if the batch is refused); its parent must be there.
                if (out.outDir.exists() && ! out.outDir.isDirectory())
                    return out.outDir.getFullPathName() + " is not a folder";

                // Only the last folder of the path may be missing: for "a/b", the folder "a" has
                // to exist already.
                if (! out.outDir.exists() && ! out.outDir.getParentDirectory().isDirectory())
                    return "no folder " + out.outDir.getParentDirectory().getFullPathName();
            }
            else if (out.demo == juce::File() && positional.size() != 2)
            {
                // Exactly two names are needed, the input first and the output second; --make-demo
                // is exempt, as it was already held to no names at all.
                return juce::String ("expected an input and an output file (or inputs and --out-dir DIR)");
            }

            return std::nullopt;
        }
    }

    // `out` is filled while the options are read, so after a refusal it may hold those that came
    // before the bad one. Use it only when nothing is returned.
    std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& out)
    {
        ArgumentVector argv (args);
        juce::StringArray positional;
        int optionsGiven = 0;

        // "-": file names come back in their places (code 1), whatever POSIXLY_CORRECT says,
        // so that options may stand before, between and after them; ":": a missing value
        // is told apart from an unknown option. optind = 0 starts getopt_long afresh.
        opterr = 0;
        optind = 0;

        for (int code; (code = getopt_long (argv.count(), argv.pointers.data(), "-:h", longOptions, nullptr)) != -1;)
        {
            if (code == Opt::positional)
            {
                positional.add (juce::String::fromUTF8 (optarg));
                continue;
            }

            // optopt holds the code of the option that lacks its value: a closing "--bits" gives
            // "--bits needs a value".
            if (code == ':')
                return nameOf (optopt) + " needs a value";

            // After a long option optind already points past it, so the entry before is the
            // argument as typed. refusal() reads that text only when optopt is 0.
            if (code == '?')
                return refusal (juce::String::fromUTF8 (argv.pointers[(size_t) optind - 1]), optopt);

            // File names have gone on to the next round by now, so this counts options alone, for
            // the --make-demo check.
            ++optionsGiven;

            if (auto err = parseOption (code, optarg != nullptr ? juce::String::fromUTF8 (optarg) : juce::String(), out))
                return err;
        }

        // After "--", a file named "-h" is a file.
        for (int i = optind; i < argv.count(); ++i)
            positional.add (juce::String::fromUTF8 (argv.pointers[(size_t) i]));

        // These requests skip the combination check, so "--help" passes without any file names; a
        // bad option on the same command line has still been refused above.
        if (out.help || out.version || out.parameters)
            return std::nullopt;

        if (auto err = checkCombination (out, positional, optionsGiven))
            return err;

        // The preset is looked up now, not when the first file is rendered.
        if (out.preset.isNotEmpty())
        {
            PelkAudioProcessor processor; // the factory presets are the state store's

            // The processor lasts only for this block: what is applied to it is dropped, and only
            // the refusal matters.
            if (auto err = applySettings (processor, out))
                return err;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (out.isBatch())
        {
            for (const auto& in : positional)
                out.inputs.add (cwd.getChildFile (in));
        }
        else if (positional.size() == 2)
        {
            // checkCombination lets through either two names or a --make-demo with none; the
            // latter leaves `input` and `output` untouched.
            out.input = cwd.getChildFile (positional[0]);
            out.output = cwd.getChildFile (positional[1]);
        }

        return std::nullopt;
    }

    juce::String parameterUsage (int width)
    {
        // One entry per parameter in host order; a number that shares its range
        // and unit with an earlier one is named in that one's entry.
        juce::StringArray names, values;

        for (const auto& info : ParameterTable::all)
        {
            const auto taken = valuesTaken (info);
            // `names` and `values` run in parallel, so an index found in one is valid in the
            // other. Two numbers that both take "0..10 dB" become one entry, "a, b (0..10 dB)";
            // toggles and choices get -1 and keep entries of their own.
            const int earlier = info.kind == ParameterKind::continuous ? values.indexOf (taken) : -1;

            if (earlier >= 0)
                names.set (earlier, names[earlier] + ", " + info.id);
            else
                names.add (info.id), values.add (taken);
        }

        juce::String text, line ("Parameters:");

        // Fills lines greedily, counting the joining space: at width 80 a line of 60 still takes a
        // piece of 19, but not one of 20. A piece is not split, so `width` must be no less than
        // the longest one.
        auto put = [&] (const juce::String& piece)
        {
            if (line.length() + 1 + piece.length() > width)
                text << line << "\n", line = piece;
            else
                line << " " << piece;
        };

        for (int i = 0; i < names.size(); ++i)
            put (names[i] + " (" + values[i] + ")" + (i + 1 < names.size() ? "," : "."));

        put ("Values outside a range are refused.");
        // The last line is still waiting in `line`, as put() moves a line to `text` only when the
        // next one begins.
        return text + line + "\n";
    }

    juce::String parameterTable()
    {
        juce::String text ("| ID | Name | Takes | Default | Presets, A/B |\n|---|---|---|---|---|\n");

        for (const auto& info : ParameterTable::all)
        {
            const juce::String unit (info.unit);
            const auto defaultText = [&]() -> juce::String
            {
                if (info.kind == ParameterKind::toggle)
                    return info.defaultValue > 0.5f ? "on" : "off";

                // A choice's default is an index, as in parseSetting: a default of 2 shows the
                // factor of the third label.
                if (info.kind == ParameterKind::choice)
                    return factorOf (info.choices[(int) info.defaultValue]);

                return number (info.defaultValue) + (unit.isEmpty() ? "" : " " + unit);
            }();
            // The A/B flag is tested first, so a parameter that has it is shown as "kept by both"
            // whatever its preset flag says.
            const auto kept = info.keptByCompareSlots ? "kept by both" : info.keptByPresets ? "kept by presets" : "set by both";

            // Decoded explicitly, because a juce::String made straight from a char pointer expects
            // plain ASCII. A name that is the same in both languages is shown once.
            const auto spanish = juce::String::fromUTF8 (info.spanishName);
            const auto name = spanish == info.englishName ? spanish : spanish + " / " + info.englishName;

            text << "| `" << info.id << "` | " << name << " | "
                 << valuesTaken (info) << " | " << defaultText << " | " << kept << " |\n";
        }

        return text;
    }

    std::optional<std::string> firstArgumentNotUtf8 (int argc, const char* const* argv)
    {
        // Starts after the program's name and works on the raw bytes, since the original bytes may
        // be lost once they are converted to text.
        for (int a = 1; a < argc; ++a)
        {
            const auto length = std::strlen (argv[a]);

            if (isValidUtf8 (argv[a], length))
                continue;

            // Shown in ASCII: printable characters as they are, every other byte as \xNN.
            std::string shown;

            for (size_t i = 0; i < length; ++i)
            {
                // Without the unsigned cast, a byte such as 0xE9 would be negative where char is
                // signed, and would print as FFFFFFE9.
                const auto c = (unsigned char) argv[a][i];

                // Space is the first character shown as it is; 0x7f, the delete character, is a
                // control character and is escaped.
                if (c >= 0x20 && c < 0x7f)
                {
                    shown += (char) c;
                }
                else
                {
                    // An escape such as \xE9 takes four characters and the closing null, so eight
                    // bytes are enough.
                    char hex[8];
                    std::snprintf (hex, sizeof (hex), "\\x%02X", (unsigned) c);
                    shown += hex;
                }
            }

            return shown;
        }

        return std::nullopt;
    }
}
