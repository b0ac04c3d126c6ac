#pragma once

namespace zb::clap
{
/** Main thread. Sends JUCE's queued X11 requests (map, unmap, resize) to the server now.
    JUCE leaves them in its connection's buffer until its next read or repaint, and a hidden
    editor does neither, so a hide would otherwise wait for some unrelated event. */
void flushX11Requests();
} // namespace zb::clap
