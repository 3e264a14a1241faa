#pragma once

#include "tools/render/Render.h"

#include <optional>
#include <string>

namespace render
{
    /** Parses pelk-render's command line (without the program's name), by getopt_long:
        IN OUT [--set id=value ...] [--preset NAME] [--float] [--target-lufs L] [--report FILE] ...,
        IN... --out-dir DIR [the same options], --make-demo OUT, --help or --version.
        An option's value follows it or is joined to it by "=" (--set=empuje=6); a long
        option may be shortened to any prefix that names only it; "--" ends the options.
        Every value is checked here, the factory preset's name too, so that a request
        that cannot be rendered is refused before anything starts.
        Returns the reason the command line cannot be used, in one line, or nothing. */
    std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& out);

    /** The usage text's paragraph on the parameters --set takes, from the parameter
        table, in lines of at most `width` characters: each with its range and unit
        (numbers that share one are named together), on/off or its choices. */
    juce::String parameterUsage (int width);

    /** Every parameter as a Markdown table, from the parameter table: its ID, its
        Spanish and English names, what --set takes, its default and whether presets
        and the A/B slots set it (pelk-render --parameters prints it). */
    juce::String parameterTable();

    /** The first command-line argument that is not UTF-8 text, shown in ASCII
        (every byte that is not a printable ASCII character written as \xNN);
        nothing when every argument is UTF-8. Names that are not UTF-8
        cannot be told apart once they are text (in messages, in the report, in
        the names made from them), so they are refused before anything starts. */
    std::optional<std::string> firstArgumentNotUtf8 (int argc, const char* const* argv);
}
