#pragma once

#include "net/http/PerformOnce.h"

#include <functional>

namespace zb::net
{
/** Told (wait in seconds, status just received) before each wait; runs on the caller's thread. */
using RetryCallback = std::function<void (int seconds, int status)>;

/** Answers true to stop a wait early; polled every 100 ms on the caller's thread. */
using CancelCheck = std::function<bool()>;

/** Sleeps one slice of a retry wait (always 100 ms in the product). Tests substitute their own
    so that waits of up to 60 s can be checked without waiting. */
using RetrySleeper = std::function<void (int milliseconds)>;

/** True when an answer with this status to this method is temporary and worth repeating:
    GET and HEAD on no response, 429 and 5xx other than 501; every other method on 429 and 503. */
bool isRetryable (const juce::String& method, int status);

/** The wait in seconds that a 429 answer asks for: its Retry-After when that reads 1 to 60,
    else 8. */
int retryAfterSeconds (const Response& response);

/** Runs the request with performOnce and repeats it after a wait while the answer is temporary,
    keeping two budgets of 3 retries: one for 429 and one for other temporary failures. An
    answer too large to read (errors::tooLarge) is never repeated. Returns the last response. A wait stopped by shouldCancel, the request's cancel flag or its
    registry returns the response in hand.

    Blocks for the attempts and the waits: worker threads only. */
Response performWithRetry (const HttpRequest& request, RetryCallback onRetry, CancelCheck shouldCancel);

/** As above, with the slice sleeper replaced (tests only). */
Response performWithRetry (const HttpRequest& request,
                           RetryCallback onRetry,
                           CancelCheck shouldCancel,
                           const RetrySleeper& sleeper);

} // namespace zb::net
