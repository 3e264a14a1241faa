// The standalone application as a user runs it: it starts, shows the plug-in's
// window, and quits cleanly when its window is closed or when the session ends
// (SIGTERM), keeping its settings either way; its input starts open unless a
// feedback loop is likely; on JACK it comes back after the server restarts.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <string>
#include <sys/types.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../support/JackServer.h"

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

    /** X errors are the test's to see, not the end of it: a window found a
        moment ago may be gone (the framework replaces windows while it starts). */
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    /** The process that owns a window, from the _NET_WM_PID it sets; 0 if none. */
    pid_t ownerOf (Display* display, Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        const auto previousHandler = XSetErrorHandler (ignoreXError);

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                                &type, &format, &count, &after, &data) == Success && data != nullptr)
        {
            if (format == 32 && count == 1)
                pid = (pid_t) *reinterpret_cast<unsigned long*> (data);

            XFree (data);
        }

        XSync (display, False);
        XSetErrorHandler (previousHandler);
        return pid;
    }

    /** Starts the application and waits for its window to be on screen at the
        editor's size. */
    Window startAndWaitForWindow (Display* display, juce::ChildProcess& app)
    {
        if (! app.start (PELK_STANDALONE, 0))
            return 0;

        const auto previousHandler = XSetErrorHandler (ignoreXError);
        Window shown = 0;

        for (int i = 0; i < 400 && shown == 0 && app.isRunning(); ++i)
        {
            juce::Thread::sleep (50);
            const auto window = findWindow (display, "PELK");
            XWindowAttributes attributes {};

            if (window != 0 && XGetWindowAttributes (display, window, &attributes) != 0
                && attributes.map_state == IsViewable && attributes.width >= 900 && attributes.height >= 520)
                shown = window;
        }

        XSync (display, False);
        XSetErrorHandler (previousHandler);
        return shown;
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

namespace
{
    /** Starts the application, expects its window, closes it as a user does and
        expects a clean exit. */
    void startShowAndClose (Display* display)
    {
        juce::ChildProcess app;
        const auto window = startAndWaitForWindow (display, app);
        EXPECT_NE (window, 0u) << "no window titled PELK with the editor at its size appeared";

        if (window != 0)
        {
            askToClose (display, window);
            EXPECT_TRUE (app.waitForProcessToFinish (10000));
            EXPECT_EQ (app.getExitCode(), 0u);
        }

        if (app.isRunning())
            app.kill();
    }
}

TEST (Standalone, StartsShowsTheEditorAndQuitsWhenItsWindowIsClosed)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";

    startShowAndClose (display);

    XCloseDisplay (display);
}

TEST (Standalone, ATerminateRequestQuitsAsTheCloseBoxDoesAndKeepsTheSettings)
{
    // Where the framework's standalone wrapper keeps the audio set-up and the
    // plug-in's state, written when the application quits.
    const auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/PELK.settings");
    settings.deleteFile();

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";

    juce::ChildProcess app;
    const auto window = startAndWaitForWindow (display, app);
    ASSERT_NE (window, 0u);
    const auto pid = ownerOf (display, window);
    ASSERT_GT (pid, 0);

    ASSERT_EQ (kill (pid, SIGTERM), 0);
    EXPECT_TRUE (app.waitForProcessToFinish (10000));
    EXPECT_EQ (app.getExitCode(), 0u) << "ended by the signal instead of quitting";
    // The plug-in's state is written only on a quit (the audio set-up may
    // also be written on a timer while the application runs).
    EXPECT_TRUE (settings.loadFileAsString().contains ("filterState")) << "the quit did not save the plug-in's state";

    if (app.isRunning())
        app.kill();

    XCloseDisplay (display);
}

