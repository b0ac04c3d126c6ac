/*
 * Runs the real browser view with its separate helper process and a small test page at the other
 * end. The fixture serves the page from memory, shows it in a window and loads the root address;
 * the page then reports "booted" through a native. After that, run sends code to the page as an
 * event, the page executes it and reports the value under the job's tag, and the test pumps the
 * message loop until it arrives. Tests therefore wait for booted first: before its script has run,
 * the page can't take a job.
 */
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/RecordingWebView.h"
#include "bridge/tests/support/TempHome.h"
#include "bridge/tests/support/VirtualDisplay.h"
#include "bridge/webview/BrowserView.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <iostream>

ZB_TEST_VIRTUAL_DISPLAY;
ZB_TEST_TEMP_HOME;
ZB_TEST_MESSAGE_THREAD;

namespace zb
{
namespace
{
    using test::pumpUntil;

    // The test page: reports that it booted, and runs whatever the test sends as a "run" event
    // (the test is the only author of that code).
    constexpr const char* testPage = R"(<!doctype html><html><body style="background:#0b0b10">
<script>
let nextId = 1000;
const pending = new Map();
function call(name, ...params) {
  const resultId = nextId++;
  return new Promise((resolve) => {
    pending.set(resultId, resolve);
    window.__JUCE__.postMessage(JSON.stringify({ eventId: '__juce__invoke', payload: { name, params, resultId } }));
  });
}
window.__JUCE__.backend.addEventListener('__juce__complete', (c) => {
  const resolve = pending.get(c.promiseId);
  if (resolve) { pending.delete(c.promiseId); resolve(c.result); }
});
window.__JUCE__.backend.addEventListener('run', async (job) => {
  let value;
  try { value = await (new Function('call', 'return (async () => {' + job.code + '})();'))(call); }
  catch (e) { value = 'threw: ' + e; }
  call('report', job.tag, value === undefined ? null : value);
});
call('report', 'booted', { data: window.__JUCE__.initialisationData, secure: window.isSecureContext, href: location.href });
</script></body></html>)";

    WebResource textResource (const juce::String& text, const juce::String& mime)
    {
        // The pointer leads into text's own storage, so the bytes are copied before returning. The
        // byte count leaves out the closing zero, which must not end up in the body.
        const auto* bytes = reinterpret_cast<const std::byte*> (text.toRawUTF8());
        return { std::vector<std::byte> (bytes, bytes + text.getNumBytesAsUTF8()), mime };
    }

    // What the page has reported, in order of arrival. A tag can occur more than once, as "booted"
    // does after a reload.
    struct Reports
    {
        std::vector<std::pair<juce::String, juce::var>> received;

        int count (const juce::String& tag) const
        {
            return (int) std::count_if (received.begin(), received.end(), [&] (const auto& r)
                                        { return r.first == tag; });
        }

        juce::var last (const juce::String& tag) const
        {
            // Searches from the end, so the newest report with the tag wins. Without one the
            // result is void.
            for (auto r = received.rbegin(); r != received.rend(); ++r)
                if (r->first == tag)
                    return r->second;
            return {};
        }
    };

    /** A view that records the navigation decisions it is asked for. */
    class TestView : public BrowserView
    {
    public:
        using BrowserView::BrowserView;

        bool pageAboutToLoad (const juce::String& url) override
        {
            // Recorded before the decision, so refused addresses are in the list too.
            asked.add (url);
            return url.startsWith (getResourceProviderRoot()) || url == "about:blank";
        }

        // Just takes note of the request; no window is opened.
        void newWindowAttemptingToLoad (const juce::String& url) override { newWindows.add (url); }

        juce::StringArray asked, newWindows;
    };

