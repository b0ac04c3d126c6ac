#pragma once

#include "net/http/Response.h"

namespace zb
{
/** The page's API result {status, ok, body or bodyRef, error}: a body over 49152 UTF-8 bytes
    goes into the body store and only its id travels. Any thread. */
juce::var apiResultToVar (const net::Response& response);

/** The parsed JSON when the text, past leading white space, starts with "{" or "[" and
    parses; the text itself otherwise. Any thread. */
juce::var parseBody (const juce::String& text);

/** Largest body that travels inline. */
constexpr int maxInlineBodyBytes = 49152;
} // namespace zb
