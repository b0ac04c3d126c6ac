/*
 * Feeds packages and samples to a host and checks what it accepts, what it keeps and when it
 * reports a change. The load functions return an empty string on success and a message for the
 * user on failure, so tests compare that result directly. A successful load replaces the data
 * behind pluginInfo, pluginJson and the slot mapping, and the slot parameters follow it. The
 * onChange callback arrives through the message queue, so a test has to pump messages before it
 * can see one.
 */
#include "slot/host/PackageUi.h"
#include "slot/tests/support/SlotFixtures.h"

#include "bridge/tests/support/MessagePump.h"

#include <gtest/gtest.h>

ZB_TEST_MESSAGE_THREAD;

namespace
{
using slottest::SlotShell;
using slottest::TempFolders;
using slottest::zipOf;

// Members are built in this order and destroyed in reverse: the folders exist before the shell and
// outlive it, and host refers into the shell, so it must come after it. Passing true makes the
// shell an instrument; false makes an effect.
struct Loading : ::testing::Test
{
    TempFolders folders;
    SlotShell shell { true };
    zbhost::Host& host = shell.host;
};

TEST_F (Loading, aTextFileIsRefusedAndTheRunningPackageStays)
{
    // A package has to be running first, so that the refusal has something it could wrongly
    // replace.
    ASSERT_EQ (host.loadPackageData (zipOf (rt::synth()), false), "");
    // The length is that of the text alone, 19 bytes without the terminating zero.
    const auto result = host.loadPackageData (juce::MemoryBlock ("hello, this is text", 19), false);
    EXPECT_TRUE (result.startsWith ("Not a .zb file: ")) << result;
    EXPECT_EQ (host.lastMessage(), result);
    EXPECT_EQ (host.pluginInfo().id, "zbp_synth0001");
}

TEST_F (Loading, refusesPackagesOfTheOtherKindAndBrokenGraphs)
{
    EXPECT_EQ (host.loadPackageData (zipOf (rt::effect()), false), "This is an effect. Load it in Zembroline FX.");
    SlotShell fx (false);
    EXPECT_EQ (fx.host.loadPackageData (zipOf (rt::synth()), false), "This is an instrument. Load it in Zembroline Instrument.");

    // The archive and its JSON stay readable; only the first voice node names a type that does not
    // exist, so the refusal comes from the graph.
    auto broken = rt::synth();
    broken.graph["voice"]["nodes"][0]["type"] = "nosuch@1";
    const auto result = host.loadPackageData (zipOf (broken), false);
    EXPECT_TRUE (result.startsWith ("This .zb could not be loaded: ")) << result;
    // Both earlier loads into this host were refused as well, so it must still report that nothing
    // is loaded.
    EXPECT_FALSE (host.hasPlugin());
    EXPECT_FALSE (host.packageLoaded());
}

TEST_F (Loading, anOutsidePackageIsCopiedIntoTheLibraryOnce)
{
    const auto outside = folders.file ("mine.zb");
    const auto bytes = zipOf (rt::synth());
    outside.replaceWithData (bytes.getData(), bytes.getSize());

    ASSERT_EQ (host.loadFile (outside), "");
    // The copy is named after the package's id and version, not after the file it came from, which
    // was mine.zb.
    const auto copy = folders.plugins().getChildFile ("zbp_synth0001-2.0.0.zb");
    ASSERT_TRUE (copy.existsAsFile());
    juce::MemoryBlock copied;
    copy.loadFileAsData (copied);
    EXPECT_EQ (copied, bytes);

    // Neither loading again nor loading the copy itself writes it again.
    copy.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    ASSERT_EQ (host.loadFile (outside), "");
    ASSERT_EQ (host.loadFile (copy), "");
    // Writing the file again would have moved its time to the present even with identical bytes,
    // so the old stamp shows that it was left alone. Months count from 0 in juce::Time, which
    // makes this January.
    EXPECT_EQ (copy.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));
    // Counting every visible entry also catches a second copy under another name or a leftover
    // temporary file.
    EXPECT_EQ (folders.plugins().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);

    EXPECT_EQ (host.loadFile (folders.file ("missing.zb")), "Could not read " + folders.file ("missing.zb").getFullPathName());
}

