/*
 * Tests the calls between the page and the editor. A test opens an editor with the recording face,
 * calls natives by name and checks the completion, the host's state and the events that come back.
 * Host changes reach the page on a timer tick; the fixture stops the timer, so a test clears the
 * events and ticks by hand. A well-formed call gets exactly one completion, even with unusable
 * arguments or after the editor has closed, while a malformed envelope gets none.
 */
#include "EditorFixture.h"

#include "slot/library/LibraryFolders.h"

namespace editortest
{
TEST_F (EditorTest, zbInitWithoutAPackageAnswersAnEmptySlot)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    const auto init = lastFace->callOnce ("zbInit");
    EXPECT_TRUE (init["plugin"].isVoid());
    // Without a package the values are an empty object and not a void, so the page can read them
    // the same way.
    EXPECT_EQ (json (init["values"]), "{}");
    EXPECT_EQ (init["preset"].toString(), "");
    EXPECT_FALSE ((bool) init["bypassed"]);
    EXPECT_EQ (init["product"].toString(), "Zembroline FX");
    EXPECT_FALSE ((bool) init["instrument"]);
    // It is the zbInit call that makes the face ready, not the opening of the editor.
    EXPECT_TRUE (editor->isFaceReady());
}

TEST_F (EditorTest, zbSetNeedsThreeArgumentsIgnoresValuesThatAreNotNumbersAndForgetsThePreset)
{
    zbhost::FxProcessor p;
    auto& host = p.getHost();
    loadInto (host, rt::effect());
    auto editor = open (p);
    lastFace->callOnce ("zbInit");
    host.selectPresetById ("quiet");
    // Lets the editor report "quiet" first, so that losing the preset later is a difference it has
    // to send.
    tick (*editor);
    const auto before = json (host.currentValues());

    struct Case
    {
        std::vector<juce::var> args;
        bool changes;
    };
    // In order: the third argument is missing, the number is a text or a real value that isn't
    // finite, and the parameter is unknown. The "begin" row also checks that a refused value opens
    // no gesture.
    const Case cases[] = {
        { { "amp", 0.5 }, false },
        { { "amp", "nan", "change" }, false },
        { { "amp", "inf", "change" }, false },
        { { "amp", std::numeric_limits<double>::quiet_NaN(), "change" }, false },
        { { "steps", "-inf", "begin" }, false },
        { { "nothere", 1, "change" }, false },
    };
    for (const auto& c : cases)
    {
        juce::Array<juce::var> args;
        for (const auto& a : c.args)
            args.add (a);
        // A refused call is still completed, with a void.
        EXPECT_TRUE (lastFace->callOnce ("zbSet", args).isVoid());
        EXPECT_EQ (json (host.currentValues()), before) << json (args);
    }
    EXPECT_EQ (editor->getOpenGestureCount(), 0);

    lastFace->callOnce ("zbSet", { "amp", "0.5", "change" });
    lastFace->callOnce ("zbSet", { "shape", "tape", "change" });
    lastFace->callOnce ("zbSet", { "on", false, "change" });
    // A fractional step is cut off and not rounded: 7.9 becomes 7.
    lastFace->callOnce ("zbSet", { "steps", 7.9, "change" });
    const auto values = host.currentValues();
    EXPECT_NEAR ((double) values["amp"], 0.5, 1e-6);
    EXPECT_EQ (values["shape"].toString(), "tape");
    EXPECT_FALSE ((bool) values["on"]);
    EXPECT_EQ ((int) values["steps"], 7);
    // The values no longer match "quiet", so setting them from the page clears the preset id.
    EXPECT_EQ (host.currentPresetId(), "");

    lastFace->events.clear();
    tick (*editor);
    ASSERT_EQ (lastFace->eventsNamed ("zbPreset").size(), 1u);
    // The payload is a bare JSON string, so an empty id arrives as two quotes.
    EXPECT_EQ (lastFace->scalarsNamed ("zbPreset"), juce::StringArray ({ "\"\"" }));
}

