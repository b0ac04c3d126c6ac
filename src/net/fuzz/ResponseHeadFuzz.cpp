// Feeds arbitrary bytes as an answer's header lines (split after each line feed, as the
// transport hands them over) and the rest as its body, through the decoding every answer
// takes, JSON included. A crash, an out-of-bounds read, a leak or text that is not well-formed is a fault.

#include "FuzzChecks.h"

#include "net/http/ResponseHead.h"
#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The head ends at the first blank line; what follows is the body.
    size_t headSize = size;
    for (size_t i = 0; i + 1 < size; ++i)
    {
        if (data[i] == '\n' && (data[i + 1] == '\n' || (data[i + 1] == '\r' && i + 2 < size && data[i + 2] == '\n')))
        {
            headSize = i + 1;
            break;
        }
    }

    zb::net::ResponseHead head;
    for (size_t at = 0; at < headSize;)
    {
        const auto* end = static_cast<const uint8_t*> (memchr (data + at, '\n', headSize - at));
        const size_t length = end != nullptr ? (size_t) (end - (data + at)) + 1 : headSize - at;

        // Each line in a block of its own size, so a read past it is caught.
        auto line = std::make_unique<uint8_t[]> (length);
        memcpy (line.get(), data + at, length);
        head.take (line.get(), length);
        at += length;
    }

    const auto& keys = head.headers.getAllKeys();
    const auto& values = head.headers.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
    {
        zb::net::fuzz::checkDecoded (keys[i], zb::net::fuzz::decodedLimit (headSize));
        zb::net::fuzz::checkDecoded (values[i], zb::net::fuzz::decodedLimit (headSize * 2));
    }

    // The body as its readers take it: text, then JSON.
    const auto body = zb::net::decodeForeignText (data + headSize, size - headSize);
    zb::net::fuzz::checkDecoded (body, zb::net::fuzz::decodedLimit (size - headSize));
    (void) zb::net::parseForeignJson (body);
    return 0;
}
