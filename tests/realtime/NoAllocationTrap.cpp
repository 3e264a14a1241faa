// Sanitizer builds: their runtimes replace the allocator, so nothing is trapped.

#include "tests/realtime/AllocationTrap.h"

namespace allocationtrap
{
    void setTrapping (bool) noexcept {}
    long violations() noexcept { return 0; }
    long locksTaken() noexcept { return 0; }
    bool available() noexcept { return false; }
}