TEST_F (EditorTest, zbBypassSetsTheParameterInOneGestureAndDoesNotEchoBack)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    lastFace->callOnce ("zbInit");
    lastFace->callOnce ("zbBypass", { true });
    EXPECT_EQ (p.getBypassParameter()->getValue(), 1.0f);
    lastFace->callOnce ("zbBypass", { "no" }); // a text reads as false
    EXPECT_EQ (p.getBypassParameter()->getValue(), 0.0f);
    lastFace->callOnce ("zbBypass", { 1 });
    lastFace->events.clear();
    tick (*editor);
    // The page made this change itself, so the tick must not send it back.
    EXPECT_TRUE (lastFace->eventsNamed ("zbBypass").empty());
}

TEST_F (EditorTest, zbPresetSelectsTheLastPresetWithTheIdAndIgnoresUnknownOnes)
{
    zbhost::FxProcessor p;
    auto& host = p.getHost();
    auto package = rt::effect();
    package.presets[1]["id"] = "init"; // two presets named "init"
    package.manifest["presets"] = rt::Json::array ({ "init" });
    const auto bytes = slottest::zipOf (package);
    // Loaded directly and not with loadInto, which would fail the test if the package were
    // refused.
    if (host.loadPackageData (bytes, false).isNotEmpty())
        GTEST_SKIP() << "the package reader refuses a repeated preset id";
    auto editor = open (p);
    lastFace->callOnce ("zbPreset", { "init" });
    EXPECT_EQ (host.currentPresetId(), "init");
    lastFace->callOnce ("zbPreset", { "missing" });
    EXPECT_EQ (host.currentPresetId(), "init");
}

TEST_F (EditorTest, zbViewShowsTheLibraryOnlyForExactlyLibraryAndElseStopsTheAudition)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    const auto wav = LibraryEnvironment::get().file ("view.wav");
    const auto tone = slottest::toneWav (48000, 48000.0);
    wav.replaceWithData (tone.getData(), tone.getSize());

    lastFace->callOnce ("zbView", { "library" });
    EXPECT_TRUE (editor->isLibraryShown());
    // Something has to be playing for the next call to show that leaving the library stops it.
    ASSERT_TRUE (p.getHost().audition.play (wav));
    lastFace->callOnce ("zbView", { "Library" });
    EXPECT_FALSE (editor->isLibraryShown());
    EXPECT_EQ (p.getHost().audition.currentFile(), "");
}

TEST_F (EditorTest, notesFromTheFaceAreClampedIntoMidiRange)
{
    zbhost::InstrumentProcessor p;
    auto editor = open (p);
    auto& keys = p.getKeyboardState();
    struct Listener : juce::MidiKeyboardState::Listener
    {
        // The velocity is logged on the MIDI scale, as value times 127, so the clamped numbers can
        // be read directly.
        void handleNoteOn (juce::MidiKeyboardState*, int ch, int n, float v) override { log.add ("on " + juce::String (ch) + " " + juce::String (n) + " " + juce::String (v * 127.0f, 2)); }
        void handleNoteOff (juce::MidiKeyboardState*, int ch, int n, float) override { log.add ("off " + juce::String (ch) + " " + juce::String (n)); }
        juce::StringArray log;
    } listener;
    keys.addListener (&listener);
    // Note 200 is clamped to 127 and velocity 0 is raised to 1, since MIDI reads a note-on with
    // velocity 0 as a note-off.
    lastFace->callOnce ("zbNoteOn", { 200, 0 });
    lastFace->callOnce ("zbNoteOn", { -5, 300 });
    // Texts are accepted as numbers, and the fraction is dropped: "64.9" plays note 64.
    lastFace->callOnce ("zbNoteOn", { "64.9", "100" });
    lastFace->callOnce ("zbNoteOn", { 50 }); // needs both
    // Clamped in the same way as the note-on, so it releases note 127 and the key doesn't hang.
    lastFace->callOnce ("zbNoteOff", { 200 });
    // The listener is a local object and the keyboard state keeps a pointer to it, so it has to be
    // removed first.
    keys.removeListener (&listener);
    EXPECT_EQ (listener.log, juce::StringArray ({ "on 1 127 1.00", "on 1 0 127.00", "on 1 64 100.00", "off 1 127" }));
}

