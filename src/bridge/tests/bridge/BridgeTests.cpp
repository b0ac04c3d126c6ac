/*
 * Pins down which answers and events reach a page and which are dropped because the page, the view
 * or the bridge has gone in the meantime. HeldCompletions keeps a call unanswered while the test
 * changes something; the answer is then given on the message thread or from another one, and
 * pumping runs whatever that queued. An answer belongs to the page that asked, while a posted
 * event goes to the view attached when it is delivered. The other tests cover the registered
 * natives, what detach lets go of and the settings answers.
 */
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "bridge/tests/support/Services.h"

#include <thread>

ZB_TEST_SERVICES (false);

namespace zb
{
namespace
{
    using test::AttachedBridge;
    using test::json;
    using test::pumpPending;
    using test::pumpUntil;
    using test::RecordingWebView;

    /** A native that hands its completion to the test, to be answered later from anywhere. */
    struct HeldCompletions
    {
        // The returned function points at this object, which has to stay alive as long as the
        // native can be called.
        NativeFunction native()
        {
            return [this] (const juce::Array<juce::var>&, NativeFunctionCompletion done)
            { held.push_back (std::move (done)); };
        }
        std::vector<NativeFunctionCompletion> held;
    };

    void answerFromAnotherThread (const NativeFunctionCompletion& done, const juce::var& result)
    {
        // Joins at once, so the call is over on return and the test continues with only what it
        // left queued. The thread works on its own copies.
        std::thread ([done, result]
                     { done (result); })
            .join();
    }

