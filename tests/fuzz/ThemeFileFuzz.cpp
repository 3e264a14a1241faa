// Theme files: whatever a .bvtema file holds, reading never crashes, and a
// theme that was read is written and read back the same.

#include "FuzzSupport.h"

#include "persistence/Themes.h"

PELK_FUZZ_INITIALISE_FRAMEWORK

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile in (".bvtema"), out (".bvtema");

    if (! in.getFile().replaceWithData (data, size))
        return 0;

    const auto theme = readThemeFile (in.getFile());

    if (! theme)
        return 0;

    PELK_FUZZ_CHECK (size <= (size_t) maxThemeFileBytes);
    PELK_FUZZ_CHECK (theme->name.length() <= maxThemeNameLength);

    for (auto colour : theme->colours)
        PELK_FUZZ_CHECK ((colour >> 24) == 0xffu);

    PELK_FUZZ_CHECK (writeThemeFile (*theme, out.getFile()));
    const auto again = readThemeFile (out.getFile());
    PELK_FUZZ_CHECK (again.has_value() && again->colours == theme->colours);
    return 0;
}
