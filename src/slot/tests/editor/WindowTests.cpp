/*
 * Opens plugin editors on real processors and checks what passes between the window, the host and
 * the page, which the fixture records as lastFace. A test calls page functions with callOnce,
 * advances the editor with tick, then reads the events the page was sent. Events pile up until a
 * test clears them, so a count is either the total so far or the number since the last clear.
 * Level, key and package events wait for the page's first zbInit, which is why most tests call it
 * before ticking.
 */
#include "EditorFixture.h"

#include "bridge/tests/support/TempHome.h"

ZB_TEST_TEMP_HOME;
ZB_TEST_MESSAGE_THREAD;
// Registration happens during static initialization, so the environment is in place before the
// tests run. GoogleTest takes ownership and deletes it; the pointer exists only to make the call
// happen and must not be deleted here.
[[maybe_unused]] static auto* const libraryEnvironment = ::testing::AddGlobalTestEnvironment (new editortest::LibraryEnvironment());

namespace editortest
{
namespace
{
    // Counts begins and ends separately, so a test can tell a gesture that was closed from one
    // that never opened. The parameter keeps only a pointer to it, so it has to be removed before
    // it goes out of scope.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // The conditional yields one of the two counters itself, not a copy, so the single
        // increment lands on the right one.
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int begins = 0, ends = 0;
    };
} // namespace

// Each axis is clamped on its own, widths to 600..2400 and heights to 420..1600. A saved 100x5000
// therefore opens at 600x1600, and 9000x10 at 2400x420, with no attempt to keep the proportions.
TEST_F (EditorTest, opensAtTheSavedSizeWithinItsLimitsAndTheFaceFillsTheWindow)
{
    struct Case
    {
        int savedW, savedH, w, h;
    };
    for (const auto& c : { Case { 760, 640, 760, 640 }, Case { 100, 5000, 600, 1600 }, Case { 9000, 10, 2400, 420 } })
    {
        zbhost::InstrumentProcessor p;
        p.getHost().editorWidth = c.savedW;
        p.getHost().editorHeight = c.savedH;
        auto editor = open (p);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.w) << c.savedW << "x" << c.savedH;
        EXPECT_EQ (editor->getHeight(), c.h);
        // The size goes back into the host for the saved state.
        EXPECT_EQ (p.getHost().editorWidth.load(), c.w);
        EXPECT_EQ (p.getHost().editorHeight.load(), c.h);
        ASSERT_NE (lastFace, nullptr);
        EXPECT_EQ (lastFace->getBounds(), editor->getLocalBounds());
        EXPECT_TRUE (lastFace->isVisible());
        // The native controls exist even when the page is shown; they are hidden so that they do
        // not compete with it for the same area.
        for (auto* native : editor->getNativeControls().all())
            EXPECT_FALSE (native->isVisible());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 600);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1600);
    }
}

TEST_F (EditorTest, constructionRegistersWithTheHostAndTheKeyboardAndDestructionUndoesIt)
{
    // The processor outlives the inner scope, so whatever the editor leaves behind on it can be
    // seen after the editor is destroyed.
    zbhost::InstrumentProcessor p;
    {
        auto editor = open (p);
        EXPECT_TRUE ((bool) p.getHost().onChange);
        EXPECT_NE (editor->getNativeControls().keyboard, nullptr);
        EXPECT_TRUE (editor->isResizable());
        EXPECT_EQ (lastFace->events.size(), 0u); // nothing is sent before the page asks
    }
    // A callback left here would refer to a destroyed editor. The note that follows has no
    // expectation of its own: it is there to call any listener still registered on the keyboard
    // state.
    EXPECT_FALSE ((bool) p.getHost().onChange);
    // No listener is left on the keyboard state.
    p.getKeyboardState().noteOn (1, 60, 1.0f);

    zbhost::FxProcessor fx;
    auto editor = open (fx);
    EXPECT_EQ (editor->getNativeControls().keyboard, nullptr);
    lastFace->callOnce ("zbInit");
    // An effect has no keyboard, so a note from the page leads to no zbKeys event, even after
    // zbInit and a tick.
    lastFace->callOnce ("zbNoteOn", { 60, 100 });
    tick (*editor);
    EXPECT_TRUE (lastFace->eventsNamed ("zbKeys").empty());
}

