#pragma once

#include <atomic>

/** Counts heap traffic, and the mutexes locked, on threads that ask for it (see
    AllocationTrap.cpp). */
namespace allocationtrap
{
    void setTrapping (bool shouldTrap) noexcept;
    long violations() noexcept;

    /** How many times a trapped thread has locked a mutex (pthread_mutex_lock,
        which the framework's CriticalSection and std::mutex take): an audio
        thread that does may wait for another thread. */
    long locksTaken() noexcept;

    /** False in sanitizer builds, whose runtimes own the allocator: there the
        threads still run (for the thread sanitizer) but nothing is counted. */
    bool available() noexcept;

    struct ScopedTrap
    {
        ScopedTrap() noexcept { setTrapping (true); }
        ~ScopedTrap() { setTrapping (false); }
    };
}
