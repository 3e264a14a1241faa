#include "host/standalone/AudioDeviceReconnector.h"

AudioDeviceReconnector::AudioDeviceReconnector (juce::AudioDeviceManager& managerToWatch, int intervalMilliseconds)
    : manager (managerToWatch)
{
    startTimer (intervalMilliseconds);
}

AudioDeviceReconnector::~AudioDeviceReconnector()
{
    stopTimer();
}

void AudioDeviceReconnector::timerCallback()
{
    if (! waiting)
    {
        if (! currentDeviceWentAway())
            return;

        lostSetup = manager.getAudioDeviceSetup();
        manager.closeAudioDevice();
        setWaiting (true);
    }

    if (aDeviceIsOpen() || tryToReopen())
        setWaiting (false);
}

bool AudioDeviceReconnector::currentDeviceWentAway() const
{
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
        return false;

    // The manager leaves a device unopened only when the set-up asks for no
    // channels at all; any other device it holds, it opened.
    const auto setup = manager.getAudioDeviceSetup();
    const bool asksForChannels = ! setup.inputChannels.isZero() || ! setup.outputChannels.isZero();
    return asksForChannels && ! device->isOpen();
}

bool AudioDeviceReconnector::aDeviceIsOpen() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

bool AudioDeviceReconnector::tryToReopen()
{
    // The device list of the type is what the manager checks the names
    // against: a server that came back has to be looked for again.
    if (auto* type = manager.getCurrentDeviceTypeObject())
        type->scanForDevices();

    // Not as the user's choice: the stored set-up stays the one they made.
    manager.setAudioDeviceSetup (lostSetup, false);
    return aDeviceIsOpen();
}

void AudioDeviceReconnector::setWaiting (bool shouldWait)
{
    waiting = shouldWait;

    if (onWaitingChanged != nullptr)
        onWaitingChanged();
}
