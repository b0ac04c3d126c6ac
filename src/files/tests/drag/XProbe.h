#pragma once

#include <string>

namespace zb::test
{
/** What the X server says of a window. */
struct WindowFacts
{
    bool exists = false;
    bool viewable = false;
    bool overrideRedirect = false;
    int x = 0, y = 0, width = 0, height = 0, depth = 0;
    int inputRectangles = -1;
};

WindowFacts probeWindow (unsigned long window);

/** Moves the pointer on the root window. */
void warpPointer (int x, int y);
} // namespace zb::test
