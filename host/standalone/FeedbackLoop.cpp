/*
 * Compares the input and output device names, an empty input never matching.
 */
#include "host/standalone/FeedbackLoop.h"

namespace feedback_loop
{
    bool isLikely (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
    {
        return setup.inputDeviceName.isNotEmpty() && setup.inputDeviceName == setup.outputDeviceName;
    }
}