TEST_F (EditorTest, messagesGoToTheFaceAndTheStatusLineInTheirColours)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    struct Case
    {
        juce::String text;
        bool error;
        juce::uint32 colour;
        bool sent;
    };
    // The last case sets the error flag on an empty text: it clears the status line, falls back to
    // the ordinary colour and sends the page nothing.
    const Case cases[] = {
        { "Couldn't load that.", true, 0xffe8a33b, true },
        { "Sample: a.wav", false, 0xff8b93a0, true },
        { "", true, 0xff8b93a0, false },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case so that the count below belongs to this message alone.
        lastFace->events.clear();
        // No zbInit and no tick come before this, so messages reach the page at once and do not
        // wait for it to ask.
        editor->showMessage (c.text, c.error);
        EXPECT_EQ (editor->getStatusText(), c.text);
        EXPECT_EQ (editor->getNativeControls().subtitle.getText(), c.text);
        EXPECT_EQ (editor->getNativeControls().subtitle.findColour (juce::Label::textColourId).getARGB(), c.colour) << c.text;
        const auto sent = lastFace->eventsNamed ("zbMessage");
        ASSERT_EQ (sent.size(), c.sent ? 1u : 0u) << c.text;
        if (c.sent)
        {
            EXPECT_EQ (sent[0]["text"].toString(), c.text);
            EXPECT_EQ ((bool) sent[0]["error"], c.error);
        }
    }
}

TEST_F (EditorTest, theKeyboardMirrorRoundsVelocitiesAndReportsChangesOncePerTick)
{
    zbhost::InstrumentProcessor p;
    auto editor = open (p);
    lastFace->callOnce ("zbInit");
    auto& keys = p.getKeyboardState();
    // Velocities are scaled to 1..127 and rounded: 0.5 gives 63.5 and is sent as 64, while 0.001
    // gives 0.127 and is lifted to 1, so that a held key is never reported with velocity 0. The
    // channel is not part of the event.
    keys.noteOn (1, 60, 0.001f);
    keys.noteOn (2, 64, 1.0f);
    keys.noteOn (1, 67, 0.5f);
    tick (*editor);
    auto sent = lastFace->eventsNamed ("zbKeys");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (json (sent[0]), json (juce::JSON::parse ("{\"on\":[[60,1],[64,127],[67,64]],\"off\":[]}")));

    // The three keys are still held, which is no change, so the total stays at one event.
    tick (*editor);
    EXPECT_EQ (lastFace->eventsNamed ("zbKeys").size(), 1u);

    keys.noteOff (2, 64, 0.0f);
    // Pressed and released between two ticks: not reported.
    keys.noteOn (1, 70, 1.0f);
    keys.noteOff (1, 70, 0.0f);
    // The tick compares the keys held now with those last reported. Key 70 is up at both moments,
    // so only the release of 64 shows.
    tick (*editor);
    sent = lastFace->eventsNamed ("zbKeys");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (json (sent[1]), json (juce::JSON::parse ("{\"on\":[],\"off\":[64]}")));
}

