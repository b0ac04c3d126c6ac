/*
 * Runs a Python server as a child process and lets tests script its answers and read back what it
 * recorded. The constructor forks the child and reads one line of JSON from its output, which
 * carries the ports and the CA path. From then on script, requests, release, reset and control go
 * through exchange, which sends one HTTP request per connection to the plain HTTP port. Answer
 * gathers its settings in a JSON object that script sends along, and the child's lifetime hangs on
 * the pipe to its standard input.
 */
#include "Standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace zb::test
{
namespace
{
    // Reads up to a newline, which is dropped. A timeout, end of file or read error gives an empty
    // string, and a partial line is discarded.
    juce::String readLine (int fd, int timeoutMs)
    {
        juce::String line;
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd p { fd, POLLIN, 0 };
            // Waits in slices of 100 ms so that the deadline is checked again even when nothing
            // arrives; the timeout can be overrun by about one slice.
            if (poll (&p, 1, 100) <= 0)
                continue;

            char c = 0;
            auto n = ::read (fd, &c, 1);
            if (n <= 0)
                break;
            if (c == '\n')
                return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            bytes.push_back (c);
        }
        return {};
    }

    juce::String jsonText (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }
} // namespace

//==============================================================================
juce::String RecordedRequest::header (const juce::String& name) const
{
    for (auto& [key, value] : headers)
        if (key.equalsIgnoreCase (name))
            return value;
    return {};
}

bool RecordedRequest::hasHeader (const juce::String& name) const
{
    for (auto& pair : headers)
        if (pair.first.equalsIgnoreCase (name))
            return true;
    return false;
}

juce::StringArray RecordedRequest::headerNames() const
{
    juce::StringArray names;
    for (auto& pair : headers)
        names.add (pair.first);
    return names;
}

//==============================================================================
Answer::Answer (int status)
    : value (new juce::DynamicObject())
{
    // The settings live in a reference-counted object, so copies of an Answer and the result of
    // toVar share it: a setter called on a copy changes the original too.
    object().setProperty ("status", status);
}

Answer& Answer::body (const juce::String& text)
{
    object().setProperty ("body", text);
    return *this;
}

Answer& Answer::bodyBytes (const juce::MemoryBlock& bytes)
{
    // MemoryBlock's own base-64 form is not the standard one.
    juce::MemoryOutputStream out;
    juce::Base64::convertToBase64 (out, bytes.getData(), bytes.getSize());
    object().setProperty ("bodyBase64", out.toString());
    return *this;
}

Answer& Answer::json (const juce::var& json)
{
    object().setProperty ("json", json);
    return *this;
}

Answer& Answer::header (const juce::String& name, const juce::String& headerValue)
{
    // Headers are kept as an array of [name, value] pairs, not as an object, so order and repeated
    // names survive: two calls with "Set-Cookie" give two entries.
    auto headers = object().getProperty ("headers");
    if (! headers.isArray())
        headers = juce::Array<juce::var>();
    juce::Array<juce::var> pair { name, headerValue };
    headers.append (juce::var (pair));
    object().setProperty ("headers", headers);
    return *this;
}

Answer& Answer::delay (int ms)
{
    object().setProperty ("delayMs", ms);
    return *this;
}

Answer& Answer::bodyDelay (int ms)
{
    object().setProperty ("bodyDelayMs", ms);
    return *this;
}

Answer& Answer::slowBody (int chunkSize, int pauseMs)
{
    object().setProperty ("chunkSize", chunkSize);
    object().setProperty ("chunkDelayMs", pauseMs);
    return *this;
}

Answer& Answer::chunked()
{
    object().setProperty ("chunked", true);
    return *this;
}

Answer& Answer::drop (const juce::String& when)
{
    object().setProperty ("drop", when);
    return *this;
}

Answer& Answer::contentLength (juce::int64 length)
{
    object().setProperty ("contentLength", length);
    return *this;
}

Answer& Answer::closeDelimited()
{
    object().setProperty ("closeDelimited", true);
    return *this;
}

Answer& Answer::raw (const juce::String& bytes, int holdMs)
{
    return rawBytes (juce::MemoryBlock (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()), holdMs);
}

Answer& Answer::rawBytes (const juce::MemoryBlock& bytes, int holdMs)
{
    // Base64 lets arbitrary bytes travel inside the JSON script.
    juce::MemoryOutputStream out;
    juce::Base64::convertToBase64 (out, bytes.getData(), bytes.getSize());
    object().setProperty ("rawBase64", out.toString());
    if (holdMs > 0)
        object().setProperty ("rawHoldMs", holdMs);
    return *this;
}

Answer& Answer::waitFor (const juce::String& gate)
{
    object().setProperty ("waitFor", gate);
    return *this;
}

Answer& Answer::repeat (int n)
{
    object().setProperty ("repeat", n);
    return *this;
}

Answer& Answer::chunk (const juce::String& text, int delayMs)
{
    auto chunks = object().getProperty ("chunks");
    if (! chunks.isArray())
        chunks = juce::Array<juce::var>();
    auto* piece = new juce::DynamicObject();
    piece->setProperty ("text", text);
    piece->setProperty ("delayMs", delayMs);
    // The var takes a reference to the piece and so owns it; no delete is needed.
    chunks.append (juce::var (piece));
    object().setProperty ("chunks", chunks);
    return *this;
}

