// The plug-in's own window as a host opens it: in a window of the host, at its
// stored size, resized by the host within the plug-in's limits, closed, and
// reopened at the size it was left at, also from a saved project.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrId)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, fileOrId);

        if (types.size() != 1)
            return nullptr;

        juce::String error;
        return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    }

    /** The host's editor window, on screen. */
    struct HostWindow
    {
        explicit HostWindow (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            settle();
        }

        ~HostWindow()
        {
            editor.reset();
            pump (100);
        }

        void settle() { pump (300); }

        juce::Rectangle<int> size() const { return { editor->getWidth(), editor->getHeight() }; }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    void opensResizesClosesAndReopens (juce::AudioPluginFormat& format, const juce::String& fileOrId)
    {
        auto plugin = load (format, fileOrId);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->hasEditor());
        plugin->prepareToPlay (48000.0, 512);

        {
            HostWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr);
            EXPECT_EQ (window.size(), juce::Rectangle<int> (900, 520));

            // The user drags the corner: the plug-in keeps its aspect ratio.
            window.editor->setSize (1350, 780);
            window.settle();
            EXPECT_EQ (window.size(), juce::Rectangle<int> (1350, 780));
        }

        {
            HostWindow reopened (*plugin);
            ASSERT_NE (reopened.editor, nullptr);
            EXPECT_EQ (reopened.size(), juce::Rectangle<int> (1350, 780));
        }

        // A project saved now reopens the window at that size in a new instance.
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        plugin.reset();

        auto restored = load (format, fileOrId);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        pump (100);

        HostWindow window (*restored);
        ASSERT_NE (window.editor, nullptr);
        EXPECT_EQ (window.size(), juce::Rectangle<int> (1350, 780));
    }
}

TEST (HostedEditor, Vst3WindowOpensResizesClosesAndReopensAtItsSize)
{
    juce::VST3PluginFormat format;
    opensResizesClosesAndReopens (format, PELK_VST3_BUNDLE);
}

TEST (HostedEditor, Lv2WindowOpensResizesClosesAndReopensAtItsSize)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (PELK_LV2_DIR), true, false);
    opensResizesClosesAndReopens (format, PELK_LV2_URI);
}
