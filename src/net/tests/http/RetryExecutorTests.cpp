#include "net/http/RequestRegistry.h"
#include "net/http/RetryExecutor.h"

#include "Standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zb::net;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
Standin& standin() { return Standin::sharedRunning(); }

/** Counts the 100 ms slices instead of sleeping them. */
struct FakeSleeper
{
    // Ten slices make one second of waiting.
    int slices = 0;
    // Runs after the count has gone up, so it sees 1 during the first slice.
    std::function<void()> atEachSlice;

    // The returned function keeps a pointer to this object, which must therefore stay in place
    // until performWithRetry has returned.
    RetrySleeper sleeper()
    {
        return [this] (int ms)
        {
            EXPECT_EQ (ms, 100);
            ++slices;
            if (atEachSlice)
                atEachSlice();
        };
    }
};

struct Retry
{
    // The wait announced and the status that caused it, with 0 standing for no connection.
    int seconds, status;
    bool operator== (const Retry& other) const { return seconds == other.seconds && status == other.status; }
};

// Lets GoogleTest print a mismatch legibly, for example as "(2 s, 503)".
std::ostream& operator<< (std::ostream& out, const Retry& r) { return out << "(" << r.seconds << " s, " << r.status << ")"; }

// The code is repeated in the body, so a test can tell which attempt's answer was returned.
Answer status (int code) { return Answer (code).body ("answer " + juce::String (code)); }
// With nullptr the Retry-After header is left out altogether, which is a different case from an
// empty value.
Answer tooMany (const char* retryAfter = nullptr)
{
    Answer a (429);
    a.body ("answer 429");
    if (retryAfter != nullptr)
        a.header ("Retry-After", retryAfter);
    return a;
}
Answer noAnswer() { return std::move (Answer().drop ("beforeStatus")); }
} // namespace

// GET and HEAD can be repeated without harm, so they are retried after no answer, 429 and 5xx
// except 501. The other methods are retried only after 429 and 503, where the server turned the
// request away; after a lost connection a POST may already have taken effect. Methods are compared
// with case, so "get" with 500 is not retried.
TEST (IsRetryable, followsTheMethodAndTheStatus)
{
    struct Row
    {
        const char* method;
        int status;
        bool expected;
    };
    const Row rows[] = {
        { "GET", 0, true },
        { "GET", 429, true },
        { "GET", 500, true },
        { "GET", 501, false },
        { "GET", 502, true },
        { "GET", 503, true },
        { "GET", 599, true },
        { "GET", 404, false },
        { "GET", 401, false },
        { "GET", 200, false },
        { "HEAD", 0, true },
        { "HEAD", 504, true },
        { "get", 500, false },
        { "POST", 0, false },
        { "POST", 429, true },
        { "POST", 500, false },
        { "POST", 503, true },
        { "PUT", 503, true },
        { "DELETE", 502, false },
        { "PATCH", 429, true },
    };
    for (auto& row : rows)
        EXPECT_EQ (isRetryable (row.method, row.status), row.expected) << row.method << " " << row.status;
}

// A value outside 1 to 60 is replaced by 8, not clamped: 61 gives 8. Leading digits are enough, so
// "7s" gives 7, while a date gives 8. The two longest numbers are 2^32 + 5 and 2^64 + 5, which
// would pass as 5 if the parser let them wrap around.
TEST (RetryAfter, isUsedFromOneToSixtySecondsElseEight)
{
    struct Row
    {
        const char* header;
        int expected;
    };
    const Row rows[] = {
        { nullptr, 8 },
        { "5", 5 },
        { "1", 1 },
        { "60", 60 },
        { "61", 8 },
        { "120", 8 },
        { "0", 8 },
        { "-3", 8 },
        { "7s", 7 },
        { "soon", 8 },
        { "", 8 },
        { " 12 ", 12 },
        { "Wed, 21 Oct 2026 07:28:00 GMT", 8 },
        { "007", 7 },
        { "4294967301", 8 },
        { "18446744073709551621", 8 },
    };
    for (auto& row : rows)
    {
        Response response;
        response.status = 429;
        if (row.header != nullptr)
            response.headers.set ("retry-after", row.header);
        EXPECT_EQ (retryAfterSeconds (response), row.expected) << (row.header ? row.header : "(none)");
    }
}

//==============================================================================
struct RetryCase
{
    const char* name;
    const char* method;
    // Served in this order, one per attempt.
    std::vector<Answer> answers;

    std::vector<Retry> expectedRetries;
    int expectedStatus;
};

class RetryTable : public ::testing::TestWithParam<RetryCase>
{
};

