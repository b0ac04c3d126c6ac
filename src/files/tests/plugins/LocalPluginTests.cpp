/*
 * Builds zip packages on disk and checks what readLocalPlugin and listLocalPlugins make of them,
 * then sends a load request from this process to a Beacon in a second one. The plugin tests work
 * on a scratch library that ZB_LIBRARY_DIR points to. The slot test starts this same executable
 * again, filtered to SlotsLoad.child, and the two processes talk through files. The child writes
 * its id, the parent passes that id to slots_load, and the child saves the request it received for
 * the parent to compare.
 */
#include "files/plugins/LocalPlugins.h"
#include "files/tests/support/FilesFixture.h"
#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"

#include <cstdlib>

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    /** Builds a package from (entry name, bytes) pairs. */
    juce::File buildZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        juce::ZipFile::Builder builder;
        // The builder takes ownership of each stream, and each stream keeps its own copy of the
        // bytes, so the entries need not outlive this loop.
        for (const auto& [name, bytes] : entries)
            builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, name, juce::Time::getCurrentTime());
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so a package built again at the same path
        // has to start from nothing.
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    juce::MemoryBlock text (const juce::String& t)
    {
        // The byte count leaves out the terminating null, so an entry holds the text alone.
        return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8());
    }

    /** Rewrites the uncompressed size that the local and central headers of the entry claim. */
    void forgeSize (const juce::File& zip, const juce::String& entryName, juce::uint32 claimed)
    {
        juce::MemoryBlock bytes;
        zip.loadFileAsData (bytes);
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        const auto name = entryName.toStdString();
        // Writes the claimed size low byte first, as zip headers store it: 100 becomes 64 00 00 00
        // in hex.
        auto put32 = [&] (size_t at)
        { for (int i = 0; i < 4; ++i) data[at + (size_t) i] = (juce::uint8) (claimed >> (8 * i)); };

        // Tries each byte offset instead of following the archive's directory. 46 is the fixed
        // length of a central header, the longer of the two kinds, so the fixed fields read and
        // written below stay inside the block.
        for (size_t i = 0; i + 46 < size; ++i)
        {
            const auto sig = juce::ByteOrder::littleEndianInt (data + i);
            // In a local header the name starts at byte 30 and the uncompressed size sits at byte
            // 22.
            if (sig == 0x04034b50 && std::memcmp (data + i + 30, name.data(), name.size()) == 0)
                put32 (i + 22);
            // In a central header the name starts at byte 46 and the size sits at byte 24. Both
            // copies are changed, so the headers agree with each other and only the data
            // contradicts them.
            if (sig == 0x02014b50 && std::memcmp (data + i + 46, name.data(), name.size()) == 0)
                put32 (i + 24);
        }
        // The bytes were overwritten in place, so the length is unchanged and the offsets in the
        // zip directory still hold.
        zip.replaceWithData (bytes.getData(), bytes.getSize());
    }

    struct Plugins : ::testing::Test
    {
        ScratchFolder library;
        // Only a path: the folder does not exist until buildZip creates it, which the listing test
        // relies on for its first check.
        juce::File plugins = library.folder.getChildFile ("Plugins");

        void SetUp() override { ::setenv ("ZB_LIBRARY_DIR", library.folder.getFullPathName().toRawUTF8(), 1); }
        // The variable belongs to the whole process, so leaving it set would point later tests at
        // a deleted scratch folder.
        void TearDown() override { ::unsetenv ("ZB_LIBRARY_DIR"); }
    };

    TEST_F (Plugins, ReadsManifestPresetsLayoutAndSkin)
    {
        // A hundred zero bytes are no real image, so the image/png type expected below can come
        // only from the entry's name.
        juce::MemoryBlock png (100, true);
        juce::MemoryBlock big ((size_t) 9 * 1024 * 1024, true);
        const auto file = buildZip (plugins.getChildFile ("synth.zb"),
                                    { { "manifest.json", text (R"({"id":"zbp_abcdefgh","version":"1.0.0","name":"Synth","kind":"instrument","parameters":[{"id":"cut"}]})") },
                                      { "presets/b.json", text (R"({"id":"warm","name":"Warm","values":{"cut":1}})") },
                                      { "presets/sub/c.json", text (R"({"id":"deep"})") },
                                      { "presets/broken.json", text ("{nope") },
                                      { "ui/layout.json", text (R"({"rows":[]})") },
                                      { "ui/skin.json", text (R"({"css":"skin.css"})") },
                                      { "ui/skin.css", text (".a{}") },
                                      { "ui/img/knob.PNG", png },
                                      { "ui/huge.png", big },
                                      { "ui/readme.md", text ("x") } });

        const auto record = readLocalPlugin (file);
        EXPECT_EQ (record["id"].toString(), "zbp_abcdefgh");
        // A field the manifest lacks stays void and does not turn into an empty string.
        EXPECT_TRUE (record["description"].isVoid());
        EXPECT_EQ (record["parameters"].size(), 1);
        // Three preset files go in and two come out: the one in a subfolder counts, and the one
        // that does not parse is dropped without spoiling the rest.
        ASSERT_EQ (record["presets"].size(), 2);
        EXPECT_EQ (json (record["presets"][0]), json (juce::JSON::parse (R"({"id":"warm","name":"Warm","values":{"cut":1}})")));
        EXPECT_TRUE (record["presets"][1]["name"].isVoid());
        EXPECT_TRUE (record.hasProperty ("layout"));
        // skin.json names the stylesheet, but the record carries the stylesheet's text in its
        // place.
        EXPECT_EQ (record["skin"]["css"].toString(), ".a{}");

        const auto assets = record["skin"]["assets"];
        // Assets are keyed by their path below ui/ with the case kept, and the upper-case
        // extension is still recognised as PNG.
        EXPECT_EQ (assets["img/knob.PNG"].toString(), "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize()));
        // The 9 MiB entry keeps its key but has no data after the comma, so it can be told apart
        // from readme.md, which gets no key.
        EXPECT_EQ (assets["huge.png"].toString(), "data:image/png;base64,");
        EXPECT_FALSE (assets.hasProperty ("readme.md"));
    }

    TEST_F (Plugins, ForgedSizeIsNoWayPastTheCap)
    {
        // A header that claims 100 bytes for an entry that inflates to 9 MiB.
        juce::MemoryBlock big ((size_t) 9 * 1024 * 1024, true);
        const auto file = buildZip (plugins.getChildFile ("forged.zb"),
                                    { { "manifest.json", text (R"({"id":"zbp_forgedsize"})") },
                                      { "ui/skin.json", text ("{}") },
                                      { "ui/bomb.png", big } });
        // The builder writes the true size, so the headers can be changed only once the package is
        // on disk.
        forgeSize (file, "ui/bomb.png", 100);

        const auto record = readLocalPlugin (file);
        // The honest 9 MiB entry in the test above gets the same empty data, so the claimed 100
        // must make no difference.
        EXPECT_EQ (record["skin"]["assets"]["bomb.png"].toString(), "data:image/png;base64,");
    }

    TEST_F (Plugins, ListingSkipsNonPackagesAndRereadsTouchedFiles)
    {
        EXPECT_EQ (listLocalPlugins().size(), 0); // no folder yet

        const auto good = buildZip (plugins.getChildFile ("a.zb"), { { "manifest.json", text (R"({"id":"zbp_aaaaaaaa","name":"One"})") } });
        buildZip (plugins.getChildFile ("nomanifest.zb"), { { "x.json", text ("{}") } });
        plugins.getChildFile ("notzip.zb").replaceWithText ("hello");
        buildZip (plugins.getChildFile ("sub/inner.zb"), { { "manifest.json", text ("{}") } });

        auto list = listLocalPlugins();
        // Only a.zb counts. The others lack a manifest, are not a zip at all, or lie in a
        // subfolder with a manifest that has no id.
        ASSERT_EQ (list.size(), 1);
        EXPECT_EQ (list[0]["name"].toString(), "One");

        buildZip (good, { { "manifest.json", text (R"({"id":"zbp_aaaaaaaa","name":"Two"})") } });
        // Both builds can fall within one step of the file clock, and the manifests "One" and
        // "Two" are equally long. Moving the time 10 s ahead makes the change certain to show.
        good.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
        list = listLocalPlugins();
        EXPECT_EQ (list[0]["name"].toString(), "Two");
    }

    // The body of the second process. In an ordinary run the variable is not set and the test
    // skips itself.
    TEST (SlotsLoad, child)
    {
        const auto out = juce::SystemStats::getEnvironmentVariable ("ZB_SLOT_CHILD_OUT", {});
        if (out.isEmpty())
            GTEST_SKIP() << "runs only as the slot process of SlotsLoad.PickedUpByABeaconInASecondProcess";

        slots::Beacon beacon ("instrument", []
                              { return juce::var (new juce::DynamicObject()); });
        bool done = false;
        beacon.onLoadRequest = [&] (const juce::var& request, slots::Beacon::Completion complete)
        {
            // The request is saved before done is set, so the pump below cannot end while the
            // output is still unwritten.
            juce::File (out).replaceWithText (juce::JSON::toString (request, true));
            complete ({});
            done = true;
        };
        // Written only after the handler is in place, because the parent takes this file as the
        // sign that it may send a request, and a Beacon without a handler deletes requests
        // unanswered.
        juce::File (out + ".id").replaceWithText (beacon.getId());
        ASSERT_TRUE (pumpUntil ([&]
                                { return done; },
                                20000));
        // The condition is never true, so this pumps for the full 600 ms. Until then the record
        // stays on disk, as the Beacon deletes it when destroyed.
        pumpUntil ([]
                   { return false; },
                   600); // lets the record say "ok"
    }

    TEST (SlotsLoad, PickedUpByABeaconInASecondProcess)
    {
        BridgeFixture fixture;
        const ScratchFolder scratch;
        // Set before the child starts, since the child inherits the environment and both processes
        // must use the same slots folder.
        const auto slotsDir = scratch.folder.getChildFile ("slots");
        ::setenv ("ZB_SLOTS_DIR", slotsDir.getFullPathName().toRawUTF8(), 1);
        const auto out = scratch.folder.getChildFile ("request.json");
        ::setenv ("ZB_SLOT_CHILD_OUT", out.getFullPathName().toRawUTF8(), 1);

        juce::ChildProcess slot;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // With stream flags of 0 the child's output is not captured, so it cannot stall on a pipe
        // that nobody reads. The output variable is unset straight after, so that SlotsLoad.child
        // still skips itself in this process.
        ASSERT_TRUE (slot.start (juce::StringArray { self, "--gtest_filter=SlotsLoad.child" }, 0));
        ::unsetenv ("ZB_SLOT_CHILD_OUT");

        const auto idFile = out.getSiblingFile ("request.json.id");
        // Waits for content and not just for the name, so an empty file is not taken for an id.
        ASSERT_TRUE (pumpUntil ([&]
                                { return idFile.existsAsFile() && idFile.getSize() > 0; }));
        const auto slotId = idFile.loadFileAsString();

        // Capitals and a dot are outside what isValidSlotId accepts.
        const auto bad = fixture.call ("slots_load", args ({ "Bad.Id", juce::var() }));
        EXPECT_EQ (json (bad), json (juce::JSON::parse (R"({"ok":false,"error":"That plugin slot is gone"})")));

        auto plugin = juce::JSON::parse (R"({"pluginId":"zbp_abcdefgh","version":"1.2.0","name":"Synth"})");
        const auto answer = fixture.call ("slots_load", args ({ slotId, plugin }));
        ASSERT_TRUE ((bool) answer["ok"]);
        const auto req = answer["req"].toString();
        // A dashed UUID has 32 hex digits and 4 dashes, the form newDashedUuid gives.
        EXPECT_EQ (req.length(), 36);
        EXPECT_EQ (req, req.toLowerCase());

        // Once the child has ended, the request file is complete and the Beacon's destructor has
        // removed the record, which is why the last slots_load below must fail.
        ASSERT_TRUE (slot.waitForProcessToFinish (30000));
        const auto request = juce::JSON::parse (out.loadFileAsString());
        EXPECT_EQ (request["req"].toString(), req);
        EXPECT_EQ (request["pluginId"].toString(), "zbp_abcdefgh");
        EXPECT_EQ (request["version"].toString(), "1.2.0");
        EXPECT_EQ (request["name"].toString(), "Synth");

        const auto gone = fixture.call ("slots_load", args ({ slotId, plugin }));
        EXPECT_FALSE ((bool) gone["ok"]);
        ::unsetenv ("ZB_SLOTS_DIR");
    }
} // namespace
} // namespace zb
