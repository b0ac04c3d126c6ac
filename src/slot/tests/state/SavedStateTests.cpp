/*
 * Drives a slot host through loading, saving and restoring, and checks the saved blob both as text
 * or XML and by restoring it, mostly into a second shell. Where a project is reopened, one shell
 * saves, goes out of scope, and another restores from the bytes that outlive it. TempFolders is
 * declared before any SlotShell, so the folder variables are set when the host is built and the
 * folder is deleted only after the host has gone. The last test needs no host and checks the
 * Base64 decoder directly.
 */
#include "slot/host/Base64.h"
#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::SlotShell;
using slottest::TempFolders;
using slottest::zipOf;

// Gives null when the bytes lack JUCE's binary XML header or the text inside doesn't parse.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// The text must be well-formed XML: parseXML returns null otherwise, and the result is
// dereferenced at once.
juce::MemoryBlock blobOf (const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), b);
    return b;
}

TEST (SavedState, aHostWithoutAMessageManagerHasNoBeaconAndStillLoads)
{
    TempFolders folders;
    // This only looks for a message manager and creates none, so the test has to run in a process
    // where nothing has started one before it.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    SlotShell shell (true);
    EXPECT_EQ (shell.host.beacon(), nullptr);
    EXPECT_EQ (shell.host.loadPackageData (zipOf (rt::synth()), false), "");
}

TEST (SavedState, anEmptySlotSavesOnlyItsEditorSize)
{
    TempFolders folders;
    SlotShell shell (true);
    shell.host.editorWidth = 900;
    juce::MemoryBlock state;
    shell.host.saveState (state);
    // JUCE frames the XML with an 8-byte header (magic number and length) and one closing zero
    // byte, so the text starts at byte 8 and is 9 bytes shorter than the blob.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZBHOST format=\"1\" editorW=\"900\" editorH=\"640\"/>");
    EXPECT_EQ (static_cast<const char*> (state.getData())[state.getSize() - 1], 0);
}

TEST (SavedState, carriesThePackageTheEngineStateAndTheSlots)
{
    TempFolders folders;
    SlotShell shell (false);
    const auto package = zipOf (rt::effect());
    ASSERT_EQ (shell.host.loadPackageData (package, false), "");
    shell.slot (1)->setValueNotifyingHost (0.25f);

    const auto wav = folders.file ("hit.wav");
    const auto tone = slottest::toneWav (480, 48000);
    wav.replaceWithData (tone.getData(), tone.getSize());
    ASSERT_EQ (shell.host.loadSample (wav, "kick"), "");

    juce::MemoryBlock state;
    shell.host.saveState (state);
    const auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (slottest::attributeNames (*xml), juce::StringArray ({ "format", "editorW", "editorH", "plugin", "version", "hash", "state", "slots" }));
    EXPECT_EQ (xml->getStringAttribute ("plugin"), "zbp_effect001");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.2.3");
    EXPECT_TRUE (xml->getStringAttribute ("hash").startsWith ("sha256:"));
    EXPECT_TRUE (xml->getStringAttribute ("state").startsWith ("{\"plugin\":\"zbp_effect001\""));
    // Values are written with nine decimals in slot order, and only slots 1 to 4 appear although
    // the shell registers 64. Slot 2 is formatted from the live parameter, while the others are
    // fixed numbers.
    EXPECT_EQ (xml->getStringAttribute ("slots"), "1=0.250000000;2=" + juce::String ((double) shell.slot (2)->get(), 9) + ";3=1.000000000;4=0.250000000");

    juce::MemoryBlock embedded;
    zbhost::decodeBase64 (xml->getChildByName ("ZB")->getAllSubText(), embedded);
    EXPECT_EQ (embedded, package);
    auto* sample = xml->getChildByName ("SAMPLE");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getStringAttribute ("slot"), "kick");
    EXPECT_EQ (sample->getStringAttribute ("name"), "hit.wav");
}

