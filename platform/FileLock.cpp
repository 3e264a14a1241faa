/*
 * Polls a non-blocking exclusive lock call on an opened path until it succeeds, fails for good or
 * the deadline passes. Each platform branch stores the open descriptor or handle in the same
 * integer member, and only on success, so a failed attempt leaves the object holding nothing. On
 * POSIX, files and folders share one loop, which also checks that the path still leads to what was
 * locked.
 */
#include "platform/FileLock.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int retryIntervalMs = 5;
}

FileLock::~FileLock()
{
    release();
}

#if ! JUCE_WINDOWS
namespace
{
    // Whether the path names the open file: lstat for a lock file (never a
    // link: it is opened with O_NOFOLLOW), stat for a folder, which may be
    // reached through a link.
    bool namesOpenFile (const juce::File& path, int fd, bool followLink = false)
    {
        struct stat opened {}, named {};
        const auto* p = path.getFullPathName().toRawUTF8();
        // Device and inode number together identify a file. A path that no longer exists makes the
        // stat call fail, which counts as not named, just like a replaced file.
        return ::fstat (fd, &opened) == 0 && (followLink ? ::stat (p, &named) : ::lstat (p, &named)) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    int openLockFile (const juce::File& lockFile)
    {
        // Without O_CLOEXEC a child program would inherit the descriptor and could keep the lock
        // alive after this process dies.
        return ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    }

    int openFolder (const juce::File& folder)
    {
        return ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
}

FileLock::Outcome FileLock::acquire (const juce::File& lockFile, int timeoutMs)
{
    return acquireOn (lockFile, timeoutMs, false);
}

FileLock::Outcome FileLock::acquireFolder (const juce::File& folder, int timeoutMs)
{
    return acquireOn (folder, timeoutMs, true);
}

FileLock::Outcome FileLock::acquireOn (const juce::File& path, int timeoutMs, bool folder)
{
    // flock() treats a second open of the same file as a rival, so a lock still held here would
    // make the object wait for itself.
    release();

    const auto open = [&] { return folder ? openFolder (path) : openLockFile (path); };
    int fd = open();

    if (fd < 0)
        return Outcome::unavailable;

    // A negative timeout counts as 0; the first attempt is made in either case.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            if (namesOpenFile (path, fd, folder))
            {
                handle = fd;
                return Outcome::acquired;
            }

            // Removed or replaced while we waited: the lock that counts is on the
            // file the path names now.
            ::close (fd);
            fd = open();

            if (fd < 0)
                return Outcome::unavailable;

            continue;
        }

        const int error = errno;

        // Only a lock held elsewhere or an interrupting signal is worth another try; other errors
        // would not pass by waiting.
        if (error != EWOULDBLOCK && error != EINTR)
        {
            ::close (fd);
            return Outcome::unavailable;
        }

        // The signed difference survives the counter's wrap: with now 0xFFFFFFF0 and deadline 0x10
        // it is -32, so the wait goes on.
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
        {
            ::close (fd);
            return Outcome::timedOut;
        }

        juce::Thread::sleep (retryIntervalMs);
    }
}

bool FileLock::isStillNamed (const juce::File& lockFile) const
{
    return isHeld() && namesOpenFile (lockFile, (int) handle);
}

void FileLock::release()
{
    if (handle == invalidHandle)
        return;

    ::flock ((int) handle, LOCK_UN);
    ::close ((int) handle);
    handle = invalidHandle;
}
#else
FileLock::Outcome FileLock::acquire (const juce::File& lockFile, int timeoutMs)
{
    release();

    // Full sharing lets other processes open the file too, so exclusion comes from LockFileEx
    // alone.
    const HANDLE h = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);

    if (h == INVALID_HANDLE_VALUE)
        return Outcome::unavailable;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        // The zeroed offset and the two MAXDWORD lengths span the whole file, even an empty one,
        // since a range may reach past the end. Unlocking must name the same range.
        OVERLAPPED whole {};

        if (LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        {
            handle = reinterpret_cast<intptr_t> (h);
            return Outcome::acquired;
        }

        if (GetLastError() != ERROR_LOCK_VIOLATION)
        {
            CloseHandle (h);
            return Outcome::unavailable;
        }

        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
        {
            CloseHandle (h);
            return Outcome::timedOut;
        }

        juce::Thread::sleep (retryIntervalMs);
    }
}

FileLock::Outcome FileLock::acquireFolder (const juce::File&, int)
{
    // An earlier lock is dropped here as well, as in acquire().
    release();
    return Outcome::unavailable; // a folder cannot be locked here
}

bool FileLock::isStillNamed (const juce::File&) const
{
    return isHeld();
}

void FileLock::release()
{
    if (handle == invalidHandle)
        return;

    const auto h = reinterpret_cast<HANDLE> (handle);
    OVERLAPPED whole {};
    UnlockFileEx (h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle (h);
    // Makes a second call, such as the destructor's, do nothing.
    handle = invalidHandle;
}
#endif