    // Reports its destruction through a flag that belongs to the test and has to outlive it.
    struct FlagChooser : PendingChooser
    {
        explicit FlagChooser (bool& d)
            : deleted (d) {}
        ~FlagChooser() override { deleted = true; }
        bool& deleted;
    };
} // namespace

TEST (Bridge, RegistersTheThirtySevenNativesOfThePage)
{
    Bridge bridge (nullptr);
    const juce::StringArray expected { "host_getContext", "app_info", "capture_start", "capture_stop", "capture_cancel", "ara_follow", "files_pick", "files_import", "files_renderMidiTone", "files_buildDataset", "files_upload", "files_reveal", "files_chooseDragOut", "cache_clear", "cache_size", "assets_prepare", "drag_begin", "preview_play", "preview_stop", "preview_set", "auth_state", "auth_signInBrowser", "auth_cancel", "auth_signOut", "api_request", "api_stream", "api_streamClose", "state_save", "state_load", "settings_get", "settings_set", "openExternal", "ui_setScale", "slots_list", "plugins_local", "slots_load", "log" };

    juce::StringArray registered;
    const auto options = bridge.addTo ({});
    for (const auto& [name, function] : options.getNativeFunctions())
        registered.add (name.toString());

    auto sorted = expected;
    // The registered names come back in order, while the list above is grouped by area, so it is
    // sorted first, with case counted. Comparing whole lists finds an extra native as well as a
    // missing one.
    sorted.sort (false);
    EXPECT_EQ (registered, sorted);
}

TEST (Bridge, NativesOfOtherAreasAnswerThatTheyAreNotAvailable)
{
    AttachedBridge b;
    for (const auto* name : { "files_pick", "files_import", "files_upload", "assets_prepare", "drag_begin", "plugins_local", "slots_load" })
    {
        const auto answer = b.answer (b.call (name));
        // The default is true, so an answer without the field fails as well.
        EXPECT_EQ (answer.getProperty ("ok", true), juce::var (false)) << name;
        EXPECT_TRUE (answer.getProperty ("error", {}).toString().isNotEmpty()) << name;
    }
}

TEST (Bridge, OnTheMessageThreadAnAnswerIsDeliveredAtOnce)
{
    AttachedBridge b;
    b.view->invoke ("settings_get", {}, 5);
    // Checked with no pumping in between: an answer that was only queued would not be here yet.
    EXPECT_EQ (b.view->answersFor (5).size(), 1u);
}

TEST (Bridge, AnswersReachOnlyThePageThatAsked)
{
    struct Case
    {
        const char* what;
        std::function<void (AttachedBridge&)> between;
        bool delivered;
    };
    // The middle function runs after the page has called and before the answer is given.
    const Case cases[] = {
        { "nothing happened", [] (AttachedBridge&) {}, true },
        { "the view detached", [] (AttachedBridge& b)
          { b.bridge->detach(); },
          false },
        { "a new view attached", [] (AttachedBridge& b)
          { b.attachNewView(); },
          false },
        // The reloaded page numbers its calls from 1 again: an old answer would resolve a new call.
        { "the page reloaded", [] (AttachedBridge& b)
          { b.view->mainFrameNavigated(); },
          false },
    };
    for (const auto& c : cases)
    {
        // Each case runs both ways, since an answer on the message thread can be delivered
        // directly while one from another thread has to pass through the message loop.
        for (const bool fromPool : { false, true })
        {
            AttachedBridge b;
            HeldCompletions later;
            b.bridge->add ("test_later", later.native());
            // A view gets its natives from the options it is made with, so one added afterwards
            // needs a new view.
            b.attachNewView();
            // Kept because attaching a new view changes b.view, and the check below needs the page
            // that asked.
            auto* first = b.view;
            first->invoke ("test_later", {}, 1);
            ASSERT_EQ (later.held.size(), 1u);

            c.between (b);
            if (fromPool)
                answerFromAnotherThread (later.held[0], "late");
            else
                later.held[0]("late");
            pumpPending();

            EXPECT_EQ (first->answersFor (1).size(), c.delivered ? 1u : 0u) << c.what << (fromPool ? " (pool)" : "");
            // The new page must stay without an answer too: it could use id 1 for a call of its
            // own.
            if (b.view != first)
            {
                EXPECT_TRUE (b.view->answersFor (1).empty()) << c.what;
            }
        }
    }
}

TEST (Bridge, AnAnswerFromAJobAfterTheBridgeIsGoneIsDropped)
{
    auto b = std::make_unique<AttachedBridge>();
    HeldCompletions later;
    b->bridge->add ("test_later", later.native());
    b->attachNewView();
    auto* view = b->view;
    view->invoke ("test_later", {}, 1);

    std::atomic<bool> jobDone { false };
    auto done = later.held[0];
    // The processor goes away while the job still runs; the job finishes and answers.
    juce::WaitableEvent bridgeGone;
    // The job has its own copy of the completion but only references to the locals, so the test
    // waits for jobDone before it leaves.
    runOnPool ([&, done]
               {
                   // Holds the answer back until the bridge is destroyed. The limit keeps the pool
                   // thread from waiting forever.
                   bridgeGone.wait (5000);
                   done ("too late");
                   jobDone = true; });

    auto keptView = std::move (b->views.back());
    b->views.pop_back();
    b->bridge->detach();
    b->view = nullptr;
    b->bridge.reset();
    bridgeGone.signal();

    ASSERT_TRUE (pumpUntil ([&]
                            { return jobDone.load(); }));
    // The job may have queued something before it set jobDone; this runs it before the view is
    // checked.
    pumpPending();
    EXPECT_TRUE (keptView->answersFor (1).empty());
    b.reset();
}

TEST (Bridge, EventsNeedAnAttachedShowingView)
{
    AttachedBridge b;
    // One peak for each situation: 0.5 with the view showing, 0.6 hidden, 0.7 detached. Just the
    // first arrives, so an event for a hidden view is not kept for later.
    b.bridge->emit ("meter", makeObject ({ { "peak", 0.5 } }));
    b.view->showing = false;
    b.bridge->emit ("meter", makeObject ({ { "peak", 0.6 } }));
    b.view->showing = true;
    auto* view = b.view;
    b.bridge->detach();
    b.bridge->emit ("meter", makeObject ({ { "peak", 0.7 } }));
    b.view = nullptr;

    const auto meters = view->eventsNamed ("meter");
    ASSERT_EQ (meters.size(), 1u);
    EXPECT_EQ (json (meters[0]), R"({"peak": 0.5})");
}

TEST (Bridge, PostedEventsReachTheNextPageButNeverOutliveTheBridge)
{
    AttachedBridge b;
    auto* first = b.view;
    std::thread ([&]
                 { Bridge::post (b.bridge.get(), b.bridge->alive, "retry", makeObject ({ { "seconds", 1 } })); })
        .join();
    // The event is still queued when the page changes. It answers no call, so it goes to the new
    // view.
    b.attachNewView();
    pumpPending();
    EXPECT_TRUE (first->eventsNamed ("retry").empty());
    EXPECT_EQ (b.view->eventsNamed ("retry").size(), 1u);

    auto keptView = std::move (b.views.back());
    // A copy of the shared flag, because the bridge's own goes with it. A queued event can ask the
    // flag whether the pointer is still valid.
    auto flag = b.bridge->alive;
    std::thread ([&, bridge = b.bridge.get()]
                 { Bridge::post (bridge, flag, "retry", makeObject ({ { "seconds", 2 } })); })
        .join();
    b.bridge.reset();
    pumpPending();
    // Still the one from before: the second event was queued while the bridge lived and dropped
    // once it was gone.
    EXPECT_EQ (keptView->eventsNamed ("retry").size(), 1u);
    EXPECT_FALSE (flag->load());
}

TEST (Bridge, DetachDropsTheChooserAndTheScaleCallbackButKeepsStreamIds)
{
    AttachedBridge b;
    bool deleted = false;
    b.bridge->pendingChooser = std::make_unique<FlagChooser> (deleted);
    b.bridge->nextStreamId = 4;
    const int before = b.bridge->generation.load();

    // Checks that a callback is set, as finding none after detach would otherwise prove nothing.
    ASSERT_TRUE (b.bridge->onScale != nullptr);
    b.bridge->detach();
    EXPECT_TRUE (deleted);
    EXPECT_EQ (b.bridge->pendingChooser, nullptr);
    EXPECT_EQ (b.bridge->onScale, nullptr);
    EXPECT_EQ (b.bridge->webView, nullptr);
    EXPECT_EQ (b.bridge->nextStreamId, 4);
    EXPECT_EQ (b.bridge->generation.load(), before + 1);
    b.view = nullptr;
}

TEST (Bridge, SettingsNativesAnswerTheWholeSettings)
{
    AttachedBridge b;
    auto* change = new juce::DynamicObject();
    change->setProperty ("uiScale", 1.1);
    change->setProperty ("sneaky", 1);
    // The var takes over the object by reference count, so nothing has to be deleted here. Of the
    // two properties just the known one is stored.
    const auto after = b.answer (b.call ("settings_set", { juce::var (change) }));
    EXPECT_EQ ((double) after.getProperty ("uiScale", {}), 1.1);
    EXPECT_FALSE (after.hasProperty ("sneaky"));
    EXPECT_EQ (json (b.answer (b.call ("settings_get", { 1, 2 }))), json (after));
}
} // namespace zb
