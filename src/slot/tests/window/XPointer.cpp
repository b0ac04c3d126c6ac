// Xlib's macros clash with JUCE's names: this file includes no JUCE header.
#include "XPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace slottest
{
namespace
{
    // A display connection lives only for one call. The result is false when no display opens,
    // when the extension query fails or when the fake call fails.
    template <typename Fake>
    bool withDisplay (Fake fake)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        int event = 0, error = 0, major = 0, minor = 0;
        const bool ok = XTestQueryExtension (display, &event, &error, &major, &minor) && fake (display);
        // Waits until the server has handled the faked event, so it has taken effect before the
        // connection closes.
        XSync (display, False);
        XCloseDisplay (display);
        return ok;
    }
} // namespace

bool movePointer (int x, int y)
{
    return withDisplay ([x, y] (Display* d)
                        { return XTestFakeMotionEvent (d, -1, x, y, CurrentTime) != 0; });
}

bool pressButton (bool down)
{
    return withDisplay ([down] (Display* d)
                        { return XTestFakeButtonEvent (d, 1, down ? True : False, CurrentTime) != 0; });
}
} // namespace slottest
