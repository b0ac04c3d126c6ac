/*
 * Turns a path, query and body, or a file with form fields, into authenticated requests and sends
 * them through performWithRetry. The JSON call and the upload share one scheme: the first pass
 * uses the token AuthManager has at hand, and a 401 leads to a second and last pass with a forced
 * refresh. URLs are built on the configured API base, and for JSON calls the origin of the result
 * decides whether the token goes along. The overloads without an AuthManager forward to the shared
 * instance. No token is kept here between calls.
 */
#include "net/api/ApiClient.h"

#include "net/auth/AuthManager.h"
#include "net/http/CloudService.h"

namespace zb::net
{
namespace
{
    // Plain equality is enough because originOf lower-cases scheme and host and fills in the port
    // before two of these are compared.
    struct Origin
    {
        juce::String scheme, host;
        int port = 0;

        bool operator== (const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    };

    Origin originOf (const juce::URL& url)
    {
        Origin o;
        o.scheme = url.getScheme().toLowerCase();
        o.host = url.getDomain().toLowerCase();
        o.port = url.getPort();

        // A URL that names no port yields 0, so the scheme's default is put in: an https URL with
        // and without ":443" must count as the same origin. Other schemes keep 0.
        if (o.port == 0)
            o.port = o.scheme == "https" ? 443 : (o.scheme == "http" ? 80 : 0);

        return o;
    }

    // Zero, false and the empty string are values, not absences, so they are still sent as
    // parameters or as a body.
    bool isAbsent (const juce::var& v) { return v.isVoid() || v.isUndefined(); }

    juce::StringArray clientHeaders (const juce::String& token)
    {
        juce::StringArray lines;

        // Without a token the bearer line is left out altogether, which is how callApi addresses a
        // foreign host.
        if (token.isNotEmpty())
            lines.add (cloud::bearerPrefix + token);

        lines.add (cloud::acceptJsonHeader);
        lines.add (cloud::clientHeader);
        return lines;
    }

    Response bare401()
    {
        Response r;
        r.status = 401;
        return r;
    }
} // namespace

juce::URL apiUrl (const AuthManager& auth, const juce::String& path, const juce::var& query)
{
    juce::String text;

    // Both "api/account" and "/api/account" end up with exactly one "/" after the base, which
    // itself carries no trailing one.
    if (path.startsWithIgnoreCase ("https://"))
        text = path;
    else
        text = auth.config().apiBase + (path.startsWithChar ('/') ? "" : "/") + path;

    juce::URL url (text);

    if (auto* object = query.getDynamicObject())
    {
        for (auto& p : object->getProperties())
        {
            // An absent value drops the parameter, whereas an empty string sends it with an empty
            // value.
            if (isAbsent (p.value))
                continue;

            // An array repeats its parameter, so { id: [1, 2] } becomes id=1&id=2, and an empty
            // array adds nothing. withParameter returns a new URL, hence the assignment back.
            if (auto* items = p.value.getArray())
            {
                for (auto& item : *items)
                    url = url.withParameter (p.name.toString(), item.toString());
            }
            else
            {
                url = url.withParameter (p.name.toString(), p.value.toString());
            }
        }
    }

    return url;
}

juce::URL apiUrl (const juce::String& path, const juce::var& query)
{
    return apiUrl (AuthManager::instance(), path, query);
}

bool isApiOrigin (const AuthManager& auth, const juce::URL& url)
{
    const auto api = originOf (juce::URL (auth.config().apiBase));
    // An API base without a host matches nothing; otherwise a URL that also lacks one could
    // compare equal and be sent the token.
    return api.host.isNotEmpty() && originOf (url) == api;
}

Response callApi (AuthManager& auth, const ApiCall& call, RetryCallback onRetry, std::atomic<bool>* cancelFlag)
{
    const auto url = apiUrl (auth, call.path, call.query);

    // The token is the user's account: a full URL to another host never gets it, and without it
    // a refresh could not help, so such a call makes one pass. It still needs a sign-in.
    const bool sendsToken = isApiOrigin (auth, url);

    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass forces a refresh because the server has just refused a token that still
        // looked valid by its expiry time.
        auto token = auth.getAccessToken (pass == 1);

        // This also ends the second pass when the forced refresh fails; the caller then gets
        // unauthenticatedBody in place of the server's own 401 answer.
        if (token.isEmpty())
        {
            Response refusal;
            refusal.status = 401;
            refusal.body = unauthenticatedBody;
            return refusal;
        }

        if (! sendsToken)
            token.clear();

        // Built anew in each pass, so that the headers carry the refreshed token.
        HttpRequest request;
        request.method = call.method.toUpperCase();
        request.url = url;
        request.timeoutMs = call.timeoutMs;
        request.cancelFlag = cancelFlag;
        request.headers = clientHeaders (token);

        if (! isAbsent (call.body))
        {
            // A string goes out verbatim because JSON::toString would wrap it in quotes and escape
            // it, encoding ready-made JSON twice. The content type is JSON in either case.
            request.body = call.body.isString() ? call.body.toString() : juce::JSON::toString (call.body, true);
            request.contentType = cloud::jsonContentType;
        }

        // onRetry is copied, not moved, since a second pass needs it again. The cancel flag is
        // handed over twice, in the request and as the retry loop's own test, and may be null.
        auto response = performWithRetry (request, onRetry, [cancelFlag]
                                          { return cancelFlag != nullptr && cancelFlag->load(); });

        if (response.status != 401 || ! sendsToken)
            return response;

        // Even a new token was refused, so another refresh would not help; the server's answer is
        // replaced by the plain status.
        if (pass == 1)
            return bare401();
    }

