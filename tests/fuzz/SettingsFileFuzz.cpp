// The settings file: whatever it holds, reading never crashes or hangs; a file
// that reads is written back with one more key, and reads back the same.

#include "FuzzSupport.h"

#include "persistence/Settings.h"

PELK_FUZZ_INITIALISE_FRAMEWORK

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Below the private HOME that tools/fuzz.sh sets.
    if (! writeFuzzInput (settingsFile(), data, size))
        return 0;

    StoredSettings before;

    if (readSettingsFile (before) != SettingsFileState::read)
        return 0;

    // Values may be large: only a write that fits is expected to succeed.
    if (! writeSetting ("fuzz", "<a>x<?p?>y</a>"))
        return 0;

    StoredSettings after;
    PELK_FUZZ_CHECK (readSettingsFile (after) == SettingsFileState::read);
    PELK_FUZZ_CHECK (after.get ("fuzz") == "<a>x<?p?>y</a>");

    for (const auto& [key, value] : before.all())
        PELK_FUZZ_CHECK (key == "fuzz" || after.get (key) == value);

    PELK_FUZZ_CHECK (after.size() == before.size() + (before.contains ("fuzz") ? 0 : 1));
    return 0;
}
