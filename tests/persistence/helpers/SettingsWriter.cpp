// Writes many settings keys through writeSetting(), as one of several processes
// doing so at the same time: pelk_settings_writer <key prefix> <count>.
// Exits 0 when every write reported success.

#include "persistence/Settings.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <key prefix> <count>\n", argv[0]);
        return 2;
    }

    const juce::String prefix (argv[1]);
    const int count = juce::String (argv[2]).getIntValue();
    bool allSaved = true;

    for (int i = 0; i < count; ++i)
        allSaved = writeSetting (prefix + juce::String (i), i) && allSaved;

    return allSaved ? 0 : 1;
}