    return bare401();
}

Response callApi (const ApiCall& call, RetryCallback onRetry, std::atomic<bool>* cancelFlag)
{
    return callApi (AuthManager::instance(), call, std::move (onRetry), cancelFlag);
}

// Unlike callApi, this takes no retry callback or cancel flag, and a missing sign-in gives a 401
// without the explaining body. A second pass sends the whole file again.
Response uploadToLibrary (AuthManager& auth,
                          const juce::File& file,
                          const juce::String& mimeType,
                          const juce::StringPairArray& fields,
                          const juce::StringArray& tags)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto token = auth.getAccessToken (pass == 1);

        if (token.isEmpty())
            return bare401();

        HttpRequest request;
        request.method = "POST";
        request.url = apiUrl (auth, cloud::uploadPath, {});
        request.timeoutMs = 120000;
        request.headers = clientHeaders (token);
        request.uploadFile = file;
        request.uploadMimeType = mimeType;
        request.formFields = fields;
        request.tags = tags;

        auto response = performWithRetry (request, {}, {});

        // Errors other than 401 go back to the caller as they are; a 401 in the second pass leaves
        // the loop for the return below.
        if (response.status != 401)
            return response;
    }

    return bare401();
}

Response uploadToLibrary (const juce::File& file,
                          const juce::String& mimeType,
                          const juce::StringPairArray& fields,
                          const juce::StringArray& tags)
{
    return uploadToLibrary (AuthManager::instance(), file, mimeType, fields, tags);
}

juce::String mimeTypeFor (const juce::String& path)
{
    // Keys are lower case and without the dot, so a lookup must be brought to that form first. The
    // map is built once, on the first call.
    static const std::map<juce::String, juce::String> table {
        { "wav", "audio/wav" },
        { "aif", "audio/aiff" },
        { "aiff", "audio/aiff" },
        { "flac", "audio/flac" },
        { "mp3", "audio/mpeg" },
        { "m4a", "audio/mp4" },
        { "aac", "audio/aac" },
        { "ogg", "audio/ogg" },
        { "mid", "audio/midi" },
        { "midi", "audio/midi" },
        { "mp4", "video/mp4" },
        { "mov", "video/quicktime" },
        { "webm", "video/webm" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "webp", "image/webp" },
        { "gif", "image/gif" },
        { "txt", "text/plain" },
        { "zip", "application/zip" },
    };

    // Only a dot after the last backslash starts an extension; the product's paths are Windows
    // paths, where a dot in a folder name is common ("old.takes\\loop").
    const int dot = path.lastIndexOfChar ('.');
    juce::String extension;

    // In "C:\old.takes\loop" the last dot is at 6 and the last backslash at 12, so there is no
    // extension and the fallback type results. "Loop.WAV" has no backslash (-1) and gives "wav".
    if (dot >= 0 && dot > path.lastIndexOfChar ('\\'))
        extension = path.substring (dot + 1).toLowerCase().trimCharactersAtStart (".");

    const auto found = table.find (extension);
    return found != table.end() ? found->second : juce::String ("application/octet-stream");
}

} // namespace zb::net
