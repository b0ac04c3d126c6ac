/*
 * Compares the exact text that the request helpers produce: the user agent, the header block, the
 * URL with its body or upload, and form-encoded parameters. Nothing is sent; each test fills in
 * plain values and checks the returned string or URL.
 */
#include "net/http/HttpRequest.h"

#include <gtest/gtest.h>

using namespace zb::net;

TEST (UserAgent, namesTheProductVersionAndTheOperatingSystem)
{
    EXPECT_EQ (userAgent(), "ZembrolinePlugin/1.0.0 (" + juce::SystemStats::getOperatingSystemName() + ")");
}

TEST (BuildHeaders, putsTheRequestLinesFirstThenUserAgentThenContentTypeOnlyForAPlainBody)
{
    struct Row
    {
        const char* body;
        const char* contentType;
        bool upload;
        const char* expectedTail;
    };
    // The first row has everything the Content-Type line needs: a body, a type and no upload. Each
    // of the others takes one of these away, and the line must disappear.
    const Row rows[] = {
        { "{}", "application/json", false, "\r\nContent-Type: application/json" },
        { "", "application/json", false, "" },
        { "{}", "", false, "" },
        { "{}", "application/json", true, "" },
    };

    for (auto& row : rows)
    {
        HttpRequest request;
        request.headers = { "Authorization: Bearer abc", "Accept: application/json" };
        request.body = row.body;
        request.contentType = row.contentType;
        if (row.upload)
            request.uploadFile = juce::File ("/tmp/take.wav");

        // Lines are separated by CRLF, with none after the last one.
        EXPECT_EQ (buildHeaders (request),
                   "Authorization: Bearer abc\r\nAccept: application/json\r\nUser-Agent: " + userAgent() + row.expectedTail)
            << "body '" << row.body << "' type '" << row.contentType << "' upload " << row.upload;
    }
}

TEST (BuildUrl, keepsTheQueryAndAttachesTheBodyOrTheUpload)
{
    HttpRequest request;
    request.url = juce::URL ("https://api.example/api/x?a=1&b=two%20words");

    // Passing true includes the query in the text. The space must stay as %20, neither decoded nor
    // escaped a second time.
    EXPECT_EQ (buildUrl (request).toString (true), "https://api.example/api/x?a=1&b=two%20words");
    EXPECT_TRUE (buildUrl (request).getPostData().isEmpty());

    request.body = "{\"k\":1}";
    auto withBody = buildUrl (request);
    EXPECT_EQ (withBody.toString (true), "https://api.example/api/x?a=1&b=two%20words");
    EXPECT_EQ (withBody.getPostData(), "{\"k\":1}");

    // The body set above is still in the request, so this shows that the upload wins over it.
    request.uploadFile = juce::File ("/tmp/take.wav");
    auto withUpload = buildUrl (request);
    EXPECT_EQ (withUpload.toString (true), "https://api.example/api/x?a=1&b=two%20words");
    EXPECT_TRUE (withUpload.getPostData().isEmpty()) << "an upload never sends the plain body";
}

TEST (FormEncode, escapesAsUrlParametersAndJoinsInKeyOrder)
{
    struct Row
    {
        std::vector<std::pair<const char*, const char*>> pairs;
        const char* expected;
    };
    // A space becomes %20, and a plus inside a key or value becomes %2B. The order is that of
    // insertion, not of the alphabet: grant_type stays ahead of client_id.
    const Row rows[] = {
        { {}, "" },
        { { { "scope", "openid profile" } }, "scope=openid%20profile" },
        { { { "resource", "https://api.example/" } }, "resource=https%3A%2F%2Fapi.example%2F" },
        { { { "grant_type", "refresh_token" }, { "client_id", "abc-1.2~(x)" } }, "grant_type=refresh_token&client_id=abc-1.2~(x)" },
        { { { "a+b", "c&d=e" } }, "a%2Bb=c%26d%3De" },
        { { { "name", "Caf\xc3\xa9" } }, "name=Caf%C3%A9" },
    };

    for (auto& row : rows)
    {
        juce::StringPairArray pairs;
        // Decoded explicitly, so that the two bytes of the accented letter become one character
        // and are escaped as %C3%A9.
        for (auto& [key, value] : row.pairs)
            pairs.set (juce::String::fromUTF8 (key), juce::String::fromUTF8 (value));
        EXPECT_EQ (formEncode (pairs), row.expected);
    }
}
