#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Tests run on the message thread of a fully initialised framework, as a host's
// main thread would be.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
