// Feeds arbitrary bytes to the event-stream parser, whole and in the pieces the first byte
// chooses: the events must be the same either way, and every name and data text well-formed.
// A crash, an out-of-bounds read, a leak or a difference is a fault.

#include "FuzzChecks.h"

#include "net/streams/SseParser.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using Events = std::vector<std::pair<juce::String, juce::String>>;

Events parse (const uint8_t* data, size_t size, size_t piece, bool& overflowed)
{
    Events events;
    zb::net::SseParser parser ([&] (const juce::String& event, const juce::String& text)
                               {
        zb::net::fuzz::checkDecoded (event, std::max (zb::net::fuzz::decodedLimit (size), sizeof ("keepalive")));
        zb::net::fuzz::checkDecoded (text, zb::net::fuzz::decodedLimit (size));
        events.emplace_back (event, text); });

    for (size_t at = 0; at < size; at += piece)
        parser.feed (data + at, std::min (piece, size - at));

    overflowed = parser.overflowed();
    return events;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const size_t piece = 1 + data[0] % 17;
    ++data;
    --size;

    bool wholeOverflowed = false, piecesOverflowed = false;
    const auto whole = parse (data, size, size == 0 ? 1 : size, wholeOverflowed);
    const auto pieces = parse (data, size, piece, piecesOverflowed);
    if (whole != pieces || wholeOverflowed != piecesOverflowed)
        abort();

    return 0;
}