// Compares the retries reported, the final response, the time waited and the number of attempts,
// so a wait that is not reported, or reported but not made, fails the row.
TEST_P (RetryTable, waitsAndReturnsLikeThis)
{
    auto& c = GetParam();
    standin().reset();
    standin().script (c.method, "/api/flaky", c.answers);

    HttpRequest request;
    request.method = c.method;
    request.url = juce::URL (standin().url ("/api/flaky"));
    // GET must stay without a body: performOnce sends a GET with a body as a POST, which would
    // miss the script for the row's method.
    if (request.method != "GET" && request.method != "HEAD")
    {
        request.body = "{}";
        request.contentType = "application/json";
    }

    std::vector<Retry> retries;
    FakeSleeper sleeper;
    auto response = performWithRetry (
        request, [&] (int seconds, int code)
        { retries.push_back ({ seconds, code }); },
        {},
        sleeper.sleeper());

    EXPECT_EQ (retries, c.expectedRetries);
    EXPECT_EQ (response.status, c.expectedStatus);
    if (c.expectedStatus != 0)
    {
        EXPECT_EQ (response.body, request.method == "HEAD" ? juce::String() : "answer " + juce::String (c.expectedStatus));
    }
    else
    {
        EXPECT_EQ (response.error, errors::noConnection);
    }

    // Converts the expected seconds to slices: waits of 1, 2 and 4 s must add up to 70.
    int waited = 0;
    for (auto& r : c.expectedRetries)
        waited += r.seconds * 10;
    EXPECT_EQ (sleeper.slices, waited);
    EXPECT_EQ (standin().requests().size(), c.expectedRetries.size() + 1) << "attempts";
}

// Connection failures and server errors wait 1, 2 and 4 s; 429 waits its Retry-After or 8 s. Each
// kind allows three retries. In theTwoBudgetsCountApart the 429s between the 503s do not reset the
// doubling, so six waits are made, 31 s in all, and the fourth 429 is returned as the seventh
// answer.
INSTANTIATE_TEST_SUITE_P (
    Retries,
    RetryTable,
    ::testing::Values (
        RetryCase { "getServiceUnavailableTwiceThenOk", "GET", { status (503), status (503), status (200) }, { { 1, 503 }, { 2, 503 } }, 200 },
        RetryCase { "getServerErrorFourTimes", "GET", { status (500).repeat (4) }, { { 1, 500 }, { 2, 500 }, { 4, 500 } }, 500 },
        RetryCase { "getNotImplementedIsFinal", "GET", { status (501) }, {}, 501 },
        RetryCase { "getNoConnectionThenOk", "GET", { noAnswer(), noAnswer(), status (200) }, { { 1, 0 }, { 2, 0 } }, 200 },
        RetryCase { "getNoConnectionFourTimes", "GET", { noAnswer().repeat (4) }, { { 1, 0 }, { 2, 0 }, { 4, 0 } }, 0 },
        RetryCase { "headBadGatewayThenOk", "HEAD", { status (502), status (200) }, { { 1, 502 } }, 200 },
        RetryCase { "getClientErrorIsFinal", "GET", { status (404) }, {}, 404 },
        RetryCase { "postServerErrorIsFinal", "POST", { status (500) }, {}, 500 },
        RetryCase { "postServiceUnavailableIsRetried", "POST", { status (503), status (201) }, { { 1, 503 } }, 201 },
        RetryCase { "postNoConnectionIsFinal", "POST", { noAnswer() }, {}, 0 },
        RetryCase { "deleteBadGatewayIsFinal", "DELETE", { status (502) }, {}, 502 },
        RetryCase { "retryAfterFiveWaitsFive", "GET", { tooMany ("5"), status (200) }, { { 5, 429 } }, 200 },
        RetryCase { "retryAfterTooLongWaitsEight", "GET", { tooMany ("120"), status (200) }, { { 8, 429 } }, 200 },
        RetryCase { "retryAfterZeroWaitsEight", "GET", { tooMany ("0"), status (200) }, { { 8, 429 } }, 200 },
        RetryCase { "noRetryAfterWaitsEight", "PUT", { tooMany(), status (200) }, { { 8, 429 } }, 200 },
        RetryCase { "fourthTooManyInARowIsReturned", "GET", { tooMany().repeat (4) }, { { 8, 429 }, { 8, 429 }, { 8, 429 } }, 429 },
        RetryCase { "theTwoBudgetsCountApart",
                    "GET",
                    { tooMany(), status (503), tooMany(), status (503), tooMany(), status (503), tooMany() },
                    { { 8, 429 }, { 1, 503 }, { 8, 429 }, { 2, 503 }, { 8, 429 }, { 4, 503 } },
                    429 }),
    [] (const auto& info)
    { return std::string (info.param.name); });

