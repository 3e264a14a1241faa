// The standalone application as a user runs it: it starts, shows the plug-in's
// window, and quits cleanly when its window is closed.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    /** A top-level window with this title, or 0. */
    Window findWindow (Display* display, const char* title)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // The title is stored as UTF-8, which XFetchName does not return.
            XTextProperty name {};

            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == title)
                    found = children[i];

                XFree (name.value);
            }
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    /** What a window manager sends when the user clicks the close box. */
    void askToClose (Display* display, Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }
}

TEST (Standalone, StartsShowsTheEditorAndQuitsWhenItsWindowIsClosed)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (PELK_STANDALONE, 0));

    Window window = 0;

    for (int i = 0; i < 200 && window == 0 && app.isRunning(); ++i)
    {
        juce::Thread::sleep (50);
        window = findWindow (display, "PELK");
    }

    ASSERT_NE (window, 0u) << "no window titled PELK appeared";

    // The window holds the plug-in's editor at its default size.
    XWindowAttributes attributes {};
    for (int i = 0; i < 40 && (attributes.width < 900 || attributes.map_state != IsViewable); ++i)
    {
        juce::Thread::sleep (50);
        XGetWindowAttributes (display, window, &attributes);
    }

    EXPECT_EQ (attributes.map_state, IsViewable);
    EXPECT_GE (attributes.width, 900);
    EXPECT_GE (attributes.height, 520);

    askToClose (display, window);
    EXPECT_TRUE (app.waitForProcessToFinish (10000));
    EXPECT_EQ (app.getExitCode(), 0u);

    if (app.isRunning())
        app.kill();

    XCloseDisplay (display);
}