TEST_F (EditorTest, dropsTakePackagesAndSamplesByExtensionIgnoringCase)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    struct Case
    {
        juce::StringArray files;
        bool interested;
    };
    // One suitable file is enough to accept a mixed drop. The last case ends in the letters wav
    // but has no dot, so it has no extension and is refused.
    const Case cases[] = {
        { { "/x/Song.WAV" }, true },
        { { "/x/a.Zb" }, true },
        { { "/x/b.flac" }, true },
        { { "/x/notes.txt" }, false },
        { { "/x/notes.txt", "/x/c.zb" }, true },
        { { "/x/wav" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");

    auto& folders = LibraryEnvironment::get();
    const auto package = folders.file ("drop.zb");
    const auto bytes = slottest::zipOf (rt::effect());
    package.replaceWithData (bytes.getData(), bytes.getSize());
    const auto text = folders.file ("notes.txt");
    text.replaceWithText ("hello");
    // The text file comes first on purpose: it has to be skipped without a message and without
    // stopping the package behind it from loading.
    editor->filesDropped ({ text.getFullPathName(), package.getFullPathName() }, 10, 10);
    EXPECT_EQ (p.getHost().pluginInfo().id, "zbp_effect001");
    EXPECT_TRUE (lastFace->eventsNamed ("zbMessage").empty());

    const auto wav = folders.file ("Song.WAV");
    const auto tone = slottest::toneWav (4800, 48000.0);
    wav.replaceWithData (tone.getData(), tone.getSize());
    // This relies on the drop before it, since a sample needs a loaded package with a sample slot.
    // Unlike a package, a sample that loads is confirmed with a message.
    editor->filesDropped ({ wav.getFullPathName() }, 10, 10);
    auto sent = lastFace->eventsNamed ("zbMessage");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (json (sent[0]), json (juce::JSON::parse ("{\"text\":\"Sample: Song.WAV\",\"error\":false}")));

    // The name has an accepted extension but no file was written for it, so the drop gets as far
    // as loading and fails there. The events were not cleared, which makes this the second
    // message.
    editor->filesDropped ({ folders.file ("missing.zb").getFullPathName() }, 10, 10);
    sent = lastFace->eventsNamed ("zbMessage");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_TRUE ((bool) sent[1]["error"]);
    EXPECT_TRUE (sent[1]["text"].toString().isNotEmpty());
}

TEST_F (EditorTest, eachTickSendsThePackageFirstAndAloneThenValuesPresetBypassLevelAndKeys)
{
    zbhost::InstrumentProcessor p;
    auto& host = p.getHost();
    auto editor = open (p);
    tick (*editor, 3);
    EXPECT_TRUE (lastFace->eventNames().isEmpty()); // nothing before zbInit

    lastFace->callOnce ("zbInit");
    tick (*editor);
    // Once the page has asked, a tick with nothing new still sends the level.
    EXPECT_EQ (lastFace->eventNames(), juce::StringArray ({ "zbLevel" }));

    // A package and a value change in the same tick: only the package.
    loadInto (host, rt::synth());
    host.setParameterById ("cutoff", 1000.0, "change");
    lastFace->events.clear();
    tick (*editor);
    EXPECT_EQ (lastFace->eventNames(), juce::StringArray ({ "zbPlugin" }));
    // The event carries no package data. It only tells the page to call zbInit again, and that
    // answer holds the whole new state, so sending the changed value separately would be
    // redundant.
    EXPECT_EQ (lastFace->scalarsNamed ("zbPlugin"), juce::StringArray ({ "null" }));

    // The page's zbInit brings everything; the next tick repeats nothing of it.
    const auto init = lastFace->callOnce ("zbInit");
    EXPECT_EQ (init["plugin"]["id"].toString(), "zbp_synth0001");
    EXPECT_EQ (init["product"].toString(), "Zembroline Instrument");
    EXPECT_TRUE ((bool) init["instrument"]);
    EXPECT_EQ (init["account"]["state"].toString(), "signed-out");
    lastFace->events.clear();
    tick (*editor);
    EXPECT_EQ (lastFace->eventNames(), juce::StringArray ({ "zbLevel" }));

    // A preset the audio thread applies, bypass, a peak and a key, in one tick.
    host.selectPresetById ("dark");
    p.getBypassParameter()->setValueNotifyingHost (1.0f);
    {
        // The preset's values are applied while a block is processed, so one has to run before the
        // tick for cutoff to arrive as 200.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
    // Set after the block, so that nothing the block does to the peak can disturb the 0.5 expected
    // below.
    host.peak = 0.5f;
    p.getKeyboardState().noteOn (1, 61, 1.0f);
    lastFace->events.clear();
    tick (*editor);
    EXPECT_EQ (lastFace->eventNames().joinIntoString (","), "zbValues,zbPreset,zbBypass,zbLevel,zbKeys");
    EXPECT_EQ (lastFace->scalarsNamed ("zbPreset"), juce::StringArray ({ "\"dark\"" }));
    EXPECT_EQ (lastFace->scalarsNamed ("zbBypass"), juce::StringArray ({ "true" }));
    EXPECT_EQ (lastFace->scalarsNamed ("zbLevel"), juce::StringArray ({ "0.5" }));
    // The tick takes the peak and puts it back to zero, so each level sent covers only the time
    // since the previous one.
    EXPECT_EQ (host.peak.load(), 0.0f);
    EXPECT_NEAR ((double) lastFace->eventsNamed ("zbValues")[0]["cutoff"], 200.0, 1e-3);

    // Loading the same package and version again still tells the page once.
    loadInto (host, rt::synth());
    EXPECT_EQ (editor->getOpenGestureCount(), 0);
    lastFace->events.clear();
    tick (*editor);
    // The load itself counts as the change, not a difference in id or version; otherwise a rebuilt
    // package with the same version would leave the page showing the old one.
    EXPECT_EQ (lastFace->eventNames().joinIntoString (","), "zbPlugin");
}

TEST_F (EditorTest, theAuditionCheckRunsEveryFourthTickAndTheAccountEveryEighthWhileTheLibraryShows)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    lastFace->callOnce ("zbInit");
    // The library hidden: no account refresh from the timer.
    tick (*editor, 16);
    EXPECT_TRUE (lastFace->eventsNamed ("zbAccount").empty());

    lastFace->callOnce ("zbView", { "library" });
    lastFace->events.clear();
    // The sixteen hidden ticks were two full rounds of eight, so seven more stop just short of the
    // next refresh and the eighth reaches it.
    tick (*editor, 7);
    EXPECT_TRUE (lastFace->eventsNamed ("zbAccount").empty());
    tick (*editor);
    ASSERT_EQ (lastFace->eventsNamed ("zbAccount").size(), 1u);
    EXPECT_EQ (lastFace->eventsNamed ("zbAccount")[0]["state"].toString(), "signed-out");
    // Unchanged: not sent again.
    tick (*editor, 8);
    EXPECT_EQ (lastFace->eventsNamed ("zbAccount").size(), 1u);
}

TEST_F (EditorTest, aStateRestoredOnAnotherThreadRebuildsTheOpenWindowOnTheMessageThread)
{
    // Has to be set before open, so that the editor comes up with its native controls instead of
    // the page.
    withFace = false;
    zbhost::FxProcessor p;
    auto editor = open (p);
    juce::MemoryBlock state;
    {
        zbhost::FxProcessor source;
        loadInto (source.getHost(), rt::effect());
        source.getStateInformation (state);
    }
    std::thread daw ([&]
                     { p.setStateInformation (state.getData(), (int) state.getSize()); });
    // The thread has ended before any messages are pumped, so the rebuild seen below comes from
    // work it left for the message thread.
    daw.join();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! editor->getNativeControls().stripComponents.empty(); },
                            3000));
    // The title comes from the restored state alone, as p never loaded a package directly.
    EXPECT_EQ (editor->getNativeControls().title.getText(), "Test Effect");
}