    struct BrowserFixture : ::testing::Test
    {
        BrowserFixture()
        {
            // Set before the view is made, as the view is what runs the helper.
            BrowserView::setHelperProgramForTesting (juce::File (ZB_WEBHELPER_PROGRAM));

            auto options = WebViewOptions()
                               .withNativeFunction ("report", [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                                    {
                                                        // An argument the page left out reads as void,
                                                        // because juce::Array checks the index.
                                                        reports.received.emplace_back (args[0].toString(), args[1]);
                                                        // Without this answer the page's promise for the
                                                        // call would stay open.
                                                        done (true); })
                               .withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                                    { done (args[0]); })
                               .withResourceProvider ([] (const juce::String& path) -> std::optional<WebResource>
                                                      {
                                                          if (path == "/" || path == "/index.html")
                                                              return textResource (testPage, "text/html; charset=utf-8");
                                                          if (path == "/data.json")
                                                              return textResource ("{\"big\":\"" + juce::String::repeatedString ("x", 3000000) + "\"}", "application/json; charset=utf-8");
                                                          // Any other path has no resource, which the page
                                                          // sees as status 404.
                                                          return std::nullopt; })
                               .withInitialisationData ("zbVersion", "1.0.0")
                               .withUserAgent ("ZembrolinePlugin/1.0.0")
                               .withDataFolder (test::TempHomeEnvironment::home().getChildFile ("webview-data"))
                               .withBackgroundColour (juce::Colour (0xff0b0b10));

            view = std::make_unique<TestView> (options);
            // Set before the first load, so that one counts as well: navigations is 1 once the
            // page has booted.
            view->onMainFrameNavigation = [this]
            { ++navigations; };
            window.setBounds (0, 0, 800, 600);
            window.addAndMakeVisible (*view);
            view->setBounds (window.getLocalBounds());
            // Events are sent only to a visible browser, so the window is on the desktop and
            // showing before the page is loaded.
            window.addToDesktop (0);
            window.setVisible (true);
            view->goToURL (BrowserView::getResourceProviderRoot());
        }

        ~BrowserFixture() override
        {
            // The natives and the navigation callback write to reports and navigations, which are
            // declared after view and would be destroyed before it. Deleting the view here ends
            // the callbacks first.
            view.reset();
            BrowserView::setHelperProgramForTesting ({});
        }

        // times counts from the start of the test, so booted (2) waits for the second load, not
        // for two more. The limit is long because it includes starting the helper.
        bool booted (int times = 1)
        {
            return pumpUntil ([&]
                              { return reports.count ("booted") >= times; },
                              20000);
        }

        /** Runs the code in the page and waits for its value. */
        juce::var run (const juce::String& code)
        {
            // Each job gets its own tag, such as job1 and job2, so a late value of one can't pass
            // for another's. The code is the body of an async function: it needs a return to give
            // a value, null stands for none, and an exception comes back as text starting with
            // "threw: ".
            const auto tag = "job" + juce::String (++jobs);
            view->emitEventIfBrowserIsVisible ("run", withCode (tag, code));
            EXPECT_TRUE (pumpUntil ([&]
                                    { return reports.count (tag) > 0; }))
                << code;
            return reports.last (tag);
        }

        // Also used directly where no report can be expected, as for a reload, because run would
        // wait for one.
        static juce::var withCode (const juce::String& tag, const juce::String& code)
        {
            auto* job = new juce::DynamicObject();
            job->setProperty ("tag", tag);
            job->setProperty ("code", code);
            return juce::var (job);
        }

        juce::Component window;
        std::unique_ptr<TestView> view;
        Reports reports;
        // Main frame loads so far, the first included.
        int navigations = 0;
        int jobs = 0;
    };
} // namespace

TEST_F (BrowserFixture, ThePageBootsWithJuceInitialisationDataInASecureContext)
{
    // The fixture's constructor has already asked for the page, so the time spent there isn't in
    // the figure.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (booted()) << view->getStatusText();
    std::cout << "helper start to the page's first message: " << juce::Time::getMillisecondCounterHiRes() - start << " ms\n";
    const auto boot = reports.last ("booted");
    const auto data = boot["data"];

    // Initialisation data arrives as lists, even for a single value: "1.0.0" becomes ["1.0.0"].
    EXPECT_EQ (test::json (data["__juce__platform"]), R"(["linux"])");
    EXPECT_EQ (test::json (data["zbVersion"]), R"(["1.0.0"])");
    EXPECT_EQ (test::json (data["__juce__registeredGlobalEventIds"]), "[]");
    const auto functions = test::json (data["__juce__functions"]);
    // Looked up with the quotes, so that a longer name containing "echo" or "report" doesn't
    // count, and without relying on the order.
    EXPECT_TRUE (functions.contains ("\"echo\"") && functions.contains ("\"report\"")) << functions;
    EXPECT_EQ (boot["secure"], juce::var (true));
    EXPECT_EQ (boot["href"].toString(), "juce://juce.backend/");
    EXPECT_EQ (navigations, 1);
    EXPECT_EQ (view->getStatusText(), "");
}

