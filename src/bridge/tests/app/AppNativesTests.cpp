/*
 * Calls the bridge's natives the way a page would and checks the answers together with what they
 * leave behind on disk, in the settings store and at the browser launcher. ProcessorBridge puts
 * the bridge of a real processor behind a recording view, for answers that depend on the processor
 * or on its session state; AttachedBridge serves the other tests. A call carries an id and its
 * answer is looked up under that id. The cache folder and the settings store outlive a single
 * bridge, so a test that counts has to start from a known state.
 */
#include "bridge/folders/AppFolders.h"
#include "bridge/platform/SystemBrowser.h"
#include "bridge/stores/SettingsStore.h"
#include "bridge/tests/support/Services.h"

#include "audio/processor/ZembrolineProcessor.h"

ZB_TEST_SERVICES (false);

namespace zb
{
namespace
{
    using test::AttachedBridge;
    using test::json;

    // Reads the log back from disk, so a test sees what was really written. A file that can't be
    // opened reads as an empty string, which makes the checks fail instead of crash.
    juce::String pluginLogText()
    {
        return logsFolder().getChildFile ("plugin.log").loadFileAsString();
    }

    /** A bridge on a real processor, with a recording view attached. */
    struct ProcessorBridge
    {
        ProcessorBridge()
        {
            // addTo builds the view's options from the bridge, so the natives are registered
            // before the view exists; attach then tells the bridge which view to talk to.
            view = std::make_unique<test::RecordingWebView> (processor.getBridge().addTo ({}));
            processor.getBridge().attach (view.get(), {});
        }
        // Detaches while the view still exists: members are destroyed in reverse order, so view
        // goes before processor and the bridge would be left with a pointer to a deleted view.
        ~ProcessorBridge() { processor.getBridge().detach(); }

        juce::var answer (const juce::String& name, const juce::Array<juce::var>& params = {})
        {
            // A new id for each call, from 1 upwards, keeps an earlier answer from being taken for
            // this one. Nothing here waits, so a native that hasn't answered when invoke returns
            // reads as "no answer".
            view->invoke (name, params, ++lastId);
            const auto answers = view->answersFor (lastId);
            return answers.empty() ? juce::var ("no answer") : answers.front();
        }

