#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace zb::test
{
/** One request as the stand-in recorded it. */
struct RecordedRequest
{
    juce::String scheme, method, target, path, query, requestLine;

    /** Header pairs in the order they were received. */
    std::vector<std::pair<juce::String, juce::String>> headers;

    juce::MemoryBlock body;

    juce::String bodyText() const { return body.toString(); }

    /** The first header of that name (any case); empty when absent. */
    juce::String header (const juce::String& name) const;

    bool hasHeader (const juce::String& name) const;

    /** Header names in order of arrival. */
    juce::StringArray headerNames() const;
};

/** One scripted answer, built fluently and queued with Standin::script. */
class Answer
{
public:
    explicit Answer (int status = 200);

    Answer& body (const juce::String& text);
    Answer& bodyBytes (const juce::MemoryBlock& bytes);
    Answer& json (const juce::var& value);
    Answer& header (const juce::String& name, const juce::String& value);
    /** Waits before sending anything. */
    Answer& delay (int ms);
    /** Waits between the headers and the body. */
    Answer& bodyDelay (int ms);
    /** Sends the body in pieces of this size, pausing between them. */
    Answer& slowBody (int chunkSize, int pauseMs);
    /** Uses chunked transfer encoding. */
    Answer& chunked();
    /** "beforeStatus" (close without answering), "afterHeaders" or "midBody". */
    Answer& drop (const juce::String& when);
    /** Sends this Content-Length whatever the body's size. */
    Answer& contentLength (juce::int64 length);
    /** Sends no length: the body ends when the connection closes. */
    Answer& closeDelimited();
    /** Writes these bytes as the whole answer, then closes (malformed HTTP), after keeping the
        connection open and silent for holdMs. */
    Answer& raw (const juce::String& bytes, int holdMs = 0);
    /** The same with exact bytes, which a juce::String cannot carry when they are not UTF-8. */
    Answer& rawBytes (const juce::MemoryBlock& bytes, int holdMs = 0);
    /** Holds the answer until Standin::release (name) or the reset. */
    Answer& waitFor (const juce::String& gate);
    /** Uses this answer for n requests. */
    Answer& repeat (int n);
    /** Adds one timed piece of a streamed body (chunked unless contentLength is set). */
    Answer& chunk (const juce::String& text, int delayMs = 0);

    juce::var toVar() const { return value; }

private:
    juce::var value;
    juce::DynamicObject& object() const { return *value.getDynamicObject(); }
};

/** The stand-in cloud service as a child process of the test: started by the constructor,
    stopped by the destructor (or by itself when the test process dies). */
class Standin
{
public:
    Standin();
    ~Standin();

    /** One instance per test process, started on first use; faster than one per test. Call
        reset() at the start of each test. */
    static Standin& shared();

    /** The shared instance, failing the current test (without stopping it) when it isn't running. */
    static Standin& sharedRunning();

    bool isRunning() const { return running; }
    juce::String startError() const { return error; }

    int httpPort() const { return portHttp; }
    int httpsPort() const { return portHttps; }
    /** The CA certificate that signed the HTTPS listener's certificate. */
    juce::String caPath() const { return ca; }

    /** "http://127.0.0.1:<port>" + path, or the HTTPS listener's address. */
    juce::String url (const juce::String& path, bool https = false) const;

    /** Sets SSL_CERT_FILE to the CA so that the product's transport trusts the HTTPS listener. */
    void trustCa() const;

    /** Queues answers for method ("*" for any) and path (without query). */
    void script (const juce::String& method, const juce::String& path, const std::vector<Answer>& answers);

    /** Everything recorded since the last reset, after waiting up to timeoutMs until at least
        count requests arrived. */
    std::vector<RecordedRequest> requests (int count = 0, int timeoutMs = 5000);

    /** Clears scripts, recording and the state of the route modules; releases held answers. */
    void reset();

    /** Lets answers held by waitFor (gate) go. */
    void release (const juce::String& gate);

    /** Calls a control endpoint /_standin/<name> with a JSON payload (void for none) and returns
        the parsed answer; route modules add their own endpoints. */
    juce::var control (const juce::String& name, const juce::var& payload = {});

private:
    int pid = -1;
    int stdinFd = -1;
    int portHttp = 0, portHttps = 0;
    juce::String ca, error;
    bool running = false;

    juce::String exchange (const juce::String& method, const juce::String& target, const juce::String& body);

    JUCE_DECLARE_NON_COPYABLE (Standin)
};

} // namespace zb::test
