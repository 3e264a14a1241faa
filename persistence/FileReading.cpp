/*
 * Reads a file into memory under a byte limit, through POSIX descriptors or, on Windows, through
 * the framework's streams. Both versions check type and size first, then ask for one byte more
 * than the limit, so that a file which grew after the check shows up as too large.
 */
#include "persistence/FileReading.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    BoundedRead refused() { return { BoundedRead::Outcome::refused, {} }; }
    BoundedRead missing() { return { BoundedRead::Outcome::missing, {} }; }
}

#if ! JUCE_WINDOWS
BoundedRead readBoundedFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || maxBytes < 0)
        return missing();

    // Non-blocking, so that opening a FIFO returns at once; the type is then
    // checked on the open descriptor, so nothing can be swapped in between.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    // A missing name or a parent that is not a folder counts as missing; other failures, such as
    // denied permission, count as refused.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? missing() : refused();

    // Closes the descriptor on every return below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (juce::int64) info.st_size > maxBytes)
        return refused();

    BoundedRead result { BoundedRead::Outcome::read, {} };
    // With maxBytes 10 the buffer holds 11 bytes: a 10-byte file stops at total 10 and passes, an
    // eleventh byte makes total 11 and is refused.
    result.bytes.setSize ((size_t) maxBytes + 1);
    size_t total = 0;

    while (total < result.bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (result.bytes.getData()) + total, result.bytes.getSize() - total);

        // A signal interrupted the call before it read anything: try again.
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return refused();

        // Only zero means the end of the file; a read may return fewer bytes than asked for, hence
        // the loop.
        if (n == 0)
            break;

        total += (size_t) n;
    }

    if ((juce::int64) total > maxBytes)
        return refused();

    result.bytes.setSize (total);
    return result;
}
#else
BoundedRead readBoundedFile (const juce::File& file, juce::int64 maxBytes)
{
    if (file.getFullPathName().isEmpty() || maxBytes < 0 || ! file.exists())
        return missing();

    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return refused();

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return refused();

    BoundedRead result { BoundedRead::Outcome::read, {} };
    in.readIntoMemoryBlock (result.bytes, (ssize_t) maxBytes + 1);

    if ((juce::int64) result.bytes.getSize() > maxBytes)
        return refused();

    return result;
}
#endif
