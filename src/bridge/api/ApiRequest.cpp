#include "bridge/api/ApiRequest.h"

#include "bridge/api/ApiLog.h"
#include "bridge/api/ApiResult.h"
#include "bridge/api/BodyStore.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"

#include "net/text/ForeignJson.h"

#include <cmath>
#include <string>

namespace zb
{
namespace
{
    int readTimeout (const juce::var& request)
    {
        if (! request.hasProperty ("timeoutMs"))
            return defaultTimeoutMs;

        const auto value = request.getProperty ("timeoutMs", {});
        const double ms = value.isString() ? value.toString().getDoubleValue() : (double) value;
        if (! std::isfinite (ms))
            return defaultTimeoutMs;

        return (int) juce::jlimit ((double) minTimeoutMs, (double) maxTimeoutMs, std::trunc (ms));
    }

    // Only the letters of a method name travel; anything else could add lines to the request.
    bool isPlainMethod (const juce::String& method)
    {
        return method.isNotEmpty() && method.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    }

    // Only escapes of ASCII characters are decoded: every character that could lead out of
    // "/api" is one, and no byte that may not be UTF-8 is ever made part of a text.
    std::u32string decodeAsciiEscapes (const std::u32string& text)
    {
        std::u32string out;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == U'%' && i + 2 < text.size())
            {
                const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 1]);
                const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 2]);
                if (high >= 0 && high < 8 && low >= 0)
                {
                    out.push_back ((char32_t) (high * 16 + low));
                    i += 2;
                    continue;
                }
            }
            out.push_back (text[i]);
        }
        return out;
    }

    // The transport resolves "." and ".." segments, and a server may decode percent escapes,
    // once or more, before it resolves them: "/api/..%2f..%2fx" or "/api/%252e%252e/x" could
    // reach "/x" with the user's token. A segment may decode to no dot segment and to no slash,
    // backslash or ";" (a parameter that some servers cut off before they route).
    bool mayLeadOutOfTheApi (const juce::String& segment)
    {
        std::u32string plain;
        for (auto p = segment.getCharPointer(); ! p.isEmpty(); ++p)
            plain.push_back ((char32_t) *p);

        for (int round = 0;; ++round)
        {
            if (plain == U"." || plain == U".." || plain.find_first_of (U"/\\;") != std::u32string::npos)
                return true;

            auto decoded = decodeAsciiEscapes (plain);
            if (decoded == plain)
                return false;

            // More layers of escapes than any real path has.
            if (round == 3)
                return true;

            plain = std::move (decoded);
        }
    }

    juce::String oneLine (const juce::String& text)
    {
        return text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
    }
} // namespace

ApiRequest readApiRequest (const juce::var& argument)
{
    ApiRequest request;
    if (! argument.isObject())
        return request;

    request.call.method = argument.getProperty ("method", "GET").toString();
    request.call.path = argument.getProperty ("path", {}).toString();
    request.call.query = argument.getProperty ("query", {});
    request.call.body = argument.getProperty ("body", {});
    request.call.timeoutMs = readTimeout (argument);
    request.requestId = argument.getProperty ("requestId", {}).toString();

    // A GET that carries a body goes out as a POST; named so, it is retried as what it is and
    // not as a harmless GET.
    const auto& body = request.call.body;
    const bool hasBody = ! body.isVoid() && ! body.isUndefined() && ! (body.isString() && body.toString().isEmpty());
    if (hasBody && request.call.method.equalsIgnoreCase ("GET"))
        request.call.method = "POST";

    return request;
}

bool isApiPath (const juce::String& path)
{
    if (! path.startsWith ("/api/"))
        return false;

    // Blanks and control characters would break the request line, and reach api.log as they are.
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; c <= ' ' || (c >= 0x7f && c <= 0x9f))
            return false;

    const auto route = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    for (const auto& segment : juce::StringArray::fromTokens (route, "/", ""))
        if (mayLeadOutOfTheApi (segment))
            return false;

    return true;
}

juce::String apiLogLine (const juce::String& method, const juce::String& path, const net::Response& response)
{
    auto line = oneLine (method) + " " + pathForLog (path) + " -> " + juce::String (response.status) + " "
                + juce::String ((juce::int64) response.body.getNumBytesAsUTF8()) + "B";

    if (response.status >= 200 && response.status <= 299)
        return line + " keys " + describeJsonShape (net::parseForeignJson (response.body), 2);

    return line + " " + oneLine (response.body.substring (0, 160));
}

void Bridge::apiRequest (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    auto request = readApiRequest (argAt (args, 0));

    if (! isApiPath (request.call.path))
    {
        completion (errorResult ("Only Zembroline API paths are allowed."));
        return;
    }

    if (! isPlainMethod (request.call.method))
    {
        completion (errorResult ("That request method isn't supported."));
        return;
    }

    runOnPool ([bridge = this, request, completion, flag = alive]
               {
                   auto onRetry = [bridge, flag, requestId = request.requestId] (int seconds, int status)
                   {
                       post (bridge, flag, "retry", makeObject ({ { "requestId", requestId }, { "seconds", seconds }, { "status", status } }));
                   };

                   // A started call always runs to its end; only its answer may be dropped.
                   const auto response = net::callApi (request.call, onRetry, nullptr);
                   logApi (apiLogLine (request.call.method, request.call.path, response));
                   completion (apiResultToVar (response)); });
}
} // namespace zb
