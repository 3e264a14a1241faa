#pragma once

#include <juce_core/juce_core.h>

#include "persistence/TextTable.h"

/** Files that PELK keeps in its own folders (presets, themes), by name.

    The framework's getChildFile() reads a name starting with "~" as a path
    from a home folder and a name with separators as a path: a stored or
    proposed name would lead out of the folder. Names here are single path
    components, and every file built from one lies directly in its folder.
*/

/** The file `name` directly inside `folder`; an invalid File when the name is
    empty, ".", "..", holds a path separator or a zero character, or the result
    would not lie directly in the folder. A leading "~" is an ordinary character. */
juce::File childFileIn (const juce::File& folder, const juce::String& name);

/** The regular files directly in `folder` (or links to regular files; never
    folders, pipes, sockets or devices, which a menu must not offer to open)
    whose names match `pattern` (with the framework's wildcard rules and the
    system's case rule). Names that are not valid UTF-8 (Latin-1 names unpacked
    from archives, say) are skipped: the framework would read them as other
    characters. Unsorted; empty when the folder is missing. */
juce::Array<juce::File> listFilesIn (const juce::File& folder, const juce::String& pattern);

/** listFilesIn(), sorted by name as the menus list them: natural order ("Loud 2"
    before "Loud 10"), case aside, an accented letter with its base letter
    ("Élan" among the E's) and Ñ after N, as in Spanish ("Nube", "Ñandú", "Oso");
    ties broken by the exact name. */
juce::Array<juce::File> listFilesSortedIn (const juce::File& folder, const juce::String& pattern);

/** The text of a menu line that stands for the files a menu leaves out: "(N more
    in the folder)". */
juce::String moreFilesText (int count, Language language);

/** The text names sort by: accented Latin letters as their base letter, Ñ as
    N followed by letters that put it after any other N. */
juce::String sortKeyOf (const juce::String& name);