TEST (Standalone, StartsWhateverIsInTheFrameworksSettingsFile)
{
    // Files the framework's own parser hangs on, crashes on or cannot read: the
    // application sets them aside and starts from its defaults.
    const auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/PELK.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());

    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // Values the framework reads by writing an element as one line of text,
    // which reads through a null line end on these shapes: a crash at every
    // start. The last one starts once and is stored as an element on quit, so
    // the crash came at the second start.
    const struct
    {
        const char* what;
        std::string bytes;
        int starts = 1;
    } hostile[] = {
        { "a processing instruction in a value", "<PROPERTIES><VALUE name=\"audioSetup\" val=\"x&lt;?p?&gt;y\"/></PROPERTIES>" },
        { "deep nesting", "<PROPERTIES>" + deep },
        { "binary", std::string ("\x00\xff\x01<", 4) },
        { "an element after text holding an element", "<PROPERTIES><VALUE name=\"x\"><a>text<b><c/></b></a></VALUE></PROPERTIES>" },
        { "the same in the audio set-up",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\">text<b><c/></b></DEVICESETUP></VALUE></PROPERTIES>" },
        { "long attributes after text",
          "<PROPERTIES><VALUE name=\"x\"><a>text<b first-attribute-with-a-long-name=\"and a value long enough to wrap\" second=\"1\"/></a></VALUE></PROPERTIES>" },
        { "the same shape inside a value",
          "<PROPERTIES><VALUE name=\"x\" val=\"&lt;a&gt;text&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/></PROPERTIES>", 2 },
    };

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";

    for (const auto& h : hostile)
    {
        SCOPED_TRACE (h.what);
        ASSERT_TRUE (settings.replaceWithData (h.bytes.data(), h.bytes.size()));

        for (int i = 0; i < h.starts; ++i)
            startShowAndClose (display);
    }

    juce::Array<juce::File> aside;
    settings.getParentDirectory().findChildFiles (aside, juce::File::findFiles, false, "PELK.settings.unreadable*");
    EXPECT_EQ (aside.size(), 7);

    for (auto& f : aside)
        f.deleteFile();

    XCloseDisplay (display);
}

namespace
{
    juce::File frameworkSettings()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/PELK.settings");
    }

    /** The framework's settings file holding these values (none: no file). */
    void writeSettings (const juce::String& values)
    {
        const auto settings = frameworkSettings();
        settings.deleteFile();

        if (values.isNotEmpty())
        {
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES>" + values + "</PROPERTIES>"));
        }
    }

    const char* const jackSetup =
        "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\""
        " audioInputDeviceName=\"system\"/></VALUE>";

    /** The "Mute audio input" choice the application saved as it quit. */
    juce::String savedMuteChoice()
    {
        juce::XmlDocument document (frameworkSettings());

        if (auto xml = document.getDocumentElement())
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "shouldMuteInput")
                    return value->getStringAttribute ("val");

        return "none";
    }

    /** Starts the application on this set-up, closes it and returns the mute
        choice it saved. */
    juce::String muteChoiceAfterAStart (Display* display, const juce::String& values)
    {
        writeSettings (values);
        startShowAndClose (display);
        return savedMuteChoice();
    }

    /** JACK's port list, through jack_lsp (on the server the test names). */
    juce::StringArray jackPorts()
    {
        juce::ChildProcess lsp;

        if (! lsp.start ("jack_lsp", juce::ChildProcess::wantStdOut))
            return {};

        juce::StringArray ports;
        ports.addLines (lsp.readAllProcessOutput());
        ports.trim();
        ports.removeEmptyStrings();
        return ports;
    }

    /** Waits, up to a deadline, for the port to be listed or to be gone. */
    bool waitForPort (const juce::String& port, bool listed, int deadlineMilliseconds = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMilliseconds;

        for (;;)
        {
            if (jackPorts().contains (port) == listed)
                return true;

            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (100);
        }
    }

    /** Waits, up to a deadline, for a top-level window with this title. */
    bool waitForTitle (Display* display, const char* title)
    {
        const auto previousHandler = XSetErrorHandler (ignoreXError);
        bool found = false;

        for (int i = 0; i < 300 && ! found; ++i)
        {
            found = findWindow (display, title) != 0;

            if (! found)
                juce::Thread::sleep (100);
        }

        XSetErrorHandler (previousHandler);
        return found;
    }

    /** A JACK server of the test's own on the dummy driver, with
        JACK_DEFAULT_SERVER naming it for the test and the application. */
    class StandaloneOnJack : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! juce::File (jackd).existsAsFile())
                GTEST_SKIP() << "jackd is not installed";

            setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
            setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            startServer();

            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";
        }

        void TearDown() override
        {
            if (display != nullptr)
                XCloseDisplay (display);

            server.reset();
            unsetenv ("JACK_DEFAULT_SERVER");
        }

        void startServer()
        {
            server = std::make_unique<JackServer> (jackd, serverName.toStdString());
            ASSERT_NE (server->pid, 0);
            ASSERT_TRUE (waitForPort ("system:playback_1", true)) << "the JACK server did not come up";
        }

        const std::string jackd = "/usr/bin/jackd";
        const juce::String serverName = "pelk-standalone-" + juce::String (juce::Time::currentTimeMillis());
        std::unique_ptr<JackServer> server;
        Display* display = nullptr;
    };
}

