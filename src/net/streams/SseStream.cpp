#include "net/streams/SseStream.h"

#include "net/http/HttpTransport.h"
#include "net/http/Response.h"
#include "net/streams/SseParser.h"
#include "net/text/ForeignText.h"

namespace zb::net
{
namespace
{
    bool isSuccess (int status) { return status >= 200 && status <= 299; }

    /** Parses a 2xx body as it arrives; keeps any other body whole for the end report. */
    struct StreamSink final : TransportSink
    {
        StreamSink (juce::Thread& t, SseParser::EventCallback onEvent)
            : thread (t), parser (std::move (onEvent))
        {
        }

        bool responseStarted (int statusReceived, const juce::StringPairArray&) override
        {
            status = statusReceived;
            return ! thread.threadShouldExit();
        }

        bool bodyReceived (const void* data, size_t size) override
        {
            if (! isSuccess (status))
            {
                if (errorBody.getSize() + size > SseStream::maxErrorBodyBytes)
                {
                    errorTooLarge = true;
                    return false;
                }
                errorBody.append (data, size);
                return true;
            }

            auto* bytes = static_cast<const juce::uint8*> (data);
            for (size_t i = 0; i < size; ++i)
            {
                if (thread.threadShouldExit())
                    return false;
                parser.feed (bytes[i]);
            }
            return ! parser.overflowed();
        }

        bool tooLarge() const { return errorTooLarge || parser.overflowed(); }

        juce::Thread& thread;
        SseParser parser;
        int status = 0;
        juce::MemoryBlock errorBody;
        bool errorTooLarge = false;
    };
} // namespace

SseStream::SseStream (HttpRequest requestToUse, EventCallback eventCallback, EndCallback endCallback)
    : juce::Thread ("Zembroline SSE")
    , request (std::move (requestToUse))
    , onEvent (std::move (eventCallback))
    , onEnd (std::move (endCallback))
{
}

SseStream::~SseStream()
{
    close();

    // A thread still running after the wait would use a freed object; killing it could leave
    // the transport's locks held. close() has cancelled the connection, so only a callback
    // that blocks can keep it here.
    if (! waitForThreadToExit (4000))
        waitForThreadToExit (-1);

    const juce::ScopedLock sl (lock);
    connection.reset();
}

void SseStream::start()
{
    startThread();
}

void SseStream::close()
{
    closed = true;
    signalThreadShouldExit();

    const juce::ScopedLock sl (lock);
    if (connection != nullptr)
        connection->cancel();
}

void SseStream::end (int status, const juce::String& error)
{
    if (onEnd)
        onEnd (status, error);
}

void SseStream::run()
{
    TransportRequest wire;
    wire.method = "GET";
    wire.url = request.url.toString (true);
    wire.headers = request.headers;
    wire.headers.add ("Accept: text/event-stream");
    wire.headers.add ("Cache-Control: no-cache");
    wire.headers.add ("User-Agent: " + userAgent());
    wire.connectTimeoutMs = request.timeoutMs;
    wire.responseTimeoutMs = request.timeoutMs;
    // Servers keep event streams quiet between events; an error body has no such excuse.
    wire.idleTimeoutMs = request.timeoutMs;
    wire.successIdleTimeoutMs = 0;
    wire.totalTimeoutMs = 0;

    HttpConnection* current = nullptr;
    {
        const juce::ScopedLock sl (lock);
        connection = HttpConnection::create();
        current = connection.get();
    }

    // A close() before this point is seen here; one after it finds the connection to cancel.
    // Starting the thread cleared any exit request made before start(), hence the own flag.
    if (threadShouldExit() || closed.load())
        return end (0, errors::cancelled);

    StreamSink sink (*this, onEvent);
    auto result = current->perform (wire, sink);

    if (threadShouldExit() || result.outcome == TransferOutcome::cancelled)
        return end (0, errors::cancelled);

    if (sink.tooLarge())
        return end (isSuccess (result.status) ? 0 : result.status, errors::tooLarge);

    if (result.outcome == TransferOutcome::stopped)
        return end (0, errors::cancelled);

    if (result.outcome == TransferOutcome::noResponse || result.status == 0)
        return end (0, noConnection);

    if (! isSuccess (result.status))
        return end (result.status, result.outcome == TransferOutcome::timedOut ? juce::String (errors::timedOut) : decodeForeignText (sink.errorBody));

    if (result.outcome != TransferOutcome::completed)
        return end (0, errors::interrupted);

    end (result.status, {});
}

} // namespace zb::net
