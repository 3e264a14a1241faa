#include "persistence/FolderFiles.h"

#include "persistence/MenuTexts.h"
#include "persistence/XmlReading.h"

#include <algorithm>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <sys/stat.h>
 #include <cstring>
#endif

juce::File childFileIn (const juce::File& folder, const juce::String& name)
{
   #if JUCE_WINDOWS
    constexpr const char* separators = "/\\:"; // a colon names a drive or a stream
   #else
    constexpr const char* separators = "/\\";
   #endif

    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar (0)
        || name.containsAnyOf (separators))
        return {};

    // Joined as text: the folder is absolute, so the name is never read as a
    // path of its own.
    const juce::File child (folder.getFullPathName() + juce::File::getSeparatorString() + name);

    if (child.getParentDirectory() != folder || child.getFileName() != name)
        return {};

    return child;
}

juce::Array<juce::File> listFilesIn (const juce::File& folder, const juce::String& pattern)
{
    juce::Array<juce::File> files;

   #if JUCE_WINDOWS
    // Names come as UTF-16 from the system: nothing is lost on the way.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, pattern))
        if (f.getParentDirectory() == folder)
            files.add (f);
   #else
    // The framework's directory listing decodes raw name bytes as UTF-8
    // without checking them: read the names here and keep the valid ones.
    if (folder == juce::File())
        return files;

    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return files;

    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

    while (const auto* entry = ::readdir (dir))
    {
        const auto length = std::strlen (entry->d_name);

        if (! isValidUtf8 (entry->d_name, length))
            continue;

        const auto name = juce::String::fromUTF8 (entry->d_name, (int) length);

        if (! name.matchesWildcard (pattern, ignoreCase))
            continue;

        struct stat info {};

        if (const auto file = childFileIn (folder, name);
            file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            files.add (file);
    }

    ::closedir (dir);
   #endif

    return files;
}

juce::Array<juce::File> listFilesSortedIn (const juce::File& folder, const juce::String& pattern)
{
    auto files = listFilesIn (folder, pattern);

    // A stable merge sort: safe whatever the comparison makes of odd names.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto byKey = sortKeyOf (a.getFileName()).compareNatural (sortKeyOf (b.getFileName()), false);

        if (byKey != 0)
            return byKey < 0;

        const auto c = a.getFileName().compareNatural (b.getFileName(), false);
        return c != 0 ? c < 0 : a.getFileName() < b.getFileName();
    });

    return files;
}

juce::String sortKeyOf (const juce::String& name)
{
    // Latin-1's accented letters by code point from U+00C0, each with the letter
    // it sorts as ('-' for those that stay as they are).
    static const char* const bases = "AAAAAAACEEEEIIII-NOOOOO-OUUUUY--aaaaaaaceeeeiiii-nooooo-ouuuuy-y";
    juce::String key;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Ñ, ñ: after every N, before O. The natural comparison puts anything that
        // is not a letter or digit first, so the key goes on with letters that
        // come after any N a real name continues with.
        if (c == 0xd1 || c == 0xf1)
        {
            key << (c == 0xd1 ? "Nzzzz" : "nzzzz");
            continue;
        }

        const bool latin1Letter = c >= 0xc0 && c <= 0xff && bases[c - 0xc0] != '-';
        key << juce::String::charToString (latin1Letter ? (juce::juce_wchar) bases[c - 0xc0] : c);
    }

    return key;
}

juce::String moreFilesText (int count, Language language)
{
    return fillTemplate (text (MenuText::moreFiles, language), juce::String (count));
}