        ZembrolineProcessor processor;
        std::unique_ptr<test::RecordingWebView> view;
        int lastId = 0;
    };
} // namespace

TEST (AppNatives, NativesThatAnswerAtOnceAnswerWithTheirShapes)
{
    // Natives that answer at once, called with no arguments, and the shape of their answer.
    struct Case
    {
        const char* name;
        const char* shape; // object keys in order, "[]" for an array, "void"
    };
    const Case cases[] = {
        { "host_getContext", "host,format,sampleRate,channels,tempo,sig,playing,hasPpq,ppq,pos,timecode,seconds,fps,loop,track,araSupported,videoHost" },
        { "app_info", "version,uiVersion,format,host,os,instanceId,sessionId,dragOutFolder,cacheFolder,apiBase" },
        { "capture_stop", "ok" },
        { "capture_cancel", "ok" },
        { "ara_follow", "ok,error" },
        { "cache_clear", "ok" },
        { "cache_size", "bytes" },
        { "auth_state", "state,configured" },
        { "auth_cancel", "ok" },
        { "state_save", "ok" },
        { "state_load", "void" },
        { "settings_get", "" },
        { "settings_set", "" },
        { "openExternal", "ok" },
        { "ui_setScale", "ok,scale" },
        { "slots_list", "[]" },
        { "log", "ok" },
    };

    // The rows run in order on one bridge, so each sees what the earlier ones left: state_load
    // follows a state_save without arguments and still has to answer void.
    ProcessorBridge b;
    for (const auto& c : cases)
    {
        const auto answer = b.answer (c.name);
        // Properties keep the order they were set in, so the joined keys pin the order too: {ok,
        // scale} gives "ok,scale", and the same keys swapped would fail. An object without keys
        // gives an empty shape.
        juce::StringArray keys;
        if (auto* object = answer.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());

        // Arrays and void are told apart first, as neither is an object and both would leave the
        // key list empty.
        const auto shape = answer.isArray() ? juce::String ("[]") : answer.isVoid() ? juce::String ("void")
                                                                                    : keys.joinIntoString (",");
        EXPECT_EQ (shape, c.shape) << c.name;
    }
}

TEST (AppNatives, AppInfoTellsTheProcessorsFactsAndCreatesItsFolders)
{
    ProcessorBridge b;
    const auto info = b.answer ("app_info");
    EXPECT_EQ (info["version"], juce::var ("1.0.0"));
    EXPECT_EQ (info["instanceId"], juce::var (b.processor.instanceId));
    EXPECT_EQ (info["sessionId"], juce::var (b.processor.instanceId));
    EXPECT_EQ (info["os"], juce::var (juce::SystemStats::getOperatingSystemName()));
    // The path alone isn't enough: the folder has to exist by the time the answer arrives.
    EXPECT_TRUE (juce::File (info["cacheFolder"].toString()).isDirectory());
    EXPECT_TRUE (juce::File (info["dragOutFolder"].toString()).isDirectory());
    EXPECT_TRUE (info["apiBase"].toString().startsWith ("https://"));
}

TEST (AppNatives, FollowClipAlwaysAnswersTheSameError)
{
    AttachedBridge b;
    // No argument, on and off: the argument changes nothing, not even the wording.
    for (const auto& args : { juce::Array<juce::var> {}, juce::Array<juce::var> { true }, juce::Array<juce::var> { false } })
        EXPECT_EQ (json (b.answer (b.call ("ara_follow", args))),
                   R"({"ok": false, "error": "Follow clip needs ARA 2, which this host doesn't support. Use Capture instead."})");
}

TEST (AppNatives, CacheSizeCountsEverythingAndClearDeletesOnlyDownloadsAndPreviews)
{
    AttachedBridge b;
    const auto cache = ensureFolder (cacheFolder());
    // Removes the folder itself, so the first size is asked of a cache that isn't there and must
    // be 0, not an error.
    cache.deleteRecursively();
    EXPECT_EQ (json (b.answer (b.call ("cache_size"))), R"({"bytes": 0})");

    // create also makes the missing parent folders, which have to exist before the text can be
    // written.
    cache.getChildFile ("previews/a.wav").create();
    cache.getChildFile ("previews/a.wav").replaceWithText (juce::String::repeatedString ("x", 1000));
    cache.getChildFile ("downloads/.hidden").create();
    cache.getChildFile ("downloads/.hidden").replaceWithText ("12345");
    cache.getChildFile ("other/keep.bin").create();
    cache.getChildFile ("other/keep.bin").replaceWithText ("abc");
    // 1000 + 5 + 3 = 1008: hidden files count, and so do folders that clearing leaves alone.
    EXPECT_EQ (json (b.answer (b.call ("cache_size"))), R"({"bytes": 1008})");

    EXPECT_EQ (json (b.answer (b.call ("cache_clear"))), R"({"ok": true})");
    // Both folders go, not just the files in them. The 3 bytes left are other/keep.bin.
    EXPECT_FALSE (cache.getChildFile ("previews").exists());
    EXPECT_FALSE (cache.getChildFile ("downloads").exists());
    EXPECT_EQ (json (b.answer (b.call ("cache_size"))), R"({"bytes": 3})");
    // Nothing left to delete: still {ok: true}.
    EXPECT_EQ (json (b.answer (b.call ("cache_clear"))), R"({"ok": true})");
}

TEST (AppNatives, LogWritesTheFirstFiveHundredCharactersAsOneLine)
{
    AttachedBridge b;
    const auto accented = juce::String::fromUTF8 ("\xc3\xa9");
    // 499 accents put X at character 500 and Y at 501. Each accent takes two bytes in UTF-8, so a
    // cut after 500 bytes would already end at the 250th accent.
    const auto line = juce::String::repeatedString (accented, 499) + "XY" + juce::String::repeatedString ("z", 99);
    EXPECT_EQ (json (b.answer (b.call ("log", { line }))), R"({"ok": true})");
    EXPECT_EQ (json (b.answer (b.call ("log", { 42 }))), R"({"ok": true})");

    const auto text = pluginLogText();
    EXPECT_TRUE (text.contains ("Zembroline plugin log"));
    EXPECT_TRUE (text.contains (juce::String::repeatedString (accented, 499) + "X\r\n")) << "first 500 characters, not bytes";
    EXPECT_FALSE (text.contains ("XY"));
    // The line break in front shows that the number starts a line of its own, with no prefix.
    EXPECT_TRUE (text.contains ("\n42\r\n"));
}

TEST (AppNatives, UiScaleIsClampedStoredAndHandedToTheEditor)
{
    // The range is 0.85 to 1.25, so 2 comes down to 1.25 and 0.5 goes up to 0.85. Text is read as
    // a number: "1.1" is kept, while "abc" counts as 0 and ends at the lower bound, as a missing
    // argument does.
    const std::pair<juce::var, double> cases[] = {
        { 2, 1.25 },
        { 0.5, 0.85 },
        { 1, 1.0 },
        { "1.1", 1.1 },
        { "abc", 0.85 },
        { juce::var(), 0.85 },
    };
    for (const auto& [given, expected] : cases)
    {
        // A new bridge for each row starts with an empty scales list, so exactly one entry proves
        // one callback per call.
        AttachedBridge b;
        // A void row means a call with no argument at all, not one that passes void.
        const auto answer = b.answer (b.call ("ui_setScale", given.isVoid() ? juce::Array<juce::var> {} : juce::Array<juce::var> { given }));
        EXPECT_EQ (answer["ok"], juce::var (true));
        EXPECT_NEAR ((double) answer["scale"], expected, 1e-6) << given.toString();
        EXPECT_NEAR ((double) SettingsStore::instance().get ("uiScale", 0), expected, 1e-6);
        ASSERT_EQ (b.scales.size(), 1u);
        EXPECT_NEAR (b.scales[0], expected, 1e-6);
    }
}

TEST (AppNatives, OpenExternalOpensOnlyWebLinksAndAlwaysAnswersOk)
{
    juce::StringArray opened;
    setSystemBrowserForTesting ([&] (const juce::String& url)
                                { opened.add (url); });
    AttachedBridge b;
    // The first address shows that the scheme is matched without regard to case, the second that
    // the text is handed on unexpanded. Refused addresses get the same answer, so the page can't
    // tell them apart.
    for (const auto* url : { "HTTPS://zembroline.com/a", "http://example.com/$(id)", "mailto:x@y.z", "file:///etc/passwd", "javascript:alert(1)", "" })
        EXPECT_EQ (json (b.answer (b.call ("openExternal", { url }))), R"({"ok": true})") << url;
    // Taken back before opened goes out of scope, since the function holds a reference to it.
    setSystemBrowserForTesting ({});

    EXPECT_EQ (opened, (juce::StringArray { "HTTPS://zembroline.com/a", "http://example.com/$(id)" }));
}

TEST (AppNatives, SessionStateRoundTripsAndAStateTooLargeForTheProjectIsReported)
{
    ProcessorBridge b;
    // A processor that was never given a state answers void, not an empty object.
    EXPECT_TRUE (b.answer ("state_load").isVoid());

    EXPECT_EQ (json (b.answer ("state_save", { juce::JSON::parse (R"({"tab": 1})") })), R"({"ok": true})");
    EXPECT_EQ (json (b.answer ("state_save", { juce::JSON::parse (R"({"tab": 2})") })), R"({"ok": true})");
    EXPECT_EQ (json (b.answer ("state_load")), R"({"tab": 2})");

    const auto huge = juce::String::repeatedString ("x", 70000);
    const auto answer = b.answer ("state_save", { huge });
    EXPECT_EQ (answer["ok"], juce::var (false));
    EXPECT_TRUE (answer["error"].toString().isNotEmpty());
    // The processor still holds it for this window; only the project can't keep it.
    EXPECT_EQ (b.answer ("state_load"), juce::var (huge));
}
} // namespace zb
