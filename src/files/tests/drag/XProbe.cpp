// Xlib's macros clash with JUCE's names: this file includes no JUCE header.
#include "XProbe.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace zb::test
{
// Each probe opens its own connection, so the facts come from the server and not from what the
// toolkit remembers. Without a display the defaults are returned, with exists false.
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
        // Stored outside the if because an empty input shape can come back as a null list with a
        // count of zero, and that is a valid answer.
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
        // Waits until the server has carried out the warp, since callers read the new position
        // through another connection.
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace zb::test
