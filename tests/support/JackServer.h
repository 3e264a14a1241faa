#pragma once

#include <cstdlib>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

/** A JACK server of a test's own, on the dummy driver, under its own name (the
    test sets JACK_DEFAULT_SERVER to it for itself and its children). It is
    ended with SIGTERM and waited for: a server killed outright leaves its
    entry in JACK's shared registry, and after a few of those no server starts. */
struct JackServer
{
    JackServer (const std::string& jackd, const std::string& name)
    {
        const char* argv[] = { jackd.c_str(), "--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
        if (posix_spawn (&pid, jackd.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
            pid = 0;
    }

    ~JackServer() { stop(); }

    void stop()
    {
        if (pid == 0)
            return;

        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
        pid = 0;
    }

    bool running() const
    {
        int status = 0;
        return pid != 0 && waitpid (pid, &status, WNOHANG) == 0;
    }

    pid_t pid = 0;
};
