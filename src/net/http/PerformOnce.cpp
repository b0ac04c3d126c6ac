/*
 * Runs a single HTTP attempt and turns however it ended into a Response. performOnce checks the
 * caller's cancel flag, opens a connection, lists it in the registry and then hands the request,
 * translated by toTransport, to perform, while MemorySink gathers the body. Only a completed
 * transfer has its body decoded and returned. The other outcomes become an error text, and a
 * cancelled registry outranks a missing, oversized or broken-off answer.
 */
#include "net/http/PerformOnce.h"

#include "net/http/HttpTransport.h"
#include "net/http/RequestRegistry.h"
#include "net/text/ForeignText.h"

#include <algorithm>

namespace zb::net
{
namespace
{
    /** Collects the whole body in memory; this path is for JSON-sized answers. */
    struct MemorySink final : TransportSink
    {
        juce::MemoryBlock bytes;
        // Length of the real content. The block may be larger because of the doubling, so the body
        // must be read up to here and not up to bytes.getSize().
        size_t used = 0;

        // With a full block of 100 bytes, a piece of 20 grows it to max (120, 200) = 200, which
        // leaves 80 spare for the next pieces. The result is always true, so this sink never stops
        // a transfer.
        bool bodyReceived (const void* data, size_t size) override
        {
            // Grows by doubling: one reallocation per piece would copy a large answer over
            // and over.
            if (used + size > bytes.getSize())
                bytes.setSize (std::max (used + size, bytes.getSize() * 2));
            // The cast to int holds because toTransport caps the body at maxAnswerBytes, 64 MiB,
            // far below the int limit.
            bytes.copyFrom (data, (int) used, size);
            used += size;
            return true;
        }
    };

    juce::String quotedForDisposition (const juce::String& text)
    {
        // A quote or a line break would end the field name early and let a file name shape
        // the rest of the multipart body.
        return text.replace ("\"", "%22").replace ("\r", "%0D").replace ("\n", "%0A");
    }

