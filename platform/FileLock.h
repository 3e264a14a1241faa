#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** An exclusive lock held on a lock file (or a folder), between processes of
    one user.

    The lock file lives beside the data it guards (so each user has their own)
    and is created when missing; PELK never deletes it. The lock is released
    when the object is destroyed, and by the system when the process dies.
    On POSIX systems this is flock() on the open file; on Windows, LockFileEx().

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

    /** The same on an existing folder (reached through a link, if it is one).
        A folder that holds files cannot be removed, so a lock on the folder
        that holds the data does not depend on a lock file that anyone may
        remove. POSIX systems only: on Windows, and where the file system
        cannot lock a folder (a network file system may not), unavailable. */
    Outcome acquireFolder (const juce::File& folder, int timeoutMs);

    /** Lets the lock go (does nothing when it is not held). */
    void release();

    bool isHeld() const noexcept { return handle != invalidHandle; }

    /** True while the lock is held on the file that lockFile names. */
    bool isStillNamed (const juce::File& lockFile) const;

private:
    static constexpr intptr_t invalidHandle = -1;

   #if ! JUCE_WINDOWS
    Outcome acquireOn (const juce::File& path, int timeoutMs, bool folder);
   #endif

    intptr_t handle = invalidHandle;
};