//==============================================================================
Standin::Standin()
{
    int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };
    // Close-on-exec keeps the original pipe ends out of the started program. If the child kept a
    // write end of its own standard input, it would never see that input close.
    if (pipe2 (toChild, O_CLOEXEC) != 0 || pipe2 (fromChild, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return;
    }

    pid = fork();
    if (pid == 0)
    {
        // The descriptors made by dup2 don't inherit close-on-exec, so 0 and 1 stay open in the
        // new program.
        dup2 (toChild[0], 0);
        dup2 (fromChild[1], 1);
        execlp ("python3", "python3", ZB_STANDIN_SERVER, "--idle-timeout", "900", (char*) nullptr);
        // Reached only when exec fails. _exit skips the exit handlers and static destructors
        // copied from the test process; the parent then sees end of file instead of a line.
        _exit (127);
    }

    // The parent drops the child's ends. With its own copy of the output's write end open,
    // readLine would wait out the full 30 seconds after a child that died early.
    close (toChild[0]);
    close (fromChild[1]);
    stdinFd = toChild[1];

    if (pid < 0)
    {
        error = "fork failed";
        close (fromChild[0]);
        return;
    }

    auto first = readLine (fromChild[0], 30000);
    close (fromChild[0]);

    auto info = juce::JSON::parse (first);
    portHttp = info["http"];
    portHttps = info["https"];
    ca = info["ca"].toString();
    // An empty or unparsable line yields a void var, whose "http" entry converts to 0, so a failed
    // start shows up here as port 0.
    running = portHttp > 0;
    if (! running)
        error = "the stand-in did not start: " + first;
}

Standin::~Standin()
{
    if (stdinFd >= 0)
        close (stdinFd); // the stand-in stops when its standard input closes

    // The check also guards the kill below: pid is -1 when no child was forked, and kill with -1
    // addresses every process the user may signal.
    if (pid > 0)
    {
        // Allows 60 x 50 ms, about 3 seconds, for a voluntary exit before killing. Either way
        // waitpid collects the child, so no zombie remains.
        for (int i = 0; i < 60; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

Standin& Standin::shared()
{
    static Standin instance;
    return instance;
}

Standin& Standin::sharedRunning()
{
    auto& s = shared();
    // EXPECT records the failure and carries on, so the reference is returned even when the server
    // isn't running.
    EXPECT_TRUE (s.isRunning()) << s.startError();
    return s;
}

juce::String Standin::url (const juce::String& path, bool https) const
{
    return juce::String (https ? "https" : "http") + "://127.0.0.1:" + juce::String (https ? portHttps : portHttp) + path;
}

void Standin::trustCa() const
{
    // Overwrites an existing value, for the whole process and the children it starts later.
    setenv ("SSL_CERT_FILE", ca.toRawUTF8(), 1);
}

void Standin::script (const juce::String& method, const juce::String& path, const std::vector<Answer>& answers)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("method", method);
    item->setProperty ("path", path);
    juce::Array<juce::var> list;
    for (auto& answer : answers)
        list.add (answer.toVar());
    item->setProperty ("answers", list);
    exchange ("POST", "/_standin/script", jsonText (juce::var (item)));
}

std::vector<RecordedRequest> Standin::requests (int count, int timeoutMs)
{
    // The waiting happens in the server: exchange blocks until the answer is complete. A failed
    // exchange gives empty text, which parses to no array, so the result is an empty vector.
    auto parsed = juce::JSON::parse (exchange ("GET", "/_standin/requests?wait=" + juce::String (count) + "&timeoutMs=" + juce::String (timeoutMs), {}));

    std::vector<RecordedRequest> out;
    if (auto* list = parsed.getArray())
    {
        for (auto& item : *list)
        {
            RecordedRequest r;
            r.scheme = item["scheme"].toString();
            r.method = item["method"].toString();
            r.target = item["target"].toString();
            r.path = item["path"].toString();
            r.query = item["query"].toString();
            r.requestLine = item["requestLine"].toString();
            if (auto* headers = item["headers"].getArray())
                for (auto& pair : *headers)
                    r.headers.emplace_back (pair[0].toString(), pair[1].toString());
            juce::MemoryOutputStream body;
            // Bodies arrive as base64, so binary content is restored byte for byte.
            juce::Base64::convertFromBase64 (body, item["bodyBase64"].toString());
            r.body = body.getMemoryBlock();
            out.push_back (std::move (r));
        }
    }
    return out;
}

void Standin::reset()
{
    exchange ("POST", "/_standin/reset", {});
}

void Standin::release (const juce::String& gate)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("gate", gate);
    exchange ("POST", "/_standin/release", jsonText (juce::var (payload)));
}

juce::var Standin::control (const juce::String& name, const juce::var& payload)
{
    // A void payload becomes an empty body with Content-Length 0, not the JSON text "null".
    return juce::JSON::parse (exchange ("POST", "/_standin/" + name, payload.isVoid() ? juce::String() : jsonText (payload)));
}

juce::String Standin::exchange (const juce::String& method, const juce::String& target, const juce::String& body)
{
    // A plain socket client: the control channel must not depend on the HTTP code under test.
    int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) portHttp);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    juce::String text;
    if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        // "Connection: close" is what ends the receive loop below, which reads until the peer
        // closes. The length counts UTF-8 bytes, not characters: a body of "é" needs 2.
        auto request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
                       + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n\r\n" + body;
        auto* data = request.toRawUTF8();
        size_t left = request.getNumBytesAsUTF8();
        while (left > 0)
        {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the test
            // process.
            auto n = ::send (fd, data, left, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            data += n;
            left -= (size_t) n;
        }

        juce::MemoryOutputStream answer;
        char buffer[16384];
        for (;;)
        {
            auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            answer.write (buffer, (size_t) n);
        }
        // Keeps what follows the first blank line; the status line is dropped, so callers don't
        // see the status code. Without a blank line the result is empty, as it is when connecting
        // fails.
        text = answer.toUTF8().fromFirstOccurrenceOf ("\r\n\r\n", false, false);
    }
    close (fd);
    return text;
}

} // namespace zb::test