TEST (SavedState, restoresIntoAnEmptyLibraryAndSavesTheSameAgain)
{
    // Declared outside the block so that it outlives the first shell and its folders. Once the
    // block ends the first library and the WAV file are deleted, and the restore can draw on
    // nothing but these bytes.
    juce::MemoryBlock saved;
    {
        TempFolders folders;
        SlotShell shell (false);
        ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::effect()), false), "");
        shell.slot (1)->setValueNotifyingHost (0.25f);
        // Set by id, not through a slot parameter; the byte comparison at the end is the only
        // check that it survives.
        shell.host.setParameterById ("shape", "tape", "change");
        const auto wav = folders.file ("hit.wav");
        const auto tone = slottest::toneWav (480, 48000);
        wav.replaceWithData (tone.getData(), tone.getSize());
        ASSERT_EQ (shell.host.loadSample (wav, "kick"), "");
        shell.host.saveState (saved);
    }

    TempFolders elsewhere;
    SlotShell shell (false);
    EXPECT_EQ (shell.host.restoreState (saved.getData(), (int) saved.getSize()), "");
    // Restoring writes the embedded package into the new library, named from its id and version.
    EXPECT_TRUE (elsewhere.plugins().getChildFile ("zbp_effect001-1.2.3.zb").existsAsFile());
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), 0.25f);

    juce::MemoryBlock again;
    shell.host.saveState (again);
    // Equal bytes cover attribute order, number formatting, the engine state, the package and the
    // sample in one check.
    EXPECT_EQ (again, saved);
}

// The restored slot values reach the engine in the first block after the restore, which loads
// the package just before: the engine keeps a change made while the new instance waits.
TEST (SavedState, restoredSlotValuesReachTheEngineInTheFirstBlock)
{
    TempFolders folders;
    juce::MemoryBlock saved;
    {
        SlotShell shell (false);
        ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::effect()), false), "");
        shell.slot (1)->setValueNotifyingHost (0.25f);
        shell.host.saveState (saved);
    }
    SlotShell shell (false);
    // The shell is prepared before the restore, so the package arrives while the host is already
    // set up for 64-frame blocks. The 40 blocks that follow are 2560 frames, about 53 ms at 48
    // kHz.
    shell.prepareToPlay (48000, 64);
    ASSERT_EQ (shell.host.restoreState (saved.getData(), (int) saved.getSize()), "");
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer m;
    for (int i = 0; i < 40; ++i)
    {
        b.clear();
        shell.processBlock (b, m);
    }
    shell.slot (1)->setValueNotifyingHost (0.9f); // not sent: pulling must bring back the engine's
    shell.host.pullParametersFromEngine();
    // A reading of 0.9 would mean that the pull changed nothing; any other value would mean that
    // the engine never took the restored 0.25.
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), 0.25f);
}

TEST (SavedState, findsALibraryPackageByIdAndVersionWhateverItsFileName)
{
    juce::MemoryBlock bigState;
    TempFolders folders;
    {
        SlotShell shell (false);
        ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::effect()), false), "");
        shell.host.saveState (bigState);
    }
    // As a package too large to embed is saved: without its "ZB" child.
    auto xml = xmlOf (bigState);
    xml->removeChildElement (xml->getChildByName ("ZB"), true);
    juce::MemoryBlock byReference;
    juce::AudioProcessor::copyXmlToBinary (*xml, byReference);

    // This shell shares the folder of the one that saved, so the refusal also depends on the
    // earlier loadPackageData call having left no copy in the library.
    SlotShell missing (false);
    EXPECT_EQ (missing.host.restoreState (byReference.getData(), (int) byReference.getSize()),
               "This project uses zbp_effect001 1.2.3, which is not in the Library. Locate the .zb to continue.");
    EXPECT_EQ (missing.host.lastMessage(), "This project uses zbp_effect001 1.2.3, which is not in the Library. Locate the .zb to continue.");

    // The file name doesn't contain the id, so the match has to come from the manifest inside the
    // package.
    folders.addPackage ("test-effect-1.2.3.zb", zipOf (rt::effect()));
    SlotShell found (false);
    EXPECT_EQ (found.host.restoreState (byReference.getData(), (int) byReference.getSize()), "");
    EXPECT_EQ (found.host.pluginInfo().id, "zbp_effect001");

    // A different build under the same id and version loads, with a note in the last message.
    auto rebuilt = rt::effect();
    // A new name changes the bytes, and with them the hash, while id and version stay the same.
    rebuilt.manifest["name"] = "Rebuilt";
    folders.plugins().deleteRecursively();
    folders.addPackage ("zbp_effect001-1.2.3.zb", zipOf (rebuilt));
    SlotShell other (false);
    EXPECT_EQ (other.host.restoreState (byReference.getData(), (int) byReference.getSize()), "");
    EXPECT_TRUE (other.host.lastMessage().startsWith ("The .zb found does not match the one saved with this project (sha256:"));
}

