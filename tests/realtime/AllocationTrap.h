#pragma once

#include <atomic>

/** Counts heap traffic on threads that ask for it (see AllocationTrap.cpp). */
namespace allocationtrap
{
    void setTrapping (bool shouldTrap) noexcept;
    long violations() noexcept;

    struct ScopedTrap
    {
        ScopedTrap() noexcept { setTrapping (true); }
        ~ScopedTrap() { setTrapping (false); }
    };
}
