// Typing a value into the plug-in's window as a user does inside a host: the
// host's window holds the plug-in's as a child and has the keyboard focus; the
// user double-clicks a knob and types. Clicks and keys go through the X server
// (XTest), as from a real mouse and keyboard, so they land wherever the server
// sends them, not where the test would like them to go.
//
// The host keeps the keyboard as GTK hosts (Ardour, jalv) do: X input focus
// stays on the host's top-level window, and when it moves into a window inside
// it that the host did not create (the plug-in's child window), the host takes
// it back. A window of the plug-in's own, outside the host's, keeps it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostingSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>

namespace
{
    using hosting::load;
    using hosting::pump;

    /** Runs the host's message loop until `done` holds or the time is up; each
        pass also applies `hostRule`, what the host does between events. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000, const std::function<void()>& hostRule = {})
    {
        for (int waited = 0; waited < timeoutMs; waited += 20)
        {
            if (hostRule)
                hostRule();

            if (done())
                return true;

            pump (20);
        }

        return done();
    }


    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    /** The test's own connection to the server: the mouse and keyboard. */
    struct Keyboard
    {
        Keyboard() : display (XOpenDisplay (nullptr)) {}
        ~Keyboard() { if (display != nullptr) XCloseDisplay (display); }

        void moveTo (juce::Point<int> p)
        {
            XTestFakeMotionEvent (display, DefaultScreen (display), p.x, p.y, CurrentTime);
            XSync (display, False);
        }

        void click()
        {
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }

        void type (KeySym symbol)
        {
            const auto code = XKeysymToKeycode (display, symbol);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);
        }

        ::Window focus()
        {
            ::Window w = 0;
            int revert = 0;
            XGetInputFocus (display, &w, &revert);
            return w;
        }

        /** True when w lies inside ancestor (not ancestor itself). */
        bool isInside (::Window w, ::Window ancestor)
        {
            while (w != 0 && w != PointerRoot && w != ancestor)
            {
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;

                if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
                    return false;

                if (children != nullptr)
                    XFree (children);

                if (parent == ancestor)
                    return true;

                w = parent == root ? 0 : parent;
            }

            return false;
        }

        /** The host's focus rule: nothing inside its window but itself holds the keyboard. */
        void keepFocusOn (::Window host)
        {
            if (isInside (focus(), host))
                giveFocusTo (host);
        }

        void giveFocusTo (::Window w)
        {
            XSetInputFocus (display, w, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        Display* display;
    };

    /** Double-clicks CEILING, types "-1" and Return; the parameter must read -1 dBTP. */
    void typedValueReachesTheParameter (juce::AudioPluginFormat& format, const juce::String& fileOrId)
    {
        Keyboard keyboard;
        ASSERT_NE (keyboard.display, nullptr) << "needs a display (run under xvfb-run)";
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE (XTestQueryExtension (keyboard.display, &eventBase, &errorBase, &major, &minor));

        auto plugin = load (format, fileOrId);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        auto* ceiling = parameterNamed (*plugin, "Techo");
        ASSERT_NE (ceiling, nullptr);
        ASSERT_GT (std::abs (ceiling->getValue() - 11.0f / 12.0f), 0.01f); // not -1 dBTP to start with

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);

        // The host's window, shown and holding the keyboard.
        const auto hostWindow = (::Window) (uintptr_t) editor->getPeer()->getNativeHandle();
        ASSERT_TRUE (pumpUntil ([&]
        {
            XWindowAttributes a {};
            return XGetWindowAttributes (keyboard.display, hostWindow, &a) != 0 && a.map_state == IsViewable
                   && editor->getWidth() >= 900;
        }));
        pump (300); // the plug-in draws its first picture
        keyboard.giveFocusTo (hostWindow);
        ASSERT_EQ (keyboard.focus(), hostWindow);

        // CEILING's face, at (584, 445) of the 900 x 520 window.
        const auto knob = editor->getScreenPosition() + juce::Point<int> (584, 445);
        keyboard.moveTo (knob);
        pump (100);
        keyboard.click();
        pump (50);
        keyboard.click();

        // The field takes the keyboard: what the user types goes there now.
        const auto hostRule = [&] { keyboard.keepFocusOn (hostWindow); };
        EXPECT_TRUE (pumpUntil ([&] { return keyboard.focus() != hostWindow; }, 3000, hostRule))
            << "the keyboard stayed with the host's window";

        for (auto key : { (KeySym) XK_minus, (KeySym) XK_1, (KeySym) XK_Return })
        {
            hostRule();
            keyboard.type (key);
            pump (30);
        }

        // The host hears of the window's change (LV2: the window writes the
        // value to the parameter's control port through the host's write
        // function; VST3: the edit controller tells the host), also while it plays.
        juce::AudioBuffer<float> silence (2, 512);
        juce::MidiBuffer midi;

        EXPECT_TRUE (pumpUntil ([&]
        {
            silence.clear();
            plugin->processBlock (silence, midi);
            return std::abs (ceiling->getValue() - 11.0f / 12.0f) < 1.0e-4f;
        }))
            << "CEILING reads " << ceiling->getText (ceiling->getValue(), 100) << " after typing -1";

        editor.reset();
        pump (100);
    }
}

TEST (HostedKeyboard, Vst3TypedValueReachesTheParameter)
{
    juce::VST3PluginFormat format;
    typedValueReachesTheParameter (format, PELK_VST3_BUNDLE);
}

TEST (HostedKeyboard, Lv2TypedValueReachesTheParameter)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (PELK_LV2_DIR), true, false);
    typedValueReachesTheParameter (format, PELK_LV2_URI);
}
