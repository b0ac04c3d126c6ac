#include "bridge/core/JobPool.h"
#include "net/http/HttpTransport.h"

#include "Standin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using zb::test::Answer;
using zb::test::Standin;

namespace
{
constexpr const char* modeVariable = "ZB_EXIT_REQUEST_MODE";
constexpr const char* standinVariable = "ZB_EXIT_REQUEST_STANDIN";
constexpr const char* httpsVariable = "ZB_EXIT_REQUEST_HTTPS";

juce::String env (const char* name)
{
    auto* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

struct Discard final : zb::net::TransportSink
{
    bool bodyReceived (const void*, size_t) override { return true; }
};

void slowRequest (const juce::String& url)
{
    zb::net::TransportRequest request;
    request.url = url;
    request.responseTimeoutMs = 0;
    Discard sink;
    zb::net::HttpConnection::create()->perform (request, sink);
}

/** Waits until the stand-in holds this many requests to the slow path. */
bool standinHolds (int count)
{
    zb::net::TransportRequest request;
    request.url = env (standinVariable) + "/_standin/requests?wait=" + juce::String (count) + "&timeoutMs=15000&path=/api/slow";

    struct Keep final : zb::net::TransportSink
    {
        juce::MemoryOutputStream body;
        bool bodyReceived (const void* data, size_t size) override { return body.write (data, size); }
    } sink;

    auto result = zb::net::HttpConnection::create()->perform (request, sink);
    auto recorded = juce::JSON::parse (sink.body.toString());
    return result.status == 200 && recorded.isArray() && recorded.size() >= count;
}

/** The second process: HTTPS requests still waiting for their answers when the process ends. */
TEST (ExitDuringRequest, child)
{
    const auto mode = env (modeVariable);

    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of endsCleanlyWhileRequestsAreStillRunning";

    // A host whose own clean-up at exit takes a while, as a DAW's does: the answers arrive
    // during it, inside whatever the TLS library has left by then.
    std::atexit ([]
                 { juce::Thread::sleep (1000); });

    // The pool is up before the first request, as in the product.
    zb::jobPool();

    const auto url = env (httpsVariable) + "/api/slow";
    int expected = 0;

    if (mode.contains ("thread"))
    {
        std::thread ([url]
                     { slowRequest (url); })
            .detach();
        ++expected;
    }

    if (mode.contains ("pool"))
    {
        zb::runOnPool ([url]
                       { slowRequest (url); });
        ++expected;
    }

    ASSERT_TRUE (standinHolds (expected));

    if (mode.contains ("exit"))
    {
        std::fflush (stdout);
        std::exit (0);
    }
}

TEST (ExitDuringRequest, endsCleanlyWhileRequestsAreStillRunning)
{
    auto& standin = Standin::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.startError();
    standin.trustCa();

    struct Case
    {
        const char* mode;
        const char* what;
    };

    const Case cases[] = {
        { "thread", "a plain worker thread, main returns" },
        { "pool", "a job on the pool, main returns" },
        { "thread pool exit", "both, exit called from the main thread" },
    };

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        standin.reset();
        // Answered while the child is already ending, by a redirect: the next hop needs a new
        // TLS connection.
        standin.script ("GET", "/api/slow", { Answer (302).header ("Location", standin.url ("/api/moved", true)).delay (300).repeat (2) });
        standin.script ("GET", "/api/moved", { Answer (200).body ("moved").repeat (2) });

        setenv (modeVariable, c.mode, 1);
        setenv (standinVariable, standin.url ("").toRawUTF8(), 1);
        setenv (httpsVariable, standin.url ("", true).toRawUTF8(), 1);

        // Through a shell, which tells a death by signal apart (JUCE reports it as exit code 0).
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray { "/bin/sh", "-c", "\"$0\" --gtest_filter=ExitDuringRequest.child; echo \"child status $?\"", self });

        for (auto* name : { modeVariable, standinVariable, httpsVariable })
            unsetenv (name);

        ASSERT_TRUE (started);
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (20000));

        EXPECT_TRUE (output.contains ("child status 0\n")) << output;
        EXPECT_FALSE (output.contains ("FAILED")) << output;
    }
}
} // namespace
