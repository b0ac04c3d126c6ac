/*
 * Repeats performOnce while the failure looks temporary, pausing between attempts. isRetryable
 * decides by method and status whether to go on, and retryAfterSeconds or a doubling delay sets
 * the pause. The pause is slept in short slices so that a cancellation is noticed quickly.
 */
#include "net/http/RetryExecutor.h"

#include "net/http/RequestRegistry.h"

namespace zb::net
{
namespace
{
    constexpr int retriesPerBudget = 3;
    constexpr int sliceMs = 100;
    constexpr int defaultRetryAfterSeconds = 8;

    bool waitStopped (const HttpRequest& request, const CancelCheck& shouldCancel)
    {
        return (shouldCancel && shouldCancel())
               || (request.cancelFlag != nullptr && request.cancelFlag->load())
               || (request.registry != nullptr && request.registry->cancelled.load());
    }
} // namespace

// Status 0 is repeated only for GET and HEAD: after a POST without an answer, nobody knows whether
// the server acted on it. 501 is left out because a method the server doesn't implement won't
// succeed on a repeat.
bool isRetryable (const juce::String& method, int status)
{
    if (method == "GET" || method == "HEAD")
        return status == 0 || status == 429 || (status >= 500 && status != 501);

    // Anything else may have had an effect on the server: repeat only what it refused outright.
    return status == 429 || status == 503;
}

int retryAfterSeconds (const Response& response)
{
    auto text = response.headers.getValue ("Retry-After", {}).trim();

    // Judged on the digits themselves: read as an int, a long run of them wraps around and
    // could land inside 1..60.
    auto digits = text.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
    // "0005" is cut to "5" and gives 5, while "120" keeps three digits and gives the default of 8.
    if (digits.length() > 2)
        return defaultRetryAfterSeconds;

    // Text without leading digits, such as an HTTP date, reads as 0 and so takes the default too.
    auto seconds = digits.getIntValue();
    if (seconds < 1 || seconds > 60)
        return defaultRetryAfterSeconds;

    return seconds;
}

Response performWithRetry (const HttpRequest& request, RetryCallback onRetry, CancelCheck shouldCancel)
{
    return performWithRetry (request, std::move (onRetry), std::move (shouldCancel), [] (int ms)
                             { juce::Thread::sleep (ms); });
}

Response performWithRetry (const HttpRequest& request,
                           RetryCallback onRetry,
                           CancelCheck shouldCancel,
                           const RetrySleeper& sleeper)
{
    // The two budgets are separate, so a mix of 429 and other failures can reach seven attempts:
    // the first plus three repeats from each.
    int tooManyRequestsRetries = 0;
    int otherRetries = 0;

    for (;;)
    {
        auto response = performOnce (request);

        // An answer too large to take is as large the next time.
        if (response.error == errors::cancelled || response.error == errors::tooLarge
            || ! isRetryable (request.method, response.status))
            return response;

        int waitSeconds = 0;

        if (response.status == 429)
        {
            if (++tooManyRequestsRetries > retriesPerBudget)
                return response;
            waitSeconds = retryAfterSeconds (response);
        }
        else
        {
            if (otherRetries >= retriesPerBudget)
                return response;
            // Gives pauses of 1, 2 and 4 seconds.
            waitSeconds = 1 << otherRetries;
            ++otherRetries;
        }

        if (onRetry)
            onRetry (waitSeconds, response.status);

        // A pause of 2 seconds is 20 slices of 100 ms. When stopped, the last response is returned
        // as it stands, not as errors::cancelled.
        for (int slice = 0; slice < waitSeconds * (1000 / sliceMs); ++slice)
        {
            if (waitStopped (request, shouldCancel))
                return response;
            sleeper (sliceMs);
        }
    }
}

} // namespace zb::net
