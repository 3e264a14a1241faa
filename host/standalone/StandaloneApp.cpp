// The standalone application: the framework's window and plug-in holder, with
// two changes to how it starts and runs. The input starts open on a first
// start unless a feedback loop is likely (FeedbackLoop.h), and an audio device
// that went away while it ran (a JACK server that stopped) is reopened when it
// is back (AudioDeviceReconnector.h), the window's title saying so meanwhile.
// Compiled into the standalone application only, as are the files it uses
// (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP for that target).

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "host/standalone/AudioDeviceReconnector.h"
#include "host/standalone/FeedbackLoop.h"

namespace
{
    /** The framework's key for the "Mute audio input" choice in its settings. */
    constexpr const char* muteInputKey = "shouldMuteInput";

    class StandaloneApp : public juce::JUCEApplication
    {
    public:
        StandaloneApp()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
            options.folderName = "~/.config";
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            auto* settings = appProperties.getUserSettings();
            const bool muteInputWasChosen = settings->containsKey (muteInputKey);

            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                settings, false);

            auto& holder = *mainWindow->getPluginHolder();

            if (! muteInputWasChosen)
                holder.getMuteInputValue() = feedback_loop::isLikely (holder.deviceManager.getAudioDeviceSetup());

            reconnector = std::make_unique<AudioDeviceReconnector> (holder.deviceManager);
            reconnector->onWaitingChanged = [this] { showWhetherTheDeviceIsAway(); };

            mainWindow->setVisible (true);
        }

        void shutdown() override
        {
            reconnector = nullptr;
            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (mainWindow != nullptr)
                mainWindow->pluginHolder->savePluginState();

            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, []
                {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        void showWhetherTheDeviceIsAway()
        {
            if (mainWindow == nullptr)
                return;

            mainWindow->setName (reconnector->isWaiting()
                                     ? getApplicationName() + " - the audio device stopped, waiting for it to return"
                                     : getApplicationName());
        }

        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
        std::unique_ptr<AudioDeviceReconnector> reconnector;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
