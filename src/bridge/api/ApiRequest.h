#pragma once

#include "net/api/ApiClient.h"

namespace zb
{
/** The page's API request, read from the first argument of `api_request` with its defaults. */
struct ApiRequest
{
    net::ApiCall call;
    juce::String requestId;
};

/** Reads {method, path, query, body, timeoutMs, requestId}; anything but an object takes every
    default. The time-out is clamped to 1 s .. 10 min, so no value from the page can mean
    "wait for ever". A GET with a body becomes the POST it is sent as. Any thread. */
ApiRequest readApiRequest (const juce::var& argument);

/** True for a path the page may reach: it begins "/api/" (case-sensitive), holds no blank or
    control character, and none of its segments (before any "?" or "#") is a "." or ".."
    segment, holds a backslash or ";", or decodes (once or several times, as some servers do)
    to one of those or to a slash. */
bool isApiPath (const juce::String& path);

/** The api.log line of a finished call, without the time prefix. Any thread. */
juce::String apiLogLine (const juce::String& method, const juce::String& path, const net::Response& response);

constexpr int minTimeoutMs = 1000;
constexpr int defaultTimeoutMs = 60000;
constexpr int maxTimeoutMs = 600000;
} // namespace zb
