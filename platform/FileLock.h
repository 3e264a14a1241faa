#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** An exclusive lock held on a lock file, between processes of one user.

    The lock file lives beside the data it guards (so each user has their own)
    and is created when missing; it is never deleted. The lock is released when
    the object is destroyed, and by the system when the process dies.
    On POSIX systems this is flock(); on Windows, LockFileEx().
*/
class FileLock
{
public:
    enum class Outcome
    {
        acquired,
        unavailable, // the lock file cannot be created or opened, or cannot be locked at all
        timedOut     // another holder kept the lock for the whole wait
    };

    FileLock() = default;
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    /** Tries to take the lock on `lockFile` for at most timeoutMs milliseconds. */
    Outcome acquire (const juce::File& lockFile, int timeoutMs);

    /** Lets the lock go (does nothing when it is not held). */
    void release();

    bool isHeld() const noexcept { return handle != invalidHandle; }

private:
    static constexpr intptr_t invalidHandle = -1;
    intptr_t handle = invalidHandle;
};
