// A bare virtual X server has no window manager, so the window-manager atoms
// that every desktop defines do not exist yet, and the framework's window
// set-up (which only looks them up) fails with BadAtom. Define them before the
// framework opens its own connection, and keep this connection open so that
// the server keeps them.

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
    Display* defineWindowManagerAtoms()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return nullptr;

        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
        return display;
    }

    // Stored (never read): the leak checker finds the connection through it.
    [[gnu::used]] Display* const atomsConnection = defineWindowManagerAtoms();
}
