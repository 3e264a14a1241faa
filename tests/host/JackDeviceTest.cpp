// The standalone application's audio devices: with a JACK server running (JACK
// itself or PipeWire's), the device types that PELK's copy of the framework
// offers include JACK, and it lists the server's ports.

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdlib>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    /** A JACK server of the test's own, on the dummy driver. It is ended with
        SIGTERM and waited for: a server killed outright leaves its entry in
        JACK's shared registry, and after a few of those no server starts. */
    struct JackServer
    {
        JackServer (const std::string& jackd, const std::string& name)
        {
            const char* argv[] = { jackd.c_str(), "--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
            if (posix_spawn (&pid, jackd.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
                pid = 0;
        }

        ~JackServer()
        {
            if (pid == 0)
                return;

            kill (pid, SIGTERM);
            int status = 0;
            waitpid (pid, &status, 0);
        }

        bool running() const
        {
            int status = 0;
            return pid != 0 && waitpid (pid, &status, WNOHANG) == 0;
        }

        pid_t pid = 0;
    };

    juce::AudioIODeviceType* jackType (juce::AudioDeviceManager& manager)
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                return type;

        return nullptr;
    }
}

TEST (StandaloneDevices, JackIsOfferedAndListsARunningServer)
{
    const juce::File jackd ("/usr/bin/jackd");

    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd is not installed";

    // A server of this test's own, found by its name, on JACK's dummy driver.
    const auto serverName = "pelk-test-" + juce::String (juce::Time::currentTimeMillis());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    JackServer server (jackd.getFullPathName().toStdString(), serverName.toStdString());
    ASSERT_NE (server.pid, 0);

    juce::AudioDeviceManager manager;
    auto* type = jackType (manager);
    ASSERT_NE (type, nullptr) << "no JACK device type";

    // The server takes a moment to come up: wait for its ports, not for a time.
    juce::StringArray names;

    for (int i = 0; i < 200 && names.isEmpty() && server.running(); ++i)
    {
        type->scanForDevices();
        names = type->getDeviceNames();

        if (names.isEmpty())
            juce::Thread::sleep (50);
    }

    EXPECT_FALSE (names.isEmpty()) << "the running server was not listed";
    unsetenv ("JACK_DEFAULT_SERVER");
}
