#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace zb::net
{
/** The whole content of a regular file of at most maxBytes, or nothing. Anything else that can
    sit under a file's name is refused without being read: a FIFO (which would block the open
    or the read for ever), a device or a link to one (which never ends), a folder, and a file
    over the limit (which would stall the caller). A file that grows past the limit while it
    is read is refused too. Never blocks on the file's kind; any thread. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, std::size_t maxBytes);
} // namespace zb::net
