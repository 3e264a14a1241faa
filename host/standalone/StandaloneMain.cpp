// The standalone application's entry point: the framework's own, preceded by a
// check of the settings file the framework's wrapper reads as it starts
// (persistence/FrameworkSettings.h). Compiled into the standalone application
// only (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT for that target).

#include <juce_gui_basics/juce_gui_basics.h>

#include "persistence/FrameworkSettings.h"

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    framework_settings::setAsideIfUnsafe (framework_settings::fileFor (JucePlugin_Name));

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
