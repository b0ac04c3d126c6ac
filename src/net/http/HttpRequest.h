#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace zb::net
{
class RequestRegistry;

/** One request as the service layer executes it. A plain value: copies share nothing but the
    two pointers at the end, which the caller keeps alive until the call returns. */
struct HttpRequest
{
    /** Upper-case HTTP method; compared exactly. */
    juce::String method { "GET" };

    /** Target URL; its parameters always stay in the query string. */
    juce::URL url;

    /** Body text, sent as UTF-8; ignored when uploadFile is set. */
    juce::String body;

    /** Value of the Content-Type header sent with body. */
    juce::String contentType;

    /** Extra header lines ("Name: value", no line end), sent in this order. */
    juce::StringArray headers;

    /** Connection time-out, and the longest silence tolerated while waiting for bytes. */
    int timeoutMs = 30000;

    /** When set, the request is a multipart upload of this file. */
    juce::File uploadFile;

    /** MIME type of the file part; empty means "application/octet-stream". */
    juce::String uploadMimeType;

    /** Multipart text fields sent ahead of the file, in key order. */
    juce::StringPairArray formFields { true };

    /** Tag texts sent with an upload, one field "tags" each. */
    juce::StringArray tags;

    /** Caller-owned; when it reads true the attempt stops as "cancelled". May be null. */
    const std::atomic<bool>* cancelFlag = nullptr;

    /** When set, the open connection is registered there for its lifetime. May be null. */
    RequestRegistry* registry = nullptr;
};

/** "ZembrolinePlugin/<version> (<operating system>)", the User-Agent of every request. */
juce::String userAgent();

/** The header block of a request: its own lines, then User-Agent, then Content-Type when a
    plain body with a content type is sent; joined by "\r\n" without a final line end. */
juce::String buildHeaders (const HttpRequest& request);

/** The URL that is opened: the request's URL with the file part "file" or the body attached
    as POST data. The URL's own parameters stay in the query string; an upload's fields and
    tags go into the multipart body that performOnce writes. */
juce::URL buildUrl (const HttpRequest& request);

/** An application/x-www-form-urlencoded text of the pairs in key order; empty for no pairs. */
juce::String formEncode (const juce::StringPairArray& pairs);

} // namespace zb::net
