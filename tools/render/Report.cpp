/*
 * Turns the options and figures of a render into a JSON report and checks where that report may be
 * written. reportObject builds a tree of juce::var values, toJson turns it into indented text by
 * recursion, and writeTextAtomically passes the text to the shared output routine. The path check
 * needs the full list of jobs and has to be called separately, as the writing step does not
 * compare the report with their files.
 */
#include "tools/render/Render.h"

#include "tools/render/SafeOutput.h"
#include "tools/render/TruePeakMeter.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

namespace render
{
    namespace
    {
        // JSON has no infinity or NaN, so a level such as that of pure silence becomes an empty
        // var, which is printed as null.
        juce::var orNull (double v) { return std::isfinite (v) ? juce::var (v) : juce::var(); }

        void appendJsonString (juce::String& out, const juce::String& s)
        {
            out << '"';

            for (auto p = s.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();

                if (c == '"' || c == '\\')
                    out << '\\' << juce::String::charToString (c);
                else if (c == '\n')
                    out << "\\n";
                else if (c == '\t')
                    out << "\\t";
                else if (c == '\r')
                    out << "\\r";
                else if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
            }

            out << '"';
        }

        // The caller has already placed the cursor, so a value never indents its own first line,
        // only its members and its closing bracket. Each depth adds two spaces.
        void appendJson (juce::String& out, const juce::var& v, int depth)
        {
            const auto indent = [&out] (int d) { out << "\n" << juce::String::repeatedString ("  ", d); };

            if (auto* object = v.getDynamicObject())
            {
                const auto& properties = object->getProperties();

                if (properties.isEmpty())
                {
                    out << "{}";
                    return;
                }

                out << '{';

                // Properties come out in the order they were set, so the order of the setProperty
                // calls in reportObject is the order in the file.
                for (int i = 0; i < properties.size(); ++i)
                {
                    indent (depth + 1);
                    appendJsonString (out, properties.getName (i).toString());
                    out << ": ";
                    appendJson (out, properties.getValueAt (i), depth + 1);
                    out << (i + 1 < properties.size() ? "," : "");
                }

                indent (depth);
                out << '}';
            }
            else if (auto* array = v.getArray())
            {
                if (array->isEmpty())
                {
                    out << "[]";
                    return;
                }

                out << '[';

                for (int i = 0; i < array->size(); ++i)
                {
                    indent (depth + 1);
                    appendJson (out, array->getReference (i), depth + 1);
                    out << (i + 1 < array->size() ? "," : "");
                }

                indent (depth);
                out << ']';
            }
            else if (v.isString())
            {
                appendJsonString (out, v.toString());
            }
            else if (v.isBool())
            {
                out << ((bool) v ? "true" : "false");
            }
            else if (v.isInt() || v.isInt64())
            {
                // Widened to 64 bits so that both integer kinds share one path and large frame
                // counts keep every digit.
                out << juce::String ((juce::int64) v);
            }
            else if (v.isDouble())
            {
                const double d = v;
                // Seventeen significant digits are enough to read the same double back, at the
                // price of 0.1 appearing as 0.10000000000000001. The longest result is about 24
                // characters, well inside the buffer, and a non-finite value leaves the preset
                // null in place.
                char number[40] = "null";

                if (std::isfinite (d))
                    std::snprintf (number, sizeof (number), "%.17g", d); // valid JSON: digits, '.', '-', 'e'

                out << number;
            }
            else
            {
                // Reached by the empty vars that orNull and the unused sections of the report
                // produce.
                out << "null";
            }
        }
    }

    std::optional<juce::String> reportPathProblem (const juce::File& report, const std::vector<Options>& jobs)
    {
        // An empty path means that no report was asked for, which is no problem.
        if (report == juce::File())
            return std::nullopt;

        const auto path = report.getFullPathName();

        // Inputs and outputs of every job are compared, not just those of one, by path first and
        // then through sameFile for two paths that lead to the same file.
        for (const auto& job : jobs)
            for (const auto& f : { job.input, job.output })
                if (report == f || sameFile (report, f))
                    return "the report " + path + " would be written over " + f.getFullPathName();

        // Unlike an output, a report is not written through a link.
        if (struct stat st {}; ::lstat (path.toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode))
            return "the report's path " + path + " is not a regular file; it is left as it is";

        // Only a regular file or a path that lstat could not find gets this far. lstat looks at a
        // link itself, so even a link to a regular file was refused above. The list is empty
        // because the jobs' files have already been compared.
        if (auto problem = outputProblem (report, {}))
            return "the report: " + *problem;

        return std::nullopt;
    }