TEST_F (Loading, theSnapshotMapsSlotsAndServesTheFaceData)
{
    auto p = slottest::synthWithUi();
    // Slot 64 is the last one and leaves a gap after slot 2, so a mix-up of slot numbers and list
    // positions would show.
    p.manifest["parameters"].push_back (rt::Json::parse (R"({ "id": "attack", "slot": 64, "name": "Attack", "type": "float", "min": 0, "max": 1000, "default": 5, "unit": "ms" })"));
    p.graph["bindings"].push_back (rt::Json::parse (R"({ "param": "attack", "to": [ { "target": "env.attack" } ] })"));
    ASSERT_EQ (host.loadPackageData (zipOf (p), false), "") << host.lastMessage();

    const auto info = host.pluginInfo();
    EXPECT_EQ (info.name, "Synth");
    EXPECT_EQ (zbhost::readManifestName ({}), "");
    ASSERT_EQ (info.parameters.size(), 3u);
    // Slots count from 1 and engine indices from 0 in manifest order, so slots 1, 2 and 64 give 0,
    // 1 and 2. An unused slot such as 3 and one past the end such as 65 both give -1.
    EXPECT_EQ (host.engineIndexForSlot (1), 0);
    EXPECT_EQ (host.engineIndexForSlot (2), 1);
    EXPECT_EQ (host.engineIndexForSlot (3), -1);
    EXPECT_EQ (host.engineIndexForSlot (64), 2);
    EXPECT_EQ (host.engineIndexForSlot (65), -1);
    EXPECT_EQ (info.presetNames, juce::StringArray ({ "init sound", "dark sound" }));

    const auto json = host.pluginJson();
    EXPECT_EQ (json["name"].toString(), "Synth");
    EXPECT_EQ (json["kind"].toString(), "instrument");
    EXPECT_EQ (json["parameters"].size(), 3);
    EXPECT_EQ (json["presets"][1]["id"].toString(), "dark");
    EXPECT_EQ (json["skin"]["css"].toString(), "body{color:red}");
    EXPECT_EQ (json["skin"]["json"]["accent"].toString(), "#ff0000");
    // Assets are keyed by their path with its case kept, and the media type follows from the
    // extension whatever its case. The content is embedded as a data URL, and a file of another
    // type, such as notes.txt, is left out.
    EXPECT_EQ (json["skin"]["assets"]["Fonts/Title.WOFF2"].toString(), "data:font/woff2;base64,AQID");
    EXPECT_EQ (json["skin"]["assets"]["img/knob.png"].toString(), "data:image/png;base64,iVBORw==");
    EXPECT_FALSE (json["skin"]["assets"].hasProperty ("notes.txt"));
    EXPECT_TRUE (json["layout"].isObject());

    // The slot parameters follow: named after the package's parameters and set to its values.
    EXPECT_EQ (shell.slot (1)->getName (100), "Cutoff");
    // Slot 3 has no parameter in this package and keeps its own name.
    EXPECT_EQ (shell.slot (3)->getName (100), "P3");
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), host.slotValueForText (1, "8000"));
}

// A skin or layout that is valid JSON but not an object counts as absent. A skin whose stylesheet
// file is missing is still used: only css is dropped, and assets stays an object.
TEST (PackageUi, skinsThatAreNotObjectsOrMissTheirStylesheet)
{
    zb::PackageFiles files;
    files["ui/skin.json"] = rt::bytesOf ("[1, 2]");
    EXPECT_TRUE (zbhost::readPackageSkin (files).isVoid());
    files["ui/skin.json"] = rt::bytesOf (R"({"css":"gone.css"})");
    const auto skin = zbhost::readPackageSkin (files);
    EXPECT_FALSE (skin.hasProperty ("css"));
    EXPECT_TRUE (skin["assets"].isObject());
    files["ui/layout.json"] = rt::bytesOf ("\"text\"");
    EXPECT_TRUE (zbhost::readPackageLayout (files).isVoid());
}

// Follows the SAMPLE element in the saved state, which is there only while the host holds a
// sample. Loading the same plugin id again keeps it; loading the same effect under another id
// drops it.
TEST_F (Loading, samplesStayForTheSamePluginAndGoWithAnother)
{
    const auto wav = folders.file ("kick.wav");
    const auto tone = slottest::toneWav (4800, 48000);
    wav.replaceWithData (tone.getData(), tone.getSize());

    SlotShell fx (false);
    EXPECT_EQ (fx.host.loadSample (wav, ""), "Load a .zb first.");
    ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect()), false), "");
    ASSERT_EQ (fx.host.loadSample (wav, ""), "");

    juce::MemoryBlock state;
    fx.host.saveState (state);
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getChildByName ("SAMPLE") != nullptr);

    ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect()), false), "");
    fx.host.saveState (state);
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getChildByName ("SAMPLE") != nullptr);

    ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect ("zbp_effect002")), false), "");
    fx.host.saveState (state);
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getChildByName ("SAMPLE") == nullptr);

    EXPECT_EQ (host.loadPackageData (zipOf (rt::synth()), false), "");
    EXPECT_EQ (host.loadSample (wav, ""), "This plugin has no sample slot.");
    // This host has an effect loaded, so it is the unknown slot name that is refused.
    EXPECT_FALSE (fx.host.loadSample (wav, "nosuch").isEmpty());
}

TEST_F (Loading, theEditorHearsOfALoadOnTheMessageThreadEvenWhenItHappensElsewhere)
{
    // Atomic because the callback would run on the other thread if the host called it directly;
    // the test should then fail on its expectations and not on a data race.
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMessageThread { true };
    host.onChange = [&]
    {
        // Combined with the earlier result, so one call on the wrong thread keeps the flag false
        // even if later calls are right.
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++calls;
    };

    std::thread restorer ([&]
                          { EXPECT_EQ (host.loadPackageData (zipOf (rt::synth()), false), ""); });
    restorer.join();
    // The load is complete but no message has been pumped, so the change has been posted and not
    // yet delivered.
    EXPECT_EQ (calls.load(), 0);
    EXPECT_TRUE (zb::test::pumpUntil ([&]
                                      { return calls.load() == 1; }));
    EXPECT_TRUE (onMessageThread.load());
}

TEST (LoadingLifetime, aLoadPostedBeforeTheHostIsGoneReachesNoCallback)
{
    TempFolders folders;
    // Declared outside the shell's scope, so a late callback would still have a valid variable to
    // set.
    bool called = false;
    {
        SlotShell shell (true);
        shell.host.onChange = [&]
        { called = true; };
        ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::synth()), false), "");
    }
    // The message posted by the load is delivered only now, after the host is gone, and must find
    // that there is nobody left to call.
    zb::test::pumpPending();
    EXPECT_FALSE (called);
}

} // namespace