//==============================================================================
// A wait is stopped by any of three signals and returns the response in hand.
TEST (RetryWait, stopsAtTheNextSliceAndReturnsTheLastResponse)
{
    enum class Signal
    {
        check,
        flag,
        registry
    };

    for (auto signal : { Signal::check, Signal::flag, Signal::registry })
    {
        standin().reset();
        // The 200 must never be reached; receiving it would mean that the stop did not prevent the
        // third attempt.
        standin().script ("GET", "/api/flaky", { status (500).repeat (2), status (200) });

        std::atomic<bool> flag { false };
        RequestRegistry registry;
        bool stopAsked = false;

        HttpRequest request;
        request.url = juce::URL (standin().url ("/api/flaky"));
        // All three signals are connected in every pass but only one is raised, so each must be
        // enough by itself.
        request.cancelFlag = &flag;
        request.registry = &registry;

        FakeSleeper sleeper;
        // The first wait of 1 s uses slices 1 to 10, so slice 15 falls within the 2 s wait that
        // follows the second 500.
        sleeper.atEachSlice = [&]
        {
            if (sleeper.slices == 10 + 5) // half way through the second wait (2 s)
            {
                if (signal == Signal::check)
                    stopAsked = true;
                else if (signal == Signal::flag)
                    flag = true;
                else
                    registry.cancelled = true;
            }
        };

        auto response = performWithRetry (
            request, {}, [&]
            { return stopAsked; },
            sleeper.sleeper());

        EXPECT_EQ (response.status, 500) << (int) signal;
        EXPECT_EQ (response.body, "answer 500");
        // A stop during a wait is not an error: the caller gets the last real answer, not
        // errors::cancelled.
        EXPECT_TRUE (response.error.isEmpty());
        EXPECT_EQ (sleeper.slices, 15);
        EXPECT_EQ (standin().requests().size(), 2u);
    }
}

// Passes no sleeper, so the waiting is real. The flag goes up about 300 ms after the request
// arrives; a wait made as one 4 s sleep would miss the limit by seconds.
TEST (RetryWait, aFlagSetDuringAFourSecondWaitEndsItWithinAboutOneSlice)
{
    standin().reset();
    standin().script ("GET", "/api/busy", { tooMany ("4"), status (200) });

    std::atomic<bool> flag { false };
    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/busy"));
    request.cancelFlag = &flag;

    std::chrono::steady_clock::time_point setAt;
    std::thread canceller ([&]
                           {
        standin().requests (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // Taken before the flag is raised, so the whole reaction is measured. The test reads it
        // only after the join, which makes the access free of a race.
        setAt = std::chrono::steady_clock::now();
        flag = true; });

    auto response = performWithRetry (request, {}, {});
    auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();

    EXPECT_EQ (response.status, 429);
    EXPECT_TRUE (response.error.isEmpty());
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (returnedAt - setAt).count(), 250);
}

// A cancelled attempt has status 0, which for GET would otherwise mean a retry, so the error has
// to be considered as well as the status.
TEST (RetryWait, aCancelledAttemptIsReturnedAtOnceEvenForGet)
{
    standin().reset();
    std::atomic<bool> flag { true };

    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/flaky"));
    request.cancelFlag = &flag;

    FakeSleeper sleeper;
    int retries = 0;
    auto response = performWithRetry (
        request, [&] (int, int)
        { ++retries; },
        {},
        sleeper.sleeper());

    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, errors::cancelled);
    EXPECT_EQ (retries, 0);
    EXPECT_EQ (sleeper.slices, 0);
}

TEST (AnswerCap, anAnswerPastSixtyFourMiBIsRefusedOnceAndNotRepeated)
{
    standin().reset();
    // The var made from this pointer below shares ownership by reference counting, so nothing here
    // deletes the object.
    auto* file = new juce::DynamicObject();
    file->setProperty ("name", "endless");
    // One byte over the limit, the smallest size that must be refused.
    file->setProperty ("size", maxAnswerBytes + 1);
    standin().control ("files", juce::var (file));

    HttpRequest request;
    request.url = juce::URL (standin().url ("/files/endless"));

    FakeSleeper sleeper;
    int retries = 0;
    auto response = performWithRetry (
        request, [&] (int, int)
        { ++retries; },
        {},
        sleeper.sleeper());

    // The refusal also reports status 0 on a GET, yet must not be retried, since the same
    // oversized answer would only be fetched again.
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, errors::tooLarge);
    EXPECT_TRUE (response.body.isEmpty());
    EXPECT_EQ (retries, 0);
    EXPECT_EQ (standin().requests().size(), 1u);
}
