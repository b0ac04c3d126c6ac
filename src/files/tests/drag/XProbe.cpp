// Xlib's macros clash with JUCE's names: this file includes no JUCE header.
#include "XProbe.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zb::test
{
bool startVirtualDisplay()
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    const auto fd = std::to_string (fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::close (fds[0]);
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", (char*) nullptr);
        ::_exit (127);
    }
    ::close (fds[1]);

    std::string number;
    char c;
    while (::read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close (fds[0]);
    if (number.empty())
        return false;

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
    return true;
}

WindowFacts probeWindow (unsigned long window)
{
    WindowFacts facts;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return facts;

    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, (::Window) window, &attributes))
    {
        facts.exists = true;
        facts.viewable = attributes.map_state == IsViewable;
        facts.overrideRedirect = attributes.override_redirect;
        facts.x = attributes.x;
        facts.y = attributes.y;
        facts.width = attributes.width;
        facts.height = attributes.height;
        facts.depth = attributes.depth;

        int count = 0, ordering = 0;
        if (auto* rects = XShapeGetRectangles (display, (::Window) window, ShapeInput, &count, &ordering))
            XFree (rects);
        facts.inputRectangles = count;
    }
    XCloseDisplay (display);
    return facts;
}

void warpPointer (int x, int y)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XWarpPointer (display, 0, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace zb::test
