/*
 * Runs HttpConnection::perform against the shared Standin server and checks how each transfer
 * ends. A test resets the server, scripts its answer, performs one request into a RecordingSink,
 * then compares the outcome, the status and the bytes that arrived. The table covers timeouts, the
 * size cap, stopping by the sink and broken connections. Separate tests cover prompt delivery,
 * refusal by status, cancelling from another thread and ranged requests. Since the server is
 * shared, each run has to reset it before scripting.
 */
#include "net/http/HttpTransport.h"

#include "Standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zb::net;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
using Clock = std::chrono::steady_clock;

Standin& standin() { return Standin::sharedRunning(); }

long long msSince (Clock::time_point t)
{
    // A steady clock, so a change of the system time can't distort the measured delays.
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - t).count();
}

/** Keeps what arrives and when; can stop at a given point. */
struct RecordingSink final : TransportSink
{
    // Starts with the construction of the sink, so the sink should be created just before perform.
    Clock::time_point started = Clock::now();
    // Stays at -1 if responseStarted is never called, which differs from every real status.
    int status = -1;
    juce::MemoryBlock body;
    long long firstBodyAtMs = -1;
    int stopAfterPieces = -1;
    bool stopAtStart = false;
    int pieces = 0;

    bool responseStarted (int code, const juce::StringPairArray&) override
    {
        status = code;
        return ! stopAtStart;
    }

    bool bodyReceived (const void* data, size_t size) override
    {
        // Only the first piece sets the time, and -1 marks that none has come yet.
        if (firstBodyAtMs < 0)
            firstBodyAtMs = msSince (started);
        body.append (data, size);
        // Returning false stops the transfer. The piece is kept and counted first, so a limit of 1
        // leaves exactly the first piece in body. With -1 the comparison never matches and nothing
        // is stopped.
        return ++pieces != stopAfterPieces;
    }
};

/** An event-stream-like answer: pieces with pauses between them. */
Answer stream (std::initializer_list<std::pair<const char*, int>> pieces)
{
    Answer a (200);
    a.header ("Content-Type", "text/event-stream");
    for (auto& [text, delay] : pieces)
        a.chunk (text, delay);
    return a;
}
} // namespace

// One scripted answer, the limits for the request and the expected ending. In the rows below, 0
// switches a timeout off, and -1 means no size cap and no stopping by the sink.
struct StreamCase
{
    const char* name;
    Answer answer;
    int idleTimeoutMs, totalTimeoutMs;
    juce::int64 maxBodyBytes;
    int stopAfterPieces;

    TransferOutcome expectedOutcome;
    int expectedStatus;
    const char* expectedBody;

    // Replaces the idle timeout for the body of a successful answer. At -1 the ordinary one
    // applies there too: with 400 ms, a 3000 ms pause ends a 200 answer. At 0 a 200 answer may
    // stay quiet, while a 503 still times out after 400 ms.
    int successIdleTimeoutMs = -1;
};

class StreamedTransfer : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P (StreamedTransfer, endsLikeThis)
{
    auto& c = GetParam();
    standin().reset();
    standin().script ("GET", "/api/events", { c.answer });

    TransportRequest request;
    request.url = standin().url ("/api/events");
    request.headers = { "Accept: text/event-stream", "Cache-Control: no-cache" };
    request.responseTimeoutMs = 5000;
    request.idleTimeoutMs = c.idleTimeoutMs;
    request.totalTimeoutMs = c.totalTimeoutMs;
    request.maxBodyBytes = c.maxBodyBytes;
    request.successIdleTimeoutMs = c.successIdleTimeoutMs;

    RecordingSink sink;
    sink.stopAfterPieces = c.stopAfterPieces;
    auto result = HttpConnection::create()->perform (request, sink);

    EXPECT_EQ (result.outcome, c.expectedOutcome) << describe (result.outcome) << ": " << result.detail;
    EXPECT_EQ (result.status, c.expectedStatus);
    EXPECT_EQ (sink.body.toString(), c.expectedBody);
    // Counts just the bytes handed to the sink. In the row that exceeds the cap of 10 this is 10,
    // not 11.
    EXPECT_EQ (result.bodyBytes, (juce::int64) sink.body.getSize());
    // Without an answer the status is 0 and there are no headers to look at.
    if (c.expectedStatus != 0)
    {
        // Sent as Content-Type and looked up in lower case, so header names must match regardless
        // of case.
        EXPECT_EQ (result.headers["content-type"], "text/event-stream");
    }
}