    // Text joins the last piece unless that is a file, because a piece is either bytes or a file.
    // An upload therefore ends up as three pieces: text, file, text.
    void addText (std::vector<BodyPiece>& pieces, const juce::String& text)
    {
        if (pieces.empty() || pieces.back().file != juce::File())
            pieces.emplace_back();
        pieces.back().bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** The multipart body of an upload: the fields in key order, one "tags" field per tag,
        then the file part "file". Returns the boundary. */
    juce::String buildMultipart (const HttpRequest& request, std::vector<BodyPiece>& pieces)
    {
        // The random part makes it unlikely that the content contains the boundary. Delimiter
        // lines put two more dashes in front of it.
        auto boundary = "------zembroline" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

        auto field = [&] (const juce::String& name, const juce::String& value)
        {
            addText (pieces,
                     "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedForDisposition (name)
                         + "\"\r\n\r\n" + value + "\r\n");
        };

        auto& keys = request.formFields.getAllKeys();
        auto& values = request.formFields.getAllValues();
        for (int i = 0; i < keys.size(); ++i)
            field (keys[i], values[i]);

        for (auto& tag : request.tags)
            field ("tags", tag);

        auto mime = request.uploadMimeType.isNotEmpty() ? request.uploadMimeType : juce::String ("application/octet-stream");
        addText (pieces,
                 "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
                     + quotedForDisposition (request.uploadFile.getFileName()) + "\"\r\nContent-Type: " + mime + "\r\nContent-Transfer-Encoding: binary\r\n\r\n");

        BodyPiece file;
        file.file = request.uploadFile;
        pieces.push_back (std::move (file));

        // The leading line break separates the file's bytes from the delimiter, and the two dashes
        // after the boundary mark the end of the whole body.
        addText (pieces, "\r\n--" + boundary + "--\r\n");
        return boundary;
    }

    TransportRequest toTransport (const HttpRequest& request)
    {
        TransportRequest out;
        const bool isUpload = request.uploadFile != juce::File();

        out.url = buildUrl (request).toString (true);
        out.headers.addLines (buildHeaders (request));
        // A POST without a body still counts as sending one, so it carries Content-Length: 0; a
        // DELETE without a body sends none.
        out.sendBody = isUpload || request.body.isNotEmpty() || request.method == "POST";

        if (isUpload)
        {
            auto boundary = buildMultipart (request, out.body);
            // buildHeaders leaves Content-Type out for uploads, since the boundary is known only
            // once the body has been built.
            out.headers.add ("Content-Type: multipart/form-data; boundary=" + boundary);
        }
        else if (request.body.isNotEmpty())
        {
            out.body.emplace_back();
            out.body.back().bytes.append (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8());
        }

        // A GET that carries a body or an upload goes out as POST.
        out.method = request.method == "GET" && out.sendBody ? juce::String ("POST") : request.method;

        out.connectTimeoutMs = request.timeoutMs;
        out.responseTimeoutMs = request.timeoutMs;
        out.idleTimeoutMs = request.timeoutMs;
        out.maxRedirects = 5;
        out.maxBodyBytes = maxAnswerBytes;
        out.cancelFlag = request.cancelFlag;
        return out;
    }

    // Tells a failure that coincides with cancelAll from a genuine one, so that a shutdown isn't
    // reported as a network error.
    bool registryCancelled (const HttpRequest& request)
    {
        return request.registry != nullptr && request.registry->cancelled.load();
    }

    Response cancelledResponse (int status)
    {
        Response response;
        response.status = status;
        response.error = errors::cancelled;
        return response;
    }
} // namespace

Response performOnce (const HttpRequest& request)
{
    if (request.cancelFlag != nullptr && request.cancelFlag->load())
        return cancelledResponse (0);

    auto connection = HttpConnection::create();

    // add refuses once the registry is cancelled, so a connection created too late for cancelAll
    // to see never starts its transfer.
    if (request.registry != nullptr && ! request.registry->add (connection.get()))
        return cancelledResponse (0);

    // Declared after connection so that it is destroyed first: its remove waits for a running
    // cancelAll and drops the pointer before the connection is freed. In the opposite order,
    // cancelAll could call a destroyed object.
    RequestRegistry::ScopedEntry entry (request.registry, connection.get());

    MemorySink sink;
    auto result = connection->perform (toTransport (request), sink);

    Response response;

    switch (result.outcome)
    {
        case TransferOutcome::completed:
            response.status = result.status;
            response.headers = result.headers;
            response.body = decodeForeignText (sink.bytes.getData(), sink.used);
            return response;

        case TransferOutcome::cancelled:
            return cancelledResponse (result.status);

        case TransferOutcome::noResponse:
            if (registryCancelled (request))
                return cancelledResponse (0);
            response.error = errors::noConnection;
            return response;

        case TransferOutcome::uploadFailed:
            response.error = errors::uploadUnreadable;
            return response;

        case TransferOutcome::tooLarge:
            // Held whole in memory, an endless answer would take the host down with it.
            if (registryCancelled (request))
                return cancelledResponse (0);
            // status stays 0, just as when nothing answered, so performWithRetry recognises this
            // case by its error text.
            response.error = errors::tooLarge;
            return response;

        case TransferOutcome::timedOut:
        case TransferOutcome::interrupted:
        case TransferOutcome::stopped:
            // A truncated answer is never handed on as if it were whole.
            if (registryCancelled (request))
                return cancelledResponse (result.status);
            // An answer that broke off after a 200 comes back with status 200, an error and an
            // empty body, so callers can't judge success by status alone.
            response.status = result.status;
            response.headers = result.headers;
            response.error = result.outcome == TransferOutcome::timedOut ? errors::timedOut : errors::interrupted;
            return response;
    }

    // Reached only by a value outside the enumeration, as every case above returns.
    response.error = errors::noConnection;
    return response;
}

} // namespace zb::net