TEST_F (EditorTest, everyNativeCompletesOnceAndAfterTheEditorIsGoneWithNothingOrAnEmptyList)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    ASSERT_NE (lastOptions, nullptr);
    // A second page end on the same natives outlives the editor, as a late call would.
    RecordingFace late (*lastOptions);
    juce::StringArray names;
    for (const auto& [name, f] : lastOptions->getNativeFunctions())
        names.add (name.toString());
    // The order counts as well: a native that is added, renamed or moved has to be changed here
    // too.
    EXPECT_EQ (names, juce::StringArray ({ "zbInit", "zbSet", "zbBypass", "zbPreset", "zbView", "zbLibrary", "zbLoadFile", "zbPickFile", "zbOpenFolder", "zbAccountAction", "zbAudioSearch", "zbAudioClick", "zbAudioStop", "zbAudioDrag", "zbNoteOn", "zbNoteOff" }));
    editor.reset();

    const juce::Array<juce::var> args { "a", 1, "change" };
    for (const auto& name : names)
    {
        if (name == "zbOpenFolder")
            continue; // needs no editor
        const auto answer = late.callOnce (name, args);
        // These two answer with lists, so a late caller gets an empty one that it can still loop
        // over.
        if (name == "zbLibrary" || name == "zbAudioSearch")
            EXPECT_EQ (json (answer), "[]") << name;
        else
            EXPECT_TRUE (answer.isVoid()) << name;
    }
}

TEST_F (EditorTest, loadFileAnswersTheHostsSentenceAndLibraryListsThisKindOnly)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    auto& folders = LibraryEnvironment::get();
    const auto effect = folders.addPackage ("effect.zb", slottest::zipOf (rt::effect()));
    folders.addPackage ("synth.zb", slottest::zipOf (rt::synth()));

    const auto rows = lastFace->callOnce ("zbLibrary");
    ASSERT_TRUE (rows.isArray());
    juce::StringArray names;
    for (const auto& r : *rows.getArray())
        names.add (r["name"].toString());
    EXPECT_TRUE (names.contains ("Test Effect"));
    EXPECT_FALSE (names.contains ("Synth"));

    // An empty text means that the package was loaded; a refusal answers with a sentence.
    EXPECT_EQ (lastFace->callOnce ("zbLoadFile", { effect.getFullPathName() }).toString(), "");
    EXPECT_EQ (p.getHost().pluginInfo().id, "zbp_effect001");
    // An instrument package is refused by the effect slot even when its path is given directly.
    EXPECT_NE (lastFace->callOnce ("zbLoadFile", { folders.plugins().getChildFile ("synth.zb").getFullPathName() }).toString(), "");
    EXPECT_TRUE (lastFace->callOnce ("zbLoadFile").isVoid());
    EXPECT_NE (lastFace->callOnce ("zbLoadFile", { "relative/name.zb" }).toString(), "");
}

TEST_F (EditorTest, openFolderMakesThePluginsFolderAndHandsItToTheBrowserLaunch)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    // Removed first, so that the native has to create the folder before it can open it.
    zbhost::pluginsFolder().deleteRecursively();
    lastFace->callOnce ("zbOpenFolder");
    EXPECT_TRUE (zbhost::pluginsFolder().isDirectory());
    EXPECT_EQ (opened, juce::StringArray ({ zbhost::pluginsFolder().getFullPathName() }));
}

TEST_F (EditorTest, callsWithMalformedEnvelopesAreDroppedWithoutAnAnswer)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    // In order: no name, a name that isn't a text, a result id that isn't a number, params that
    // aren't an array, a bare text and a void.
    const juce::var calls[] = {
        juce::JSON::parse (R"({"params":[],"resultId":1})"),
        juce::JSON::parse (R"({"name":7,"params":[],"resultId":2})"),
        juce::JSON::parse (R"({"name":"zbInit","params":[],"resultId":"x"})"),
        juce::JSON::parse (R"({"name":"zbInit","params":{},"resultId":4})"),
        juce::JSON::parse (R"("zbInit")"),
        juce::var(),
    };
    for (const auto& c : calls)
        lastFace->handlePageEvent ("__juce__invoke", c);
    EXPECT_TRUE (lastFace->events.empty());
    // Two of the dropped envelopes named zbInit, so the native must not have run either.
    EXPECT_FALSE (editor->isFaceReady());
}

} // namespace editortest