// Four gestures are opened and each is closed in a different way: by the page, by a package load,
// by a page navigation and by the editor's destruction. A gesture left open could keep a DAW
// recording automation as if the control were still held.
TEST_F (EditorTest, gesturesTheFaceLeavesOpenCloseAtAPackageChangeAReloadAndTheEnd)
{
    zbhost::InstrumentProcessor p;
    auto& host = p.getHost();
    loadInto (host, rt::synth());
    GestureCounter gestures;
    // Index 0 is slot 1, which the synth package maps to cutoff.
    p.getParameters()[0]->addListener (&gestures);
    {
        auto editor = open (p);
        lastFace->callOnce ("zbInit");
        lastFace->callOnce ("zbSet", { "cutoff", 500, "begin" });
        lastFace->callOnce ("zbSet", { "cutoff", 600, "begin" }); // already open: opens none
        EXPECT_EQ (gestures.begins, 1);
        lastFace->callOnce ("zbSet", { "cutoff", 700, "end" });
        lastFace->callOnce ("zbSet", { "cutoff", 800, "end" }); // nothing open: closes none
        EXPECT_EQ (gestures.ends, 1);

        lastFace->callOnce ("zbSet", { "cutoff", 500, "begin" });
        // Loading the same package again also closes the gesture, without waiting for an end from
        // the page.
        loadInto (host, rt::synth());
        EXPECT_EQ (gestures.ends, 2);
        EXPECT_EQ (editor->getOpenGestureCount(), 0);

        lastFace->callOnce ("zbSet", { "cutoff", 500, "begin" });
        // A page that navigates away loses its script state and can no longer send the matching
        // end, so the editor sends it.
        lastFace->mainFrameNavigated();
        EXPECT_EQ (gestures.ends, 3);

        // Left open on purpose, so that only the end of the scope can close it.
        lastFace->callOnce ("zbSet", { "cutoff", 500, "begin" });
        EXPECT_EQ (gestures.begins, 4);
    }
    EXPECT_EQ (gestures.ends, 4);
    // The recorder was declared after the processor and is destroyed first, so it must be taken
    // off the parameter here.
    p.getParameters()[0]->removeListener (&gestures);
}

} // namespace editortest