TEST (Standalone, TheInputStartsOpenOnAFirstStartAndKeepsASavedChoice)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display (run under xvfb-run)";

    // This machine's default devices (none, or ALSA's routes to the sound
    // server) are no one device both ways.
    const struct
    {
        const char* what;
        const char* values;
        const char* saved;
    } starts[] = {
        { "a first start", "", "0" },
        { "a saved choice to mute", "<VALUE name=\"shouldMuteInput\" val=\"1\"/>", "1" },
        { "a saved choice not to", "<VALUE name=\"shouldMuteInput\" val=\"0\"/>", "0" },
    };

    for (const auto& start : starts)
    {
        SCOPED_TRACE (start.what);
        EXPECT_EQ (muteChoiceAfterAStart (display, start.values), start.saved);
    }

    XCloseDisplay (display);
}

TEST_F (StandaloneOnJack, TheInputStartsMutedOnAFirstStartFromAndToOneDevice)
{
    // JACK's "system" both ways: the one card's capture and playback, as a
    // laptop's microphone and speakers are.
    EXPECT_EQ (muteChoiceAfterAStart (display, jackSetup), "1");
}

TEST_F (StandaloneOnJack, ComesBackWhenTheServerStopsAndStartsAgain)
{
    writeSettings (juce::String (jackSetup) + "<VALUE name=\"shouldMuteInput\" val=\"0\"/>");

    juce::ChildProcess app;
    const auto window = startAndWaitForWindow (display, app);
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (waitForPort ("PELK:out_1", true)) << "the application did not join the server";

    // Meanwhile the window's title says why there is no sound.
    server->stop();
    EXPECT_TRUE (waitForTitle (display, "PELK - the audio device stopped, waiting for it to return"));
    startServer();
    EXPECT_TRUE (waitForPort ("PELK:out_1", true)) << "the application did not join the restarted server";
    EXPECT_TRUE (waitForTitle (display, "PELK")) << "the title still says the device is away";

    // Back on the new server, connected to its card as at the start.
    const auto connections = [&]
    {
        juce::ChildProcess lsp;
        return lsp.start ("jack_lsp -c PELK:out_1", juce::ChildProcess::wantStdOut) ? lsp.readAllProcessOutput() : juce::String();
    };
    EXPECT_TRUE (connections().contains ("system:playback_1")) << connections();

    askToClose (display, window);
    EXPECT_TRUE (app.waitForProcessToFinish (10000));
    EXPECT_EQ (app.getExitCode(), 0u);

    if (app.isRunning())
        app.kill();
}
