#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Whether the standalone application's input may be feeding its own output
    back: the framework's wrapper mutes the input and shows a warning bar on
    every first start, which silences the source an effect exists to process.
    PELK starts with the input open, and keeps the framework's muting and bar
    only where a loop is likely. */
namespace feedback_loop
{
    /** True when the input and the output are one physical device: the same
        device name both ways, as a card's own device is listed (ALSA's hw
        devices, JACK's "system" capture and playback ports), where the input
        is most likely the card's microphone and the output its speakers. Two
        devices, no input, or the sound server's routes (ALSA's "default" and
        "pulse", listed under two names) are not taken as a loop. */
    bool isLikely (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
}
