#pragma once

#include "net/http/RetryExecutor.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace zb::net
{
class AuthManager;

/** One call of the cloud API as the page asks for it. */
struct ApiCall
{
    /** Any letter case; sent upper-cased. */
    juce::String method { "GET" };

    /** An API path such as "/api/account", or a complete "https://" URL. */
    juce::String path;

    /** An object whose properties become URL parameters; anything else means none. */
    juce::var query;

    /** A string is sent as it is, any other value as compact JSON; void means no body. */
    juce::var body;

    /** Connection time-out of each attempt. */
    int timeoutMs = 60000;
};

/** The answer when no access token can be had; nothing is sent. */
inline constexpr const char* unauthenticatedBody = R"({"error":"unauthenticated","friendlyMessage":"Sign in to Zembroline to continue."})";

/** The URL of an API path under the configured API base (a "https://" path is taken as it is),
    with the query object's properties as parameters. */
juce::URL apiUrl (const juce::String& path, const juce::var& query);
juce::URL apiUrl (const AuthManager& auth, const juce::String& path, const juce::var& query);

/** True when the URL lies on the configured API origin (scheme, host and port); only such URLs
    are sent the access token. */
bool isApiOrigin (const AuthManager& auth, const juce::URL& url);

/** Runs an authenticated JSON call with retries; a 401 refreshes the token once and repeats.
    Blocks on the network: worker threads only. */
Response callApi (const ApiCall& call, RetryCallback onRetry, std::atomic<bool>* cancelFlag);
Response callApi (AuthManager& auth, const ApiCall& call, RetryCallback onRetry, std::atomic<bool>* cancelFlag);

/** Uploads a file to the user's cloud library as multipart form data (the fields in key order,
    one "tags" field per tag, then the file part "file"). Blocks: worker threads only. */
Response uploadToLibrary (const juce::File& file,
                          const juce::String& mimeType,
                          const juce::StringPairArray& fields,
                          const juce::StringArray& tags);
Response uploadToLibrary (AuthManager& auth,
                          const juce::File& file,
                          const juce::String& mimeType,
                          const juce::StringPairArray& fields,
                          const juce::StringArray& tags);

/** The MIME type of a file by its extension ("application/octet-stream" when unknown). */
juce::String mimeTypeFor (const juce::String& path);

} // namespace zb::net