TEST_F (BrowserFixture, CallsAnswersAndResourcesCrossTheHelperUnchanged)
{
    ASSERT_TRUE (booted()) << view->getStatusText();

    // Text outside ASCII and the basic plane, quotes and a line break, both ways.
    EXPECT_EQ (run (R"(return await call('echo', 'Caf\u00e9 \ud83c\udfb5 "q" \n end');)").toString(),
               juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb5 \"q\" \n end"));
    // Compared as JSON text, so a number that turned into a string or a null that got lost would
    // show.
    EXPECT_EQ (test::json (run ("return await call('echo', {a: [1, 2.5, null, true]});")), R"({"a": [1, 2.5, null, true]})");

    EXPECT_EQ (run ("const r = await fetch('./missing.txt'); return r.status;"), juce::var (404));
    // {"big":" has 8 characters and "} has 2, so with 3000000 times x the length is 3000010. A
    // body cut short on the way would give less.
    EXPECT_EQ (test::json (run ("const r = await fetch('./data.json'); const t = await r.text(); return [r.status, r.headers.get('content-type'), t.length];")),
               R"([200, "application/json; charset=utf-8", 3000010])");
    // An exception is returned as text, so a failure shows the browser's reason instead of just a
    // missing value.
    EXPECT_EQ (run ("try { localStorage.setItem('k', 'v'); return localStorage.getItem('k'); } catch (e) { return String(e); }").toString(), "v");
}

TEST_F (BrowserFixture, APageToNativeToPageRoundTripTakesMilliseconds)
{
    ASSERT_TRUE (booted()) << view->getStatusText();
    // 200 calls one after the other, each started when the last was answered. Sorted as numbers,
    // t[100] stands for the median, and t[190] has 190 of the 200 times before it, which makes it
    // the 95th percentile.
    const auto times = run ("const t = []; for (let i = 0; i < 200; ++i) { const s = performance.now(); await call('echo', i); t.push(performance.now() - s); }"
                            " t.sort((a, b) => a - b); return [t[100], t[190]];");
    // A script that failed gives text or void, from which no times could be read.
    ASSERT_TRUE (times.isArray());
    const auto median = (double) times[0];
    RecordProperty ("roundTripMedianMs", juce::String (median, 3).toStdString());
    RecordProperty ("roundTrip95thMs", juce::String ((double) times[1], 3).toStdString());
    std::cout << "page -> native -> page: median " << median << " ms, 95th percentile " << (double) times[1] << " ms\n";
    // Generous: the figure is reported, the bound only catches a channel that stalls.
    EXPECT_LT (median, 50.0);
}

TEST_F (BrowserFixture, NavigationsAndNewWindowsAreDecidedByTheView)
{
    ASSERT_TRUE (booted()) << view->getStatusText();

    // The refused navigation leaves the page in place, so the same job can wait a moment and still
    // report. The pause gives the request time to reach the view.
    run ("location.href = 'https://example.com/$(touch x)'; await new Promise((r) => setTimeout(r, 200)); return 1;");
    // The browser has encoded the space as %20 by the time the view is asked; the other characters
    // come through as written.
    EXPECT_TRUE (view->asked.contains ("https://example.com/$(touch%20x)")) << view->asked.joinIntoString (" ");
    EXPECT_EQ (run ("return location.href;").toString(), "juce://juce.backend/");

    run ("window.open('https://example.com/new'); return 1;");
    // The job can report before the request for the window arrives, so wait for it.
    EXPECT_TRUE (pumpUntil ([&]
                            { return view->newWindows.contains ("https://example.com/new"); }));
    // Still the first load alone: neither the refused address nor the new window counts.
    EXPECT_EQ (navigations, 1);
}

TEST_F (BrowserFixture, AReloadIsAMainFrameNavigation)
{
    ASSERT_TRUE (booted()) << view->getStatusText();
    // Sent without run, since the reload replaces the page that would have to report back.
    view->emitEventIfBrowserIsVisible ("run", withCode ("reload", "location.reload();"));
    ASSERT_TRUE (booted (2));
    EXPECT_EQ (navigations, 2);
}

TEST_F (BrowserFixture, AKilledHelperIsRestartedAndTheHostLivesOn)
{
    ASSERT_TRUE (booted()) << view->getStatusText();
    const auto first = view->getBackEndProcessId();
    // Has to hold before the kill: a pid of 0 or below would signal a whole group of processes
    // instead of the helper.
    ASSERT_GT (first, 0);

    ::kill (first, SIGKILL);
    // Whatever the view sends meanwhile meets a dead socket: an error value, not SIGPIPE.
    for (int i = 0; i < 50; ++i)
        view->emitEventIfBrowserIsVisible ("run", withCode ("lost", "return 1;"));

    // The test asks for nothing here: the view itself has to start a new helper and load the page
    // again.
    ASSERT_TRUE (booted (2)) << view->getStatusText();
    EXPECT_NE (view->getBackEndProcessId(), first);
    // A booted page proves just one direction; this call shows that events and answers cross the
    // new connection too.
    EXPECT_EQ (run ("return await call('echo', 'back');").toString(), "back");
}
} // namespace zb
