#pragma once

#include <atomic>

/** Counts heap traffic on threads that ask for it (see AllocationTrap.cpp). */
namespace allocationtrap
{
    void setTrapping (bool shouldTrap) noexcept;
    long violations() noexcept;

    /** False in sanitizer builds, whose runtimes own the allocator: there the
        threads still run (for the thread sanitizer) but nothing is counted. */
    bool available() noexcept;

    struct ScopedTrap
    {
        ScopedTrap() noexcept { setTrapping (true); }
        ~ScopedTrap() { setTrapping (false); }
    };
}
