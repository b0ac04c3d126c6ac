/*
 * Converts a finished HTTP response into the object the page receives. The body's size decides
 * whether it is parsed and sent inline or put into the body store as raw text.
 */
#include "bridge/api/ApiResult.h"

#include "bridge/api/BodyStore.h"
#include "bridge/core/Results.h"

#include "net/text/ForeignJson.h"

namespace zb
{
juce::var parseBody (const juce::String& text)
{
    const auto start = text.trimStart();
    // Bare scalars such as 42 or "x" are valid JSON too, but stay text.
    if (start.startsWithChar ('{') || start.startsWithChar ('['))
    {
        juce::var parsed;
        // Text that merely begins like JSON, such as "[draft] hello", fails here and is returned
        // unchanged.
        if (net::parseForeignJson (text, parsed).wasOk() && ! parsed.isVoid())
            return parsed;
    }
    return text;
}

juce::var apiResultToVar (const net::Response& response)
{
    const bool ok = response.status >= 200 && response.status <= 299;

    // Counts bytes, not characters; exactly 49152 still travels inline.
    if (response.body.getNumBytesAsUTF8() <= (size_t) maxInlineBodyBytes)
        return makeObject ({ { "status", response.status },
                             { "ok", ok },
                             { "body", parseBody (response.body) },
                             { "error", response.error } });

    return makeObject ({ { "status", response.status },
                         { "ok", ok },
                         { "bodyRef", BodyStore::put (response.body) },
                         { "error", response.error } });
}
} // namespace zb
