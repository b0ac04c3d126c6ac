#include "net/http/HttpRequest.h"

#ifndef ZB_VERSION
#define ZB_VERSION "1.0.0"
#endif

namespace zb::net
{
juce::String userAgent()
{
    return "ZembrolinePlugin/" ZB_VERSION " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

juce::String buildHeaders (const HttpRequest& request)
{
    juce::StringArray lines (request.headers);
    lines.add ("User-Agent: " + userAgent());

    if (request.body.isNotEmpty() && request.contentType.isNotEmpty() && request.uploadFile == juce::File())
        lines.add ("Content-Type: " + request.contentType);

    return lines.joinIntoString ("\r\n");
}

juce::URL buildUrl (const HttpRequest& request)
{
    // Unlike a form post, the URL's own parameters stay in the query string: the body travels
    // alone, so a JSON body is never prefixed with form-encoded parameters.
    auto url = request.url;

    if (request.uploadFile != juce::File())
    {
        auto mime = request.uploadMimeType.isNotEmpty() ? request.uploadMimeType : juce::String ("application/octet-stream");
        return url.withFileToUpload ("file", request.uploadFile, mime);
    }

    if (request.body.isNotEmpty())
        return url.withPOSTData (request.body);

    return url;
}

juce::String formEncode (const juce::StringPairArray& pairs)
{
    juce::StringArray pieces;
    auto& keys = pairs.getAllKeys();
    auto& values = pairs.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
        pieces.add (juce::URL::addEscapeChars (keys[i], true, true) + "=" + juce::URL::addEscapeChars (values[i], true, true));

    return pieces.joinIntoString ("&");
}

} // namespace zb::net
