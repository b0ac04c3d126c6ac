/*
 * Copies a processor's state to and from the host's byte streams, looping because one call may
 * move only part of the data. Saving takes the whole state first; loading collects the whole
 * stream before the processor sees a byte.
 */
#include "clap/ClapState.h"

namespace zb::clap
{
bool saveState (juce::AudioProcessor& processor, const clap_ostream_t* stream)
{
    if (stream == nullptr || stream->write == nullptr)
        return false;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    uint64_t written = 0;
    while (written < block.getSize())
    {
        const int64_t n = stream->write (stream, bytes + written, block.getSize() - written);
        // A stream that takes nothing would make this loop forever.
        if (n <= 0)
            return false;
        written += (uint64_t) n;
    }
    return true;
}

bool loadState (juce::AudioProcessor& processor, const clap_istream_t* stream)
{
    if (stream == nullptr || stream->read == nullptr)
        return false;
    // Grows geometrically: hosts hand over states in pieces as small as one byte.
    juce::MemoryOutputStream bytes;
    char chunk[4096];
    for (;;)
    {
        const int64_t n = stream->read (stream, chunk, sizeof (chunk));
        // A count beyond the chunk would make the write below read past its end.
        if (n < 0 || (uint64_t) n > sizeof (chunk))
            return false;
        if (n == 0)
            break;
        // Checked before storing, so the buffer cannot exceed the limit, which also keeps the size
        // within int for the cast below.
        if (bytes.getDataSize() + (uint64_t) n > maxStateBytes)
            return false;
        bytes.write (chunk, (size_t) n);
    }
    if (bytes.getDataSize() > 0)
        processor.setStateInformation (bytes.getData(), (int) bytes.getDataSize());
    return true;
}
} // namespace zb::clap
