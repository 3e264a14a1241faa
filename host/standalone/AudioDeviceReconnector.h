#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** Reopens an audio device that went away while it ran: a JACK server that
    stopped leaves the framework's device closed behind the device manager's
    back (no client, 0 Hz, no audio) until the application restarts. On the
    message thread, at a steady interval, it notices a current device that no
    longer is open although the set-up asks for channels, lets it go, and then
    tries the same set-up again at each tick until it opens (or until the user
    has opened another device). The audio thread is never involved. */
class AudioDeviceReconnector : private juce::Timer
{
public:
    AudioDeviceReconnector (juce::AudioDeviceManager& manager, int intervalMilliseconds = 500);
    ~AudioDeviceReconnector() override;

    /** True from the moment the device was found gone until it is open again. */
    bool isWaiting() const noexcept { return waiting; }

    /** Called on the message thread when isWaiting() changes. */
    std::function<void()> onWaitingChanged;

private:
    void timerCallback() override;
    bool currentDeviceWentAway() const;
    bool aDeviceIsOpen() const;
    bool tryToReopen();
    void setWaiting (bool shouldWait);

    juce::AudioDeviceManager& manager;
    bool waiting = false;
    /** The set-up the lost device ran with: a failed attempt to open a device
        clears the manager's own device names. */
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
};
