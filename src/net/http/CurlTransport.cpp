// The libcurl implementation of the transport seam. One easy handle per hop inside a private
// multi handle: the multi loop lets cancel() wake a blocked transfer at once
// (curl_multi_wakeup) and lets us keep our own time-outs, so a quiet event stream is never
// killed by a low-speed rule. Redirects are followed here rather than by curl so that the
// Authorization header provably stays with its origin.

#include "net/http/HttpTransport.h"

#include "net/http/ResponseHead.h"
#include "net/text/ForeignText.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace zb::net
{
namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int pollSliceMs = 25;

    /** Longest wait at exit for cancelled transfers to leave the TLS library. */
    constexpr int exitUnwindMs = 1000;

    /** Every transfer inside perform, so that the end of the process can stop them. */
    struct LiveTransfers
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<HttpConnection*> running;
        bool closed = false;
    };

    LiveTransfers& liveTransfers()
    {
        // Never destroyed: transfers may still leave it while static objects are torn down.
        static auto* live = new LiveTransfers();
        return *live;
    }

    void endEveryTransferAtExit()
    {
        auto& live = liveTransfers();
        std::unique_lock<std::mutex> guard (live.lock);
        live.closed = true;

        for (auto* connection : live.running)
            connection->cancel();

        // A cancelled transfer returns within one poll slice; the bound only guards against
        // a sink that never comes back.
        live.changed.wait_for (guard, std::chrono::milliseconds (exitUnwindMs), [&]
                               { return live.running.empty(); });
    }

    void ensureCurlInitialised()
    {
        static const bool initialised = []
        {
            curl_global_init (CURL_GLOBAL_DEFAULT);
            // Exit handlers run in reverse order of registration, so this one runs before the
            // TLS library's own, which curl_global_init has just registered: no worker is left
            // inside the TLS library while it is torn down.
            std::atexit (endEveryTransferAtExit);
            return true;
        }();
        juce::ignoreUnused (initialised);
    }

    /** Holds a transfer in the live list for the length of perform; refused once the process
        is ending. */
    class LiveTransfer
    {
    public:
        explicit LiveTransfer (HttpConnection& c)
            : connection (c)
        {
            auto& live = liveTransfers();
            std::lock_guard<std::mutex> guard (live.lock);
            admitted = ! live.closed;
            if (admitted)
                live.running.push_back (&connection);
        }

        ~LiveTransfer()
        {
            if (! admitted)
                return;

            auto& live = liveTransfers();
            {
                std::lock_guard<std::mutex> guard (live.lock);
                live.running.erase (std::find (live.running.begin(), live.running.end(), &connection));
            }
            live.changed.notify_all();
        }

        bool isAdmitted() const { return admitted; }

    private:
        HttpConnection& connection;
        bool admitted = false;
    };

    juce::int64 millisSince (Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    }

    juce::String originOf (const juce::String& url)
    {
        // scheme://host[:port], lower-cased; the default port is made explicit so that
        // "https://a" and "https://a:443" count as one origin.
        auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        auto rest = url.fromFirstOccurrenceOf ("://", false, false);
        auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                             .upToFirstOccurrenceOf ("?", false, false)
                             .upToFirstOccurrenceOf ("#", false, false);
        authority = authority.fromLastOccurrenceOf ("@", false, false).toLowerCase();

        auto hostPart = authority;
        juce::String port;
        if (authority.startsWith ("["))
        {
            hostPart = authority.upToFirstOccurrenceOf ("]", true, false);
            port = authority.fromFirstOccurrenceOf ("]", false, false).fromFirstOccurrenceOf (":", false, false);
        }
        else if (authority.containsChar (':'))
        {
            hostPart = authority.upToLastOccurrenceOf (":", false, false);
            port = authority.fromLastOccurrenceOf (":", false, false);
        }

        if (port.isEmpty())
            port = scheme == "https" ? "443" : "80";

        return scheme + "://" + hostPart + ":" + port;
    }

    bool isHeaderNamed (const juce::String& line, const char* name)
    {
        return line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name);
    }

    bool hasHeader (const juce::StringArray& lines, const char* name)
    {
        for (auto& line : lines)
            if (isHeaderNamed (line, name))
                return true;
        return false;
    }

    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    CURLcode addTrustedCaFromEnvironment (CURL*, void* sslContext, void*)
    {
        // An extra CA next to the system store, so a local HTTPS stand-in can be trusted
        // without turning verification off.
        if (auto* path = std::getenv ("SSL_CERT_FILE"); path != nullptr && *path != 0)
            if (auto* store = SSL_CTX_get_cert_store (static_cast<SSL_CTX*> (sslContext)))
                X509_STORE_load_file (store, path);

        return CURLE_OK;
    }

    /** Streams the body pieces to curl; files are opened when their turn comes. */
    struct BodyReader
    {
        const std::vector<BodyPiece>* pieces = nullptr;
        size_t index = 0;
        size_t offset = 0;
        std::unique_ptr<juce::FileInputStream> file;
        bool failed = false;
        Clock::time_point* activity = nullptr;

        void rewind()
        {
            index = 0;
            offset = 0;
            file.reset();
        }

        size_t read (char* buffer, size_t capacity)
        {
            while (index < pieces->size())
            {
                auto& piece = (*pieces)[index];

                if (piece.file != juce::File())
                {
                    if (file == nullptr)
                    {
                        file = std::make_unique<juce::FileInputStream> (piece.file);
                        if (! file->openedOk())
                        {
                            failed = true;
                            return CURL_READFUNC_ABORT;
                        }
                    }

                    auto got = file->read (buffer, (int) std::min<size_t> (capacity, 1 << 20));
                    if (got < 0)
                    {
                        failed = true;
                        return CURL_READFUNC_ABORT;
                    }
                    if (got > 0)
                        return (size_t) got;

                    file.reset();
                    ++index;
                    continue;
                }

                auto remaining = piece.bytes.getSize() - offset;
                if (remaining == 0)
                {
                    ++index;
                    offset = 0;
                    continue;
                }

                auto n = std::min (remaining, capacity);
                memcpy (buffer, static_cast<const char*> (piece.bytes.getData()) + offset, n);
                offset += n;
                return n;
            }

            return 0;
        }

        static size_t callback (char* buffer, size_t size, size_t count, void* user)
        {
            auto* reader = static_cast<BodyReader*> (user);
            // Sending counts as activity: a long upload is not a silent server.
            *reader->activity = Clock::now();
            return reader->read (buffer, size * count);
        }

        static int seek (void* user, curl_off_t offset, int origin)
        {
            if (offset != 0 || origin != SEEK_SET)
                return CURL_SEEKFUNC_CANTSEEK;
            static_cast<BodyReader*> (user)->rewind();
            return CURL_SEEKFUNC_OK;
        }
    };

    /** What one hop (one request and its response) learned. */
    struct Hop
    {
        TransportSink* sink = nullptr;
        const TransportRequest* request = nullptr;
        bool followRedirects = false;

        ResponseHead head;
        bool isRedirect = false;
        bool finalStarted = false;

        bool stoppedBySink = false;
        bool tooLarge = false;
        juce::int64 bodyBytes = 0;
        Clock::time_point lastActivity = Clock::now();

        /** False when the sink stopped the transfer. */
        bool headerLine (const char* data, size_t size)
        {
            lastActivity = Clock::now();

            if (head.take (data, size) != ResponseHead::Line::end)
                return true;

            isRedirect = followRedirects && isRedirectStatus (head.status) && head.headers.containsKey ("Location");
            return isRedirect || startFinal();
        }

        /** A final status line arrived but its headers are still incomplete: the answer
            began, so losing the rest is a cut-off answer, not an unreachable server. */
        bool hasStatus() const { return head.status >= 200 && ! head.done; }

        bool startFinal()
        {
            finalStarted = true;
            if (! sink->responseStarted (head.status, head.headers))
            {
                stoppedBySink = true;
                return false;
            }
            return true;
        }

        bool body (const char* data, size_t size)
        {
            lastActivity = Clock::now();

            if (isRedirect)
                return true; // the body of a followed redirect is never anyone's answer

            if (! finalStarted && ! startFinal())
                return false;

            if (request->maxBodyBytes >= 0 && bodyBytes + (juce::int64) size > request->maxBodyBytes)
            {
                tooLarge = true;
                return false;
            }

            bodyBytes += (juce::int64) size;
            if (! sink->bodyReceived (data, size))
            {
                stoppedBySink = true;
                return false;
            }
            return true;
        }

        static size_t headerCallback (char* data, size_t size, size_t count, void* user)
        {
            auto* hop = static_cast<Hop*> (user);
            return hop->headerLine (data, size * count) ? size * count : 0;
        }

        static size_t writeCallback (char* data, size_t size, size_t count, void* user)
        {
            return static_cast<Hop*> (user)->body (data, size * count) ? size * count : 0;
        }
    };

    struct CurlSlist
    {
        curl_slist* list = nullptr;
        ~CurlSlist() { curl_slist_free_all (list); }
        void add (const juce::String& line) { list = curl_slist_append (list, line.toRawUTF8()); }
    };

    class CurlConnection final : public HttpConnection
    {
    public:
        CurlConnection() { ensureCurlInitialised(); }

        void cancel() override
        {
            cancelRequested = true;
            std::lock_guard<std::mutex> guard (multiLock);
            if (activeMulti != nullptr)
                curl_multi_wakeup (activeMulti);
        }

        bool isCancelled() const override { return cancelRequested.load(); }

        TransferResult perform (const TransportRequest& request, TransportSink& sink) override
        {
            TransferResult result;
            const auto start = Clock::now();

            // Declared first so that it ends last, after every curl handle of the transfer.
            LiveTransfer live (*this);
            if (! live.isAdmitted())
            {
                result.outcome = TransferOutcome::cancelled;
                result.detail = "the process is ending";
                return result;
            }

            auto url = request.url;
            auto method = request.method;
            auto sendBody = request.sendBody;
            const auto firstOrigin = originOf (url);

            juce::int64 bodySize = 0;
            if (sendBody)
            {
                for (auto& piece : request.body)
                {
                    if (piece.file != juce::File())
                    {
                        if (! piece.file.existsAsFile())
                        {
                            result.outcome = TransferOutcome::uploadFailed;
                            result.detail = "body file missing";
                            return result;
                        }
                        bodySize += piece.file.getSize();
                    }
                    else
                    {
                        bodySize += (juce::int64) piece.bytes.getSize();
                    }
                }
            }

            for (int redirects = 0;; ++redirects)
            {
                if (shouldStop (request))
                {
                    result.outcome = TransferOutcome::cancelled;
                    return result;
                }

                juce::StringArray headers;
                const bool sameOrigin = originOf (url) == firstOrigin;
                for (auto& line : request.headers)
                {
                    if (! sameOrigin && isHeaderNamed (line, "Authorization"))
                        continue;
                    if (! sendBody && request.sendBody && isHeaderNamed (line, "Content-Type"))
                        continue; // the redirect turned the request into a GET without the body
                    headers.add (line);
                }

                Hop hop;
                hop.sink = &sink;
                hop.request = &request;
                hop.followRedirects = redirects < request.maxRedirects;

                BodyReader reader;
                reader.pieces = &request.body;
                reader.activity = &hop.lastActivity;

                auto outcome = runHop (request, url, method, sendBody, bodySize, headers, hop, reader, start, result.detail);

                result.status = hop.head.status;
                result.headers = hop.head.headers;
                result.bodyBytes = hop.bodyBytes;
                result.finalUrl = url;

                if (outcome != TransferOutcome::completed)
                {
                    result.outcome = outcome;
                    if (outcome == TransferOutcome::noResponse || (outcome == TransferOutcome::cancelled && ! hop.finalStarted))
                    {
                        result.status = 0;
                        result.headers.clear();
                    }
                    return result;
                }

                if (! hop.isRedirect)
                {
                    // A final answer without a body (or a HEAD answer) still starts its response.
                    if (! hop.finalStarted && ! hop.startFinal())
                    {
                        result.outcome = TransferOutcome::stopped;
                        return result;
                    }
                    result.outcome = TransferOutcome::completed;
                    return result;
                }

                auto next = nextUrl;
                if (! (next.startsWithIgnoreCase ("http://") || next.startsWithIgnoreCase ("https://")))
                {
                    // Not a place we go; the redirect itself is the answer.
                    hop.isRedirect = false;
                    result.outcome = hop.startFinal() ? TransferOutcome::completed : TransferOutcome::stopped;
                    return result;
                }

                if (hop.head.status == 303 && method != "HEAD")
                {
                    method = "GET";
                    sendBody = false;
                }
                else if ((hop.head.status == 301 || hop.head.status == 302) && method == "POST")
                {
                    method = "GET";
                    sendBody = false;
                }

                url = next;
            }
        }

    private:
        std::atomic<bool> cancelRequested { false };
        std::mutex multiLock;
        CURLM* activeMulti = nullptr;
        juce::String nextUrl;

        static int idleTimeoutFor (const TransportRequest& request, const Hop& hop)
        {
            // Only a final 2xx body gets the quiet allowance; a redirect's or an error's
            // body that stalls is a server in trouble.
            const bool successBody = ! hop.isRedirect && hop.head.status >= 200 && hop.head.status <= 299;
            return successBody && request.successIdleTimeoutMs >= 0 ? request.successIdleTimeoutMs : request.idleTimeoutMs;
        }

        bool shouldStop (const TransportRequest& request) const
        {
            return cancelRequested.load() || (request.cancelFlag != nullptr && request.cancelFlag->load());
        }

        TransferOutcome runHop (const TransportRequest& request,
                                const juce::String& url,
                                const juce::String& method,
                                bool sendBody,
                                juce::int64 bodySize,
                                const juce::StringArray& headerLines,
                                Hop& hop,
                                BodyReader& reader,
                                Clock::time_point start,
                                juce::String& detail)
        {
            char errorBuffer[CURL_ERROR_SIZE] = {};
            std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> easy (curl_easy_init(), curl_easy_cleanup);
            std::unique_ptr<CURLM, decltype (&curl_multi_cleanup)> multi (curl_multi_init(), curl_multi_cleanup);
            if (easy == nullptr || multi == nullptr)
            {
                detail = "curl could not be initialised";
                return TransferOutcome::noResponse;
            }

            auto* e = easy.get();

            curl_easy_setopt (e, CURLOPT_URL, url.toRawUTF8());
            curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt (e, CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1);
            curl_easy_setopt (e, CURLOPT_ERRORBUFFER, errorBuffer);
            curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt (e, CURLOPT_SSL_CTX_FUNCTION, addTrustedCaFromEnvironment);
            curl_easy_setopt (e, CURLOPT_FORBID_REUSE, 1L);
            if (request.connectTimeoutMs > 0)
                curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);

            curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, Hop::headerCallback);
            curl_easy_setopt (e, CURLOPT_HEADERDATA, &hop);
            curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, Hop::writeCallback);
            curl_easy_setopt (e, CURLOPT_WRITEDATA, &hop);

            if (method == "HEAD")
            {
                curl_easy_setopt (e, CURLOPT_NOBODY, 1L);
            }
            else if (sendBody)
            {
                curl_easy_setopt (e, CURLOPT_POST, 1L);
                curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) bodySize);
                curl_easy_setopt (e, CURLOPT_READFUNCTION, BodyReader::callback);
                curl_easy_setopt (e, CURLOPT_READDATA, &reader);
                curl_easy_setopt (e, CURLOPT_SEEKFUNCTION, BodyReader::seek);
                curl_easy_setopt (e, CURLOPT_SEEKDATA, &reader);
                if (method != "POST")
                    curl_easy_setopt (e, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());
            }
            else if (method == "GET")
            {
                curl_easy_setopt (e, CURLOPT_HTTPGET, 1L);
            }
            else
            {
                curl_easy_setopt (e, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());
            }

            // Exactly the caller's lines: curl's own Accept, Expect and form Content-Type are
            // switched off so that what the service sees is what the layer above decided.
            CurlSlist lines;
            for (auto& line : headerLines)
                lines.add (line);
            if (! hasHeader (headerLines, "Accept"))
                lines.add ("Accept:");
            if (! hasHeader (headerLines, "Content-Type"))
                lines.add ("Content-Type:");
            lines.add ("Expect:");
            curl_easy_setopt (e, CURLOPT_HTTPHEADER, lines.list);

            curl_multi_add_handle (multi.get(), e);
            {
                std::lock_guard<std::mutex> guard (multiLock);
                activeMulti = multi.get();
            }

            auto outcome = TransferOutcome::completed;
            bool connected = false;
            bool done = false;
            CURLcode code = CURLE_OK;

            while (! done)
            {
                if (shouldStop (request))
                {
                    outcome = TransferOutcome::cancelled;
                    break;
                }

                int running = 0;
                curl_multi_perform (multi.get(), &running);

                int queued = 0;
                while (auto* message = curl_multi_info_read (multi.get(), &queued))
                {
                    if (message->msg == CURLMSG_DONE)
                    {
                        code = message->data.result;
                        done = true;
                    }
                }
                if (done)
                    break;

                if (! connected)
                {
                    curl_off_t connectTime = 0;
                    curl_easy_getinfo (e, url.startsWithIgnoreCase ("https:") ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connectTime);
                    if (connectTime > 0)
                    {
                        connected = true;
                        hop.lastActivity = Clock::now();
                    }
                }

                if (request.totalTimeoutMs > 0 && millisSince (start) > request.totalTimeoutMs)
                {
                    outcome = hop.finalStarted ? TransferOutcome::timedOut : TransferOutcome::noResponse;
                    detail = "the whole exchange took too long";
                    break;
                }

                if (connected && ! hop.head.done && request.responseTimeoutMs > 0
                    && millisSince (hop.lastActivity) > request.responseTimeoutMs)
                {
                    outcome = hop.hasStatus() ? TransferOutcome::timedOut : TransferOutcome::noResponse;
                    detail = "no answer within the time-out";
                    break;
                }

                if (const auto idleMs = idleTimeoutFor (request, hop);
                    hop.head.done && idleMs > 0 && millisSince (hop.lastActivity) > idleMs)
                {
                    outcome = hop.isRedirect ? TransferOutcome::noResponse : TransferOutcome::timedOut;
                    detail = "no data within the time-out";
                    break;
                }

                curl_multi_poll (multi.get(), nullptr, 0, pollSliceMs, nullptr);
            }

            {
                std::lock_guard<std::mutex> guard (multiLock);
                activeMulti = nullptr;
            }

            if (done)
            {
                if (code == CURLE_OK && ! hop.head.done)
                {
                    // curl takes a close in the middle of the headers as the end of the answer.
                    outcome = hop.hasStatus() ? TransferOutcome::interrupted : TransferOutcome::noResponse;
                    detail = "the connection closed before the headers ended";
                }
                else if (code == CURLE_OK)
                {
                    outcome = TransferOutcome::completed;
                    if (hop.isRedirect)
                    {
                        char* location = nullptr;
                        curl_easy_getinfo (e, CURLINFO_REDIRECT_URL, &location);
                        // The server's Location bytes, resolved by curl.
                        nextUrl = location != nullptr ? decodeForeignText (location, strlen (location)) : juce::String();
                    }
                }
                else if (hop.tooLarge)
                    outcome = TransferOutcome::tooLarge;
                else if (hop.stoppedBySink)
                    outcome = TransferOutcome::stopped;
                else if (reader.failed)
                    outcome = TransferOutcome::uploadFailed;
                else if (hop.finalStarted || (hop.head.done && ! hop.isRedirect) || hop.hasStatus())
                    outcome = code == CURLE_OPERATION_TIMEDOUT ? TransferOutcome::timedOut : TransferOutcome::interrupted;
                else
                    outcome = TransferOutcome::noResponse;

                if (code != CURLE_OK && detail.isEmpty())
                    detail = errorBuffer[0] != 0 ? decodeForeignText (errorBuffer, strnlen (errorBuffer, sizeof (errorBuffer)))
                                                 : juce::String (curl_easy_strerror (code));
            }

            curl_multi_remove_handle (multi.get(), e);
            return outcome;
        }
    };
} // namespace

std::unique_ptr<HttpConnection> HttpConnection::create()
{
    return std::make_unique<CurlConnection>();
}

const char* describe (TransferOutcome outcome)
{
    switch (outcome)
    {
        case TransferOutcome::completed:
            return "completed";
        case TransferOutcome::noResponse:
            return "no response";
        case TransferOutcome::cancelled:
            return "cancelled";
        case TransferOutcome::stopped:
            return "stopped";
        case TransferOutcome::timedOut:
            return "timed out";
        case TransferOutcome::interrupted:
            return "interrupted";
        case TransferOutcome::tooLarge:
            return "too large";
        case TransferOutcome::uploadFailed:
            return "upload file unreadable";
    }
    return "unknown";
}

} // namespace zb::net
