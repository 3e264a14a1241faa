#include "tools/render/SafeOutput.h"

#include "platform/FileReplace.h"
#include "tools/render/Render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

namespace render
{
    namespace
    {
        // The temporary output is removed when the render is stopped by a signal.
        // The handler may only use async-signal-safe calls: the path lives in a
        // static buffer, filled before the file is created.

        // One slot per render running at once (a batch renders several): 0 free,
        // 1 being filled, 2 holding a path.
        char pendingPaths[maxJobs][4096];
        std::atomic<int> pendingState[maxJobs] {};
        static_assert (std::atomic<int>::is_always_lock_free, "read from a signal handler");

        void removePendingAndDie (int sig)
        {
            for (int k = 0; k < maxJobs; ++k)
                if (pendingState[k].load() == 2)
                    ::unlink (pendingPaths[k]);

            ::raise (sig); // SA_RESETHAND restored the default action; it runs once this returns
        }
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        struct stat sa {}, sb {};

        if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
            return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

        return a.getLinkedTarget() == b.getLinkedTarget();
    }

    bool isOnDiskWhole (const juce::File& f, juce::int64 expectedLength)
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;

        struct stat st {};
        const bool synced = ::fsync (fd) == 0;
        const bool sized = ::fstat (fd, &st) == 0 && (juce::int64) st.st_size == expectedLength;
        ::close (fd);
        return synced && sized;
    }

    juce::File temporaryBeside (const juce::File& target)
    {
        // A generator per thread: renders of a batch name their files at once.
        thread_local std::mt19937_64 random { std::random_device{}() };
        return target.getSiblingFile (".pelk-" + juce::String::toHexString ((juce::int64) random()) + ".part");
    }

    PendingOutput::PendingOutput (const juce::File& f) : file (f)
    {
        const auto path = f.getFullPathName().toStdString();

        for (int k = 0; k < maxJobs && slot < 0 && path.size() < sizeof (pendingPaths[k]); ++k)
        {
            int expected = 0;

            if (pendingState[k].compare_exchange_strong (expected, 1))
            {
                std::memcpy (pendingPaths[k], path.c_str(), path.size() + 1);
                pendingState[k].store (2);
                slot = k;
            }
        }
    }

    PendingOutput::~PendingOutput()
    {
        if (! committed)
            ::unlink (file.getFullPathName().toRawUTF8());

        if (slot >= 0)
            pendingState[slot].store (0);
    }

    std::optional<juce::String> PendingOutput::commitTo (const juce::File& target)
    {
        platform::FileReplace how;
        how.keepPermissions = true;

        if (auto problem = platform::replaceFile (file, target, how))
            return problem;

        committed = true;
        return std::nullopt;
    }

    void removeTemporaryOutputOnSignals()
    {
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        action.sa_flags = (int) SA_RESETHAND;
        sigemptyset (&action.sa_mask);

        // SIGPIPE too: output piped into a program that stops reading
        // (`pelk-render ... | head -1`) ends the render like any other stop.
        for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            sigaction (sig, &action, nullptr);
    }

    std::optional<juce::String> outputProblem (const juce::File& output, const juce::Array<juce::File>& inputs)
    {
        const auto path = output.getFullPathName();

        if (output.isDirectory())
            return path + " is a folder";

        for (const auto& in : inputs)
            if (sameFile (in, output))
                return juce::String ("the output would overwrite the input");

        if (! output.getParentDirectory().isDirectory())
            return "no folder " + output.getParentDirectory().getFullPathName();

        if (struct stat st {}; ::stat (path.toRawUTF8(), &st) == 0)
        {
            if (! S_ISREG (st.st_mode))
                return path + " is not a regular file; it is left as it is";

            if ((st.st_mode & 0222) == 0 || ::access (path.toRawUTF8(), W_OK) != 0)
                return path + " is read-only; it is left as it is";
        }

        return std::nullopt;
    }

    std::optional<juce::String> writeOutputFile (const juce::File& file, const juce::Array<juce::File>& inputs,
                                                 const std::function<bool (std::unique_ptr<juce::OutputStream>)>& write)
    {
        if (auto problem = outputProblem (file, inputs))
            return problem;

        const auto temporary = temporaryBeside (file);
        PendingOutput pending (temporary);
        CheckedFileOutput::Outcome written;
        {
            auto stream = temporary.createOutputStream();

            if (stream == nullptr || stream->failedToOpen())
                return "cannot write " + file.getFullPathName() + ": cannot create a file in its folder";

            if (! write (std::make_unique<CheckedFileOutput> (std::move (stream), written)))
                written.failed = true;
        }

        if (written.failed || ! isOnDiskWhole (temporary, written.length))
            return "cannot write " + file.getFullPathName() + " (disk full?)";

        return pending.commitTo (file);
    }
}