// In the total timeout row the pieces come at about 0, 200, 400 and 600 ms. The limit of 500 ms
// falls between c and d, so the body is "abc", and no pause before that reaches the idle limit of
// 1000 ms. In the cap rows 4 + 6 = 10 bytes just fit; one more byte gives tooLarge and is not
// delivered. A connection dropped in mid-body is interrupted, whereas an answer that is meant to
// end by closing counts as completed.
INSTANTIATE_TEST_SUITE_P (
    Transport,
    StreamedTransfer,
    ::testing::Values (
        StreamCase { "wholeStream", stream ({ { "a", 0 }, { "b", 50 }, { "c", 50 } }), 0, 0, -1, -1, TransferOutcome::completed, 200, "abc" },
        StreamCase { "aQuietStreamIsNotAbortedWithoutAnIdleTimeout", stream ({ { "a", 0 }, { "b", 1500 } }), 0, 0, -1, -1, TransferOutcome::completed, 200, "ab" },
        StreamCase { "aPauseLongerThanTheIdleTimeoutEndsIt", stream ({ { "a", 0 }, { "b", 3000 } }), 400, 0, -1, -1, TransferOutcome::timedOut, 200, "a" },
        StreamCase { "aQuietSuccessBodyIsSparedTheIdleTimeout", stream ({ { "a", 0 }, { "b", 1500 } }), 400, 0, -1, -1, TransferOutcome::completed, 200, "ab", 0 },
        StreamCase { "anErrorBodyThatStallsStillTimesOut",
                     std::move (Answer (503).header ("Content-Type", "text/event-stream").chunk ("a").chunk ("b", 3000)),
                     400,
                     0,
                     -1,
                     -1,
                     TransferOutcome::timedOut,
                     503,
                     "a",
                     0 },
        StreamCase { "theTotalTimeoutEndsAStreamThatKeepsTalking",
                     stream ({ { "a", 0 }, { "b", 200 }, { "c", 200 }, { "d", 200 }, { "e", 2000 } }),
                     1000,
                     500,
                     -1,
                     -1,
                     TransferOutcome::timedOut,
                     200,
                     "abc" },
        StreamCase { "exactlyTheCapIsFine", stream ({ { "0123", 0 }, { "456789", 20 } }), 0, 0, 10, -1, TransferOutcome::completed, 200, "0123456789" },
        StreamCase { "moreThanTheCapFails", stream ({ { "0123", 0 }, { "456789", 20 }, { "X", 20 } }), 0, 0, 10, -1, TransferOutcome::tooLarge, 200, "0123456789" },
        StreamCase { "theSinkStopsIt", stream ({ { "a", 0 }, { "b", 100 }, { "c", 100 } }), 0, 0, -1, 1, TransferOutcome::stopped, 200, "a" },
        StreamCase { "aDropMidStreamIsAnError", std::move (stream ({ { "abcdef", 0 } }).drop ("midBody")), 0, 0, -1, -1, TransferOutcome::interrupted, 200, "abc" },
        StreamCase { "aBodyEndedByClosingIsWhole", std::move (stream ({ { "abc", 0 }, { "def", 50 } }).closeDelimited()), 0, 0, -1, -1, TransferOutcome::completed, 200, "abcdef" },
        StreamCase { "noAnswerAtAll", std::move (Answer().drop ("beforeStatus")), 0, 0, -1, -1, TransferOutcome::noResponse, 0, "" }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST (Transport, bodyPiecesArriveAsTheyAreSent)
{
    standin().reset();
    standin().script ("GET", "/api/events", { stream ({ { "first", 0 }, { "second", 1000 } }) });

    TransportRequest request;
    request.url = standin().url ("/api/events");
    // Switched off so that the pause of one second can't end the transfer.
    request.idleTimeoutMs = 0;

    RecordingSink sink;
    auto result = HttpConnection::create()->perform (request, sink);

    EXPECT_EQ (result.outcome, TransferOutcome::completed);
    EXPECT_EQ (sink.body.toString(), "firstsecond");
    EXPECT_GE (sink.pieces, 2);
    // The second piece is sent 1000 ms after the first. A transport that collected the whole body
    // would deliver nothing before then, so 700 ms tells the two apart.
    EXPECT_LT (sink.firstBodyAtMs, 700) << "the first piece must not wait for the rest";
}

TEST (Transport, theSinkCanRefuseAResponseByItsStatus)
{
    standin().reset();
    standin().script ("GET", "/api/events", { Answer (401).body ("{\"error\":\"unauthenticated\"}") });

    TransportRequest request;
    request.url = standin().url ("/api/events");
    RecordingSink sink;
    // The sink answers false as soon as it gets the status. The result still carries the 401, but
    // no byte of the body is passed on.
    sink.stopAtStart = true;
    auto result = HttpConnection::create()->perform (request, sink);

    EXPECT_EQ (result.outcome, TransferOutcome::stopped);
    EXPECT_EQ (result.status, 401);
    EXPECT_EQ (sink.status, 401);
    EXPECT_EQ (sink.body.getSize(), 0u);
}

TEST (Transport, cancelFromAnotherThreadEndsABlockedReadAtOnce)
{
    // Cancels once before perform is called and once while it is blocked in a read.
    for (bool beforeStart : { false, true })
    {
        standin().reset();
        standin().script ("GET", "/api/events", { stream ({ { "a", 0 }, { "b", 8000 } }) });

        TransportRequest request;
        request.url = standin().url ("/api/events");
        request.idleTimeoutMs = 0;

        auto connection = HttpConnection::create();
        RecordingSink sink;
        // Written by the other thread and read here only after the join, so it needs no lock. It
        // stays unused in the run that cancels early.
        Clock::time_point cancelledAt;
        if (beforeStart)
            connection->cancel();

        std::thread canceller ([&]
                               {
            if (beforeStart)
                return;
            standin().requests (1);
            // Gives the first piece time to reach the sink. By then perform is waiting in the
            // pause of 8000 ms, which is the state the cancel has to break.
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            cancelledAt = Clock::now();
            connection->cancel(); });

        auto result = connection->perform (request, sink);
        // Taken before the join, so the time the other thread needs to finish isn't counted.
        auto returnedAt = Clock::now();
        canceller.join();

        EXPECT_EQ (result.outcome, TransferOutcome::cancelled);
        EXPECT_TRUE (connection->isCancelled());
        if (beforeStart)
        {
            EXPECT_EQ (result.status, 0);
            // A cancel that comes before perform must be remembered: the request ends as cancelled
            // with status 0 and never reaches the server.
            EXPECT_TRUE (standin().requests (0, 100).empty()) << "nothing is sent after an early cancel";
        }
        else
        {
            EXPECT_EQ (result.status, 200);
            EXPECT_EQ (sink.body.toString(), "a");
            // Far below the 8000 ms pause, so the read can't simply have run to its end.
            EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (returnedAt - cancelledAt).count(), 100);
        }
    }
}

TEST (Transport, aRangedRequestSeesEveryHeaderOfThePartialAnswer)
{
    standin().reset();
    standin().script ("GET", "/api/library/stream/42", { Answer (206).header ("Content-Range", "bytes 0-3/10").header ("Accept-Ranges", "bytes").body ("0123") });

    TransportRequest request;
    request.url = standin().url ("/api/library/stream/42");
    request.headers = { "User-Agent: test", "Range: bytes=0-3" };
    // The range 0-3 includes both ends and so has four bytes, which exactly fill the cap.
    request.maxBodyBytes = 4;
    RecordingSink sink;
    auto result = HttpConnection::create()->perform (request, sink);

    EXPECT_EQ (result.outcome, TransferOutcome::completed);
    EXPECT_EQ (result.status, 206);
    EXPECT_EQ (result.headers["Content-Range"], "bytes 0-3/10");
    EXPECT_EQ (sink.body.toString(), "0123");
    auto recorded = standin().requests().at (0);
    // The full list in order: Host and the two headers given above. This fails if the transport
    // adds a header of its own, such as a default Accept, or a second User-Agent.
    EXPECT_EQ (recorded.headerNames(), juce::StringArray ({ "Host", "User-Agent", "Range" }));
    EXPECT_EQ (recorded.header ("Range"), "bytes=0-3");
}