TEST (SavedState, packagesAndSamplesOfFiveMebibytesOrMoreAreSavedByReferenceOnly)
{
    TempFolders folders;
    SlotShell shell (false);
    auto big = rt::effect();
    // Random bytes hardly compress, so the zip stays above the limit even at level 9; zeros would
    // shrink to almost nothing. The fixed seed gives the same package on each run.
    juce::Random random (3);
    std::vector<unsigned char> noise (6 * 1024 * 1024);
    for (auto& b : noise)
        b = (unsigned char) random.nextInt (256);
    big.extra["extras/noise.bin"] = noise;
    ASSERT_EQ (shell.host.loadPackageData (zipOf (big), false), "");

    const auto wav = folders.file ("long.wav");
    const auto tone = slottest::toneWav (2700000, 48000); // 5.4 MB of 16-bit samples
    wav.replaceWithData (tone.getData(), tone.getSize());
    ASSERT_EQ (shell.host.loadSample (wav, "kick"), "");

    juce::MemoryBlock state;
    shell.host.saveState (state);
    const auto xml = xmlOf (state);
    EXPECT_EQ (xml->getChildByName ("ZB"), nullptr);
    auto* sample = xml->getChildByName ("SAMPLE");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getStringAttribute ("name"), "long.wav");
    EXPECT_EQ (sample->getAllSubText(), "");
    // Bounds the whole blob, so that content stored under some other element or attribute would be
    // noticed too.
    EXPECT_LT (state.getSize(), 100000u);
}

TEST (SavedState, refusesWhatIsNotItsStateAndReadsLooseSlots)
{
    TempFolders folders;
    SlotShell shell (false);
    EXPECT_EQ (shell.host.restoreState ("garbage!", 8), "Not Zembroline state");
    // Correctly framed XML with a foreign root, so it is the tag that gets it refused, whereas the
    // bytes above fail on the header.
    const auto other = blobOf ("<OTHER format=\"1\"/>");
    EXPECT_EQ (shell.host.restoreState (other.getData(), (int) other.getSize()), "Not Zembroline state");

    ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::effect()), false), "");
    // The lower-case tag is accepted, so the root name is matched without regard to case. With no
    // plugin attribute the loaded package stays in place.
    const auto sizeOnly = blobOf ("<zbhost format=\"1\" editorW=\"1000\"/>");
    EXPECT_EQ (shell.host.restoreState (sizeOnly.getData(), (int) sizeOnly.getSize()), "");
    EXPECT_EQ (shell.host.editorWidth.load(), 1000);
    EXPECT_EQ (shell.host.editorHeight.load(), 640);
    EXPECT_TRUE (shell.host.hasPlugin());

    juce::MemoryBlock state;
    shell.host.saveState (state);
    auto xml = xmlOf (state);
    // One slot out of range, one that is no number, two empty values and one nan. The restore
    // still succeeds: "2=" reads as 0, and slot 1 has to stay finite, whichever value it ends
    // with.
    xml->setAttribute ("slots", "70=0.5;x=1;5=;1=nan;2=");
    const auto loose = blobOf (xml->toString());
    shell.slot (1)->setValueNotifyingHost (0.5f);
    EXPECT_EQ (shell.host.restoreState (loose.getData(), (int) loose.getSize()), "");
    EXPECT_FLOAT_EQ (shell.slot (2)->get(), 0.0f);
    EXPECT_TRUE (std::isfinite (shell.slot (1)->get()));
}

TEST (SavedState, base64IgnoresLineBreaksAndStopsAtTheFirstStrayCharacter)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Decoding works in groups of four. In "aGVsbG8*" the group "aGVs" gives "hel", and the stray
    // character ends the input while "bG8" is still incomplete, so that part is dropped. Padding
    // closes a group without ending the input, hence "hihi", but padding at the very start yields
    // nothing.
    const Case cases[] = {
        { "aGVs\r\nbG8g\td29y bGQ=", "hello world" },
        { "aGVsbG8*IHdvcmxk", "hel" },
        { "aGk=aGk=", "hihi" },
        { "aGVsbG", "hel" },
        { "=aGk", "" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock out;
        zbhost::decodeBase64 (c.text, out);
        EXPECT_EQ (out.toString(), juce::String (c.expected)) << c.text;
    }
}

} // namespace
