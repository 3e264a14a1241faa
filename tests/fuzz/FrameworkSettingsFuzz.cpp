// The framework's settings file for the standalone application: whatever it
// holds, a file that the application's check lets through is read, saved and
// read again by the framework's own code, as over one run of the application
// and the next start, without a crash or a hang.

#include "FuzzSupport.h"

#include "persistence/FrameworkSettings.h"
#include "tests/support/StandaloneWrapperSettings.h"

PELK_FUZZ_INITIALISE_FRAMEWORK

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Below the private HOME that tools/fuzz.sh sets.
    const auto file = framework_settings::fileFor ("PELK");

    if (! writeFuzzInput (file, data, size))
        return 0;

    if (framework_settings::isSafeToRead (file))
        runTheStandaloneWrapperOver (file);

    return 0;
}
