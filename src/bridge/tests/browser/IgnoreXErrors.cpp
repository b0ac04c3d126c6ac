/*
 * Installs an X error handler that ignores errors, because Xlib's default one ends the process.
 */
#include <X11/Xlib.h>

namespace zb::test
{
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}
} // namespace zb::test
