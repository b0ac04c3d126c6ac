#pragma once

namespace slottest
{
/** Real pointer input on the test's X display through the XTest extension, as a user's mouse
    gives it: the web view's helper window gets it like any other input. False when the
    display or the extension is missing. */
bool movePointer (int x, int y);
bool pressButton (bool down);
} // namespace slottest
