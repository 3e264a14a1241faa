// Writes many settings keys through writeSetting(), as one of several processes
// doing so at the same time:
//   pelk_settings_writer <key prefix> <count> [<uid> <gid> <home>]
// With a user, the process first becomes that user (it must be started as
// root) with that home folder: a second user of the same machine.
// Exits 0 when every write reported success.

#include "persistence/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 6)
    {
        std::fprintf (stderr, "usage: %s <key prefix> <count> [<uid> <gid> <home>]\n", argv[0]);
        return 2;
    }

    if (argc == 6)
    {
        const auto uid = (uid_t) std::atoi (argv[3]);
        const auto gid = (gid_t) std::atoi (argv[4]);

        if (::setgroups (0, nullptr) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0 || ::setenv ("HOME", argv[5], 1) != 0)
        {
            std::perror ("becoming the second user");
            return 3;
        }
    }

    const juce::String prefix (argv[1]);
    const int count = juce::String (argv[2]).getIntValue();
    bool allSaved = true;

    for (int i = 0; i < count; ++i)
        allSaved = writeSetting (prefix + juce::String (i), i) && allSaved;

    return allSaved ? 0 : 1;
}
