// The standalone application's audio devices: with a JACK server running (JACK
// itself or PipeWire's), the device types that PELK's copy of the framework
// offers include JACK, and it lists the server's ports.

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "tests/support/JackServer.h"

namespace
{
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
