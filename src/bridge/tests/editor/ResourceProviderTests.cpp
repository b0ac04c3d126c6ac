/*
 * Checks what the editor serves to its page and which addresses the page may open. Embedded files
 * are requested by path and compared with the WebAssets table, while a stored body is put in the
 * body store and fetched by its id under /__body/. The navigation test calls the web view's
 * callbacks directly and records the links that would have gone to the system browser.
 */
#include "bridge/api/BodyStore.h"
#include "bridge/editor/ZembrolineEditor.h"
#include "bridge/platform/SystemBrowser.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/TempHome.h"

#include <WebAssets.h>
#include <gtest/gtest.h>

ZB_TEST_TEMP_HOME;
ZB_TEST_MESSAGE_THREAD;

namespace zb
{
namespace
{
    juce::String textOf (const WebResource& resource)
    {
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int) resource.data.size());
    }

    juce::String embedded (const char* resourceName)
    {
        int size = 0;
        const auto* data = WebAssets::getNamedResource (resourceName, size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    /** Records what would have opened in the system browser. */
    struct RecordedBrowser
    {
        RecordedBrowser()
        {
            // The callback captures this, so the recorder must stay where it was built, and the
            // destructor has to take the callback out before the list goes.
            setSystemBrowserForTesting ([this] (const juce::String& url)
                                        { opened.add (url); });
        }
        ~RecordedBrowser() { setSystemBrowserForTesting ({}); }
        juce::StringArray opened;
    };
} // namespace

TEST (ResourceProvider, PathsNameEmbeddedFilesByTheirLastSegment)
{
    struct Case
    {
        const char* path;
        const char* resource; // nullptr: no resource
        const char* mime;
    };
    // Only the last segment is looked up, so /assets/js/zb-host.js and /zb-host.js reach the same
    // resource. A query is dropped, an empty path means the index page, and case matters:
    // /ZB-host.js finds nothing.
    const Case cases[] = {
        { "/", "index_html", "text/html; charset=utf-8" },
        { "", "index_html", "text/html; charset=utf-8" },
        { "/?tab=library", "index_html", "text/html; charset=utf-8" },
        { "/index.html?v=2", "index_html", "text/html; charset=utf-8" },
        { "/assets/js/zb-host.js", "zbhost_js", "text/javascript; charset=utf-8" },
        { "/zb-host.js", "zbhost_js", "text/javascript; charset=utf-8" },
        { "/ZB-host.js", nullptr, "" },
        { "/favicon.ico", nullptr, "" },
        // In the table but not built into this program yet: the lookup gives nothing.
        { "/app.js", nullptr, "" },
        { "/__body/", nullptr, "" },
    };
    for (const auto& c : cases)
    {
        const auto resource = ZembrolineEditor::serveResource (c.path);
        if (c.resource == nullptr)
        {
            EXPECT_FALSE (resource) << c.path;
            continue;
        }
        ASSERT_TRUE (resource) << c.path;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        EXPECT_EQ (textOf (*resource), embedded (c.resource)) << c.path;
        // A failed lookup in the table gives an empty string, and two empty texts would pass the
        // comparison above.
        EXPECT_TRUE (textOf (*resource).isNotEmpty()) << c.path;
    }
}

TEST (ResourceProvider, TheEmbeddedLookupRefusesNamesItDoesNotHold)
{
    for (const char* name : { "", "index.html", "INDEX_HTML", "app_js" })
    {
        // Starting at 7 shows that the lookup itself sets the size to 0 when it finds nothing.
        int size = 7;
        EXPECT_EQ (WebAssets::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 0;
    EXPECT_EQ (WebAssets::getNamedResource (nullptr, size), nullptr);
}

TEST (ResourceProvider, AStoredBodyIsServedOnceAsJson)
{
    // The 30000 repeats make a body of 60,014 characters, so the test also covers a long text
    // coming back whole.
    const auto body = "{\"items\": [" + juce::String::repeatedString ("1,", 30000) + "1]}";
    const auto id = BodyStore::put (body);

    // With a query attached the id doesn't match. The miss must not use up the body either, since
    // the plain request that follows still has to get it.
    EXPECT_FALSE (ZembrolineEditor::serveResource ("/__body/" + id + "?x=1"));

    const auto served = ZembrolineEditor::serveResource ("/__body/" + id);
    ASSERT_TRUE (served);
    EXPECT_EQ (served->mimeType, "application/json; charset=utf-8");
    EXPECT_EQ (textOf (*served), body);
    EXPECT_FALSE (ZembrolineEditor::serveResource ("/__body/" + id));
}

TEST (ResourceProvider, MimeTypesFollowTheExtensionInAnyCase)
{
    // The part after the last dot decides, so a.tar.gz is judged as gz, which gets the general
    // type. A name without a dot is taken whole, which is why png alone is an image.
    const std::pair<const char*, const char*> cases[] = {
        { "a.html", "text/html; charset=utf-8" },
        { "a.JS", "text/javascript; charset=utf-8" },
        { "a.css", "text/css; charset=utf-8" },
        { "a.svg", "image/svg+xml" },
        { "LOGO.PNG", "image/png" },
        { "a.woff2", "font/woff2" },
        { "a.woff", "font/woff" },
        { "a.ttf", "font/ttf" },
        { "a.json", "application/json; charset=utf-8" },
        { "a.ico", "application/octet-stream" },
        { "png", "image/png" },
        { "a.tar.gz", "application/octet-stream" },
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ (mimeTypeFor (name), mime) << name;
}

TEST (NavigationFilter, OnlyTheProviderRootAndAboutBlankLoadAndOnlyWebLinksOpenOutside)
{
    struct Case
    {
        const char* url;
        bool loads;
        bool opensBrowser;
    };
    const Case cases[] = {
        { "juce://juce.backend/", true, false },
        { "juce://juce.backend/index.html?tab=x", true, false },
        { "about:blank", true, false },
        { "ABOUT:BLANK", false, false },
        { "https://zembroline.com/help", false, true },
        { "HTTPS://zembroline.com/help", false, true },
        { "http://example.com/$(touch /tmp/x)", false, true },
        { "mailto:help@zembroline.com", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "JUCE://juce.backend/", false, false },
    };

    // The filter is JUCE-facing only: no helper is started for a view that is never shown.
    BrowserView::setHelperProgramForTesting (juce::File ("/nonexistent/zembroline-webview"));
    ZembrolineEditor::WebView view (WebViewOptions {});
    for (const auto& c : cases)
    {
        RecordedBrowser browser;
        EXPECT_EQ (view.pageAboutToLoad (c.url), c.loads) << c.url;
        EXPECT_EQ (browser.opened, c.opensBrowser ? juce::StringArray { c.url } : juce::StringArray()) << c.url;

        // This second recorder takes over the callback while the first is still alive, so links
        // from the new-window call are counted here alone.
        RecordedBrowser windows;
        view.newWindowAttemptingToLoad (c.url);
        // One prefix covers both http and https. The view's own addresses open nothing when they
        // are asked for as a new window.
        const bool isWebLink = juce::String (c.url).startsWithIgnoreCase ("http");
        EXPECT_EQ (windows.opened.size(), isWebLink ? 1 : 0) << c.url;
    }
    BrowserView::setHelperProgramForTesting ({});
}
} // namespace zb
