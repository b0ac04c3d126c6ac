// Xlib's macros clash with JUCE's names, so this file includes no JUCE header.
#include "files/drag/DragGhost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace zb
{
// Holds the X resources of the card. A null native means no ghost, and the other methods test for
// that; the constructor sets it last, once all of these exist.
struct DragGhost::Native
{
    Display* display = nullptr;
    ::Window window = 0;
    Pixmap pixmap = 0;
    Colormap colormap = 0;
    int hotX = 0, hotY = 0;
};

DragGhost::DragGhost (const DragImage& image)
{
    // The buffer must hold 4 bytes for each pixel, as the upload to the server reads that many.
    // The casts come before the products, so large sizes don't overflow int.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < (size_t) image.width * (size_t) image.height * 4)
        return;

    // A connection of our own: the card's requests never interleave with the toolkit's.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const int screen = DefaultScreen (display);
    const auto root = RootWindow (display, screen);

    // A 32-bit visual gives the window an alpha channel, which a compositor needs to blend the
    // card's rounded corners.
    XVisualInfo visual;
    if (! XMatchVisualInfo (display, screen, 32, TrueColor, &visual))
    {
        XCloseDisplay (display);
        return;
    }

    auto n = std::make_unique<Native>();
    n->display = display;
    n->hotX = image.hotX;
    n->hotY = image.hotY;
    n->colormap = XCreateColormap (display, root, visual.visual, AllocNone);

    ::Window unusedRoot, unusedChild;
    int pointerX = 0, pointerY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // The window opens under the pointer at once: with the pointer at 500, 300 and a hot spot of
    // 16, 23 its corner lands at 484, 277.
    XQueryPointer (display, root, &unusedRoot, &unusedChild, &pointerX, &pointerY, &winX, &winY, &mask);

    // The image becomes the window's background, so the server repaints it by itself.
    n->pixmap = XCreatePixmap (display, root, (unsigned) image.width, (unsigned) image.height, 32);
    auto* gc = XCreateGC (display, n->pixmap, 0, nullptr);
    // XDestroyImage releases this block with free, so it has to come from malloc and can't be the
    // vector's own memory.
    auto* bytes = static_cast<char*> (std::malloc (image.pixels.size()));
    std::memcpy (bytes, image.pixels.data(), image.pixels.size());
    auto* ximage = XCreateImage (display, visual.visual, 32, ZPixmap, 0, bytes, (unsigned) image.width, (unsigned) image.height, 32, image.width * 4);
    XPutImage (display, n->pixmap, gc, ximage, 0, 0, 0, 0, (unsigned) image.width, (unsigned) image.height);
    XDestroyImage (ximage); // frees bytes
    XFreeGC (display, gc);

    XSetWindowAttributes attributes {};
    attributes.override_redirect = True; // no frame, no focus, above managed windows
    // A window whose visual differs from its parent's needs its own colormap and border pixel, or
    // the server answers BadMatch.
    attributes.colormap = n->colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = n->pixmap;
    n->window = XCreateWindow (display, root, pointerX - image.hotX, pointerY - image.hotY, (unsigned) image.width, (unsigned) image.height, 0, 32, InputOutput, visual.visual, CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixmap, &attributes);

    // An empty input shape: pointer events and drops go to whatever lies beneath.
    XShapeCombineRectangles (display, n->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    const Atom type = XInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dnd = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DND", False);
    // Format 32 means an array of long in Xlib, even where long has 64 bits, so the address of an
    // Atom fits.
    XChangeProperty (display, n->window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&dnd), 1);

    XMapRaised (display, n->window);
    // This connection has no event loop that would send buffered requests, so they are flushed
    // here and after each move.
    XFlush (display);
    native = std::move (n);
}

DragGhost::~DragGhost()
{
    if (native == nullptr)
        return;
    XDestroyWindow (native->display, native->window);
    XFreePixmap (native->display, native->pixmap);
    XFreeColormap (native->display, native->colormap);
    XCloseDisplay (native->display);
}

void DragGhost::moveToCursor()
{
    if (native == nullptr)
        return;

    ::Window unusedRoot, unusedChild;
    int x = 0, y = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // False means the pointer is on another screen; the card then stays where it was.
    if (! XQueryPointer (native->display, DefaultRootWindow (native->display), &unusedRoot, &unusedChild, &x, &y, &winX, &winY, &mask))
        return;

    XMoveWindow (native->display, native->window, x - native->hotX, y - native->hotY);
    XRaiseWindow (native->display, native->window);
    XFlush (native->display);
}

bool DragGhost::isShown() const
{
    return native != nullptr;
}

unsigned long DragGhost::windowId() const
{
    return native != nullptr ? (unsigned long) native->window : 0ul;
}
} // namespace zb
