#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** An exclusive lock held on a lock file, between processes of one user.

    The lock file lives beside the data it guards (so each user has their own)
    and is created when missing; it is never deleted. The lock is released when
    the object is destroyed, and by the system when the process dies.
    On POSIX systems this is flock(); on Windows, LockFileEx().

    A lock file removed or replaced by someone else would let two processes hold
    locks on two different files: on POSIX systems acquire() only counts a lock
    on the file that the path names once it is held (it opens the path again
    otherwise), and isStillNamed() tells whether that is still so. (On Windows an
    open lock file cannot be replaced.)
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

    /** True while the lock is held on the file that lockFile names. */
    bool isStillNamed (const juce::File& lockFile) const;

private:
    static constexpr intptr_t invalidHandle = -1;
    intptr_t handle = invalidHandle;
};