    juce::String toJson (const juce::var& value)
    {
        juce::String out;
        appendJson (out, value, 0);
        return out;
    }

    bool writeTextAtomically (const juce::File& file, const juce::String& text)
    {
        // The size is taken from the UTF-8 bytes, not from the number of characters, which is
        // smaller as soon as a path has an accent.
        const auto utf8 = text.toStdString();
        // writeOutputFile returns a problem or nothing, so having no value means success. The
        // wording of the problem is dropped here and the caller learns only true or false.
        return ! writeOutputFile (file, {}, [&utf8] (std::unique_ptr<juce::OutputStream> out)
                                  { return out->write (utf8.data(), utf8.size()); }).has_value();
    }

    juce::var reportObject (const Options& o, const Figures& fig, const std::optional<juce::String>& error)
    {
        auto* r = new juce::DynamicObject();
        // The var shares ownership of the object by reference count, so r stays usable while
        // report lives and the early return below leaks nothing.
        juce::var report (r);

        r->setProperty ("input", o.input.getFullPathName());
        r->setProperty ("output", o.output.getFullPathName());

        // A failed job yields just input, output and error. Its figures may be unfilled and must
        // not be reported as results.
        if (error.has_value())
        {
            r->setProperty ("error", *error);
            return report;
        }

        // The rate is tested to avoid dividing by zero; 441,000 frames at 44,100 Hz give 10
        // seconds.
        r->setProperty ("seconds", fig.sampleRate > 0.0 ? (double) fig.frames / fig.sampleRate : 0.0);
        r->setProperty ("frames", fig.frames);
        r->setProperty ("sampleRate", fig.sampleRate);
        r->setProperty ("channels", fig.channels);
        r->setProperty ("latencySamples", fig.latency);
        r->setProperty ("inputLufs", orNull (fig.inputLufs));
        r->setProperty ("outputLufs", orNull (fig.outputLufs));
        r->setProperty ("inputTruePeakDbtp", orNull (fig.inputTruePeakDb));
        r->setProperty ("outputTruePeakDbtp", orNull (fig.outputTruePeakDb));
        r->setProperty ("truePeakMeter", TruePeakMeter::description); // every true peak of the report, decodes too
        // From -20 to -14 LUFS this is 6. If either side is not finite the difference is not
        // finite either, and null is written.
        r->setProperty ("loudnessGainLu", orNull (fig.outputLufs - fig.inputLufs));
        r->setProperty ("maxGainReductionDb", fig.maxGainReductionDb);
        r->setProperty ("ceilingDbtp", fig.ceilingDb);
        r->setProperty ("ceilingApplies", fig.ceilingApplies);
        r->setProperty ("ceilingHeld", ceilingHeld (fig));
        r->setProperty ("nonFiniteSamples", fig.nonFiniteSamples);

        juce::Array<juce::var> warnings;
        for (const auto& w : fig.warnings)
            warnings.add (w);
        r->setProperty ("warnings", warnings);

        // In the units --set takes: calidad as its oversampling factor, not the
        // menu's index, so that a report's values render the same file again.
        auto* params = new juce::DynamicObject();
        // Index 2 becomes 1 << 2, a factor of 4. The clamp keeps the shift within the known
        // qualities whatever value is stored.
        for (const auto& [id, value] : fig.parameters)
            params->setProperty (id, id == ParamIDs::calidad ? (double) (1 << juce::jlimit (0, numQualities - 1, (int) value)) : (double) value);
        r->setProperty ("parameters", juce::var (params));

        // The section describes the search for a loudness target, with one entry for each pass and
        // its gains under the parameters' own ids. Without a target the key stays, holding null,
        // so readers can count on finding it in a successful report.
        if (fig.targetLufs.has_value())
        {
            auto* target = new juce::DynamicObject();
            target->setProperty ("lufs", *fig.targetLufs);
            target->setProperty ("reached", fig.targetReached);
            target->setProperty ("applies", hasIntegratedLoudness (fig));

            juce::Array<juce::var> passes;
            for (const auto& pass : fig.passes)
            {
                auto* p = new juce::DynamicObject();
                p->setProperty (ParamIDs::empuje, (double) pass.pushDb);
                p->setProperty (ParamIDs::entrada, (double) pass.inputDb);
                p->setProperty (ParamIDs::salida, (double) pass.outputDb);
                p->setProperty ("outputLufs", orNull (pass.outputLufs));
                p->setProperty ("outputTruePeakDbtp", orNull (pass.outputTruePeakDb));
                passes.add (juce::var (p));
            }
            target->setProperty ("passes", passes);
            r->setProperty ("target", juce::var (target));
        }
        else
        {
            r->setProperty ("target", juce::var());
        }

        // The same choice as in renderPass, where the file is written; the two have to change
        // together, or the report would misstate the file.
        r->setProperty ("bits", o.floatOutput ? 32 : (o.bits != 0 ? o.bits : 24));
        // Null when no bit depth was given. With a depth but no mode it says tpdf, the default
        // renderPass uses, and a mode that is neither none nor tpdf is reported as shaped.
        r->setProperty ("dither", o.bits == 0 ? juce::var()
                                              : juce::var (juce::String (o.dither.value_or (Dither::Mode::tpdf) == Dither::Mode::none ? "none"
                                                                         : o.dither.value_or (Dither::Mode::tpdf) == Dither::Mode::tpdf ? "tpdf" : "shaped")));

        juce::Array<juce::var> codecs;
        for (const auto& reading : fig.codecReadings)
        {
            auto* c = new juce::DynamicObject();
            c->setProperty ("name", reading.choice.name);
            c->setProperty ("bitrateKbps", reading.choice.kbps);
            c->setProperty ("decodeSampleRate", reading.decodeRate);
            c->setProperty ("truePeakDbtp", orNull (reading.truePeakDb));
            c->setProperty ("lufs", orNull (reading.lufs));
            // Judged against the ceiling that was requested, not against the working ceiling,
            // which may differ from it.
            c->setProperty ("held", codecHeld (reading, fig.requestedCeilingDb));
            codecs.add (juce::var (c));
        }
        r->setProperty ("codecs", codecs);

        if (o.codecSafe)
        {
            auto* safe = new juce::DynamicObject();
            safe->setProperty ("ceilingDbtp", fig.requestedCeilingDb);
            // This is the ceiling parameter as the render used it, next to the requested one, so
            // the two show how far it was moved.
            safe->setProperty ("workingCeilingDbtp", fig.ceilingDb);
            safe->setProperty ("loudnessCostLu", orNull (fig.codecSafeCostLu));
            safe->setProperty ("passes", fig.codecPasses);
            safe->setProperty ("held", fig.codecsHeld);
            safe->setProperty ("mode", o.codecSafeWhole ? "global" : "local");

            // Where the local mode lowered the ceiling: seconds into the file and by how much.
            juce::Array<juce::var> places;

            for (const auto& p : fig.codecSafePlaces)
            {
                auto* place = new juce::DynamicObject();
                // Places are still in input frames here, since renderPass adds the latency only to
                // its own copy.
                place->setProperty ("startSeconds", (double) p.from / fig.sampleRate);
                // A place may run past the end of the audio, so it is cut there: with 441,000
                // frames at 44,100 Hz, an end of 450,000 is reported as 10 seconds.
                place->setProperty ("endSeconds", (double) std::min ((juce::int64) p.until, fig.frames) / fig.sampleRate);
                place->setProperty ("reductionDb", p.reductionDb);
                places.add (juce::var (place));
            }

            safe->setProperty ("places", places);
            r->setProperty ("codecSafe", juce::var (safe));
        }
        else
        {
            r->setProperty ("codecSafe", juce::var());
        }

        return report;
    }
}
