// The plug-in's own window as a host opens it: in a window of the host, at its
// stored size, resized by the host within the plug-in's limits, closed, and
// reopened at the size it was left at, also from a saved project; and its meters
// move only with audio played while the window is open.

#include <gtest/gtest.h>
#include <algorithm>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostingSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    using hosting::load;
    using hosting::pump;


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

    /** A second of a full-scale tone, as a host would play it. */
    void playLoudSecond (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 48000 / 512; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * (block * 512 + i) / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            plugin.processBlock (buffer, midi);
        }
    }

    /** What the window shows of the level meters and the waveform: the parts
        that only measured audio moves. Read from the server on a connection
        of its own, since the window's contents are drawn by the plug-in. */
    std::vector<unsigned long> meteredParts (HostWindow& window)
    {
        const auto handle = (::Window) (uintptr_t) window.editor->getPeer()->getNativeHandle();
        Display* display = XOpenDisplay (nullptr);
        std::vector<unsigned long> pixels;

        if (display == nullptr)
            return pixels;

        const juce::Rectangle<int> parts[] = { { 310, 52, 452, 322 }, { 784, 62, 62, 228 } }; // waveform, peak meters

        for (const auto& r : parts)
            if (XImage* image = XGetImage (display, handle, r.getX(), r.getY(), (unsigned) r.getWidth(), (unsigned) r.getHeight(), AllPlanes, ZPixmap))
            {
                for (int y = 0; y < r.getHeight(); ++y)
                    for (int x = 0; x < r.getWidth(); ++x)
                        pixels.push_back (XGetPixel (image, x, y));

                XDestroyImage (image);
            }

        XCloseDisplay (display);
        return pixels;
    }

    /** What the window shows once the plug-in has drawn it and the drawing has
        settled: the plug-in draws on its own schedule (in LV2 when the host lets
        its UI run), and until then the host's window shows black. Waits for a
        picture that is not all black and for two reads in a row to agree. */
    std::vector<unsigned long> settledParts (HostWindow& window)
    {
        const auto drawn = [] (const std::vector<unsigned long>& p)
        {
            return std::any_of (p.begin(), p.end(), [] (unsigned long pixel) { return (pixel & 0xffffff) != 0; });
        };

        auto last = meteredParts (window);

        for (int i = 0; i < 100; ++i)
        {
            pump (100);
            auto now = meteredParts (window);

            if (now == last && drawn (now))
                return now;

            // The framework's LV2 hosting sometimes leaves the window it embeds
            // the plug-in's into at 1 x 1 (a race in its own embedding, seen on
            // a busy machine): the plug-in draws, clipped to nothing. A resize
            // by the host sizes that window again, as a user's would.
            if (i % 20 == 19 && ! drawn (now))
            {
                const auto size = window.size();
                window.editor->setSize (size.getWidth() + 30, size.getHeight() + 20);
                pump (200);
                window.editor->setSize (size.getWidth(), size.getHeight());
            }

            last = std::move (now);
        }

        return last;
    }

    /** The window shows measured audio only when the audio played while it was open. */
    void metersRunOnlyWhileTheWindowIsOpen (juce::AudioPluginFormat& format, const juce::String& fileOrId)
    {
        auto plugin = load (format, fileOrId);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);

        std::vector<unsigned long> nothingMeasured;
        {
            HostWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr);
            nothingMeasured = settledParts (window);
            ASSERT_EQ (nothingMeasured.size(), (size_t) (452 * 322 + 62 * 228));
        }

        playLoudSecond (*plugin);

        {
            HostWindow window (*plugin);
            EXPECT_EQ (settledParts (window), nothingMeasured) << "audio was measured with the window closed";

            playLoudSecond (*plugin);
            bool moved = false;

            for (int i = 0; i < 50 && ! moved; ++i)
            {
                window.settle();
                moved = meteredParts (window) != nothingMeasured;
            }

            EXPECT_TRUE (moved) << "audio was not measured with the window open";
        }

        playLoudSecond (*plugin);

        HostWindow reopened (*plugin);
        EXPECT_EQ (settledParts (reopened), nothingMeasured) << "audio was measured after the window closed";
    }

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

TEST (HostedEditor, Vst3MetersRunOnlyWhileTheWindowIsOpen)
{
    juce::VST3PluginFormat format;
    metersRunOnlyWhileTheWindowIsOpen (format, PELK_VST3_BUNDLE);
}

TEST (HostedEditor, Lv2MetersRunOnlyWhileTheWindowIsOpen)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (PELK_LV2_DIR), true, false);
    metersRunOnlyWhileTheWindowIsOpen (format, PELK_LV2_URI);
}
