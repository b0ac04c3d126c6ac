#include "slot/sync/PluginSync.h"

#include "SyncFixtures.h"
#include "slot/sync/SyncState.h"
#include "slot/tests/support/LibraryFixtures.h"

namespace
{
using namespace zbhost;
using slottest::Listed;
using slottest::listPlugins;
using slottest::object;
using slottest::packageWithId;

class PluginSync : public slottest::StandinLibraryTest
{
protected:
    void SetUp() override
    {
        StandinLibraryTest::SetUp();
        auth = slottest::signedInAtStandin();
        ASSERT_EQ (auth->getState(), zb::net::AuthState::signedIn);
        // Test processes run side by side, and with a common lock name one test's sync could get
        // in the way of another's.
        options.lockName = "zb-test-sync-" + juce::Uuid().toDashedString();
    }

    void list (const std::vector<Listed>& listed) { listPlugins (listed); }

    SyncReport sync (std::atomic<bool>* stop = nullptr) { return syncPlugins (*auth, folder, stop, options); }

    // Hidden files are listed as well, so the dot-named state file and any leftover temporary
    // download show up. Sorting makes the result independent of directory order; the dot sorts
    // ahead of letters.
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // The path has to match exactly; the query string is kept apart from it in the logged request.
    int requestsTo (const juce::String& path)
    {
        int n = 0;
        for (auto& r : standin.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    std::shared_ptr<zb::net::AuthManager> auth;
    slottest::TempDir dir;
    // Built from dir, which therefore has to be declared before it. This only names the path: the
    // folder doesn't exist until a sync creates it.
    juce::File folder = dir.file ("Plugins");
    PluginSyncOptions options;
};

TEST_F (PluginSync, downloadsNamesAndRecordsEachPackage)
{
    // Listed in descending id order, so that the ascending order checked below has to come from
    // the sync. "!!!" leaves no usable character, and the id takes its place in the file name.
    list ({ { "zbp_neonkeys01", "2.1-beta", "Neon Keys (Lite)", "sha256:aa", packageWithId ("zbp_neonkeys01") },
            { "zbp_bass000001", "1.0.0", "!!!", "sha256:bb", packageWithId ("zbp_bass000001") } });
    const auto report = sync();
    EXPECT_EQ (report.added, 2);
    EXPECT_EQ (report.failed, 0);
    EXPECT_EQ (report.error, "");
    EXPECT_EQ (files(), juce::StringArray ({ ".zembroline-sync.json", "neon-keys-lite-2.1.zb", "zbp_bass000001-1.0.0.zb" }));

    juce::StringArray asked;
    // The log is in order of arrival, so asked ends up in the order in which the downloads were
    // requested.
    for (auto& r : standin.requests())
    {
        if (r.path == "/api/library")
        {
            EXPECT_EQ (r.query, "tag=zb_plugin&pageLimit=100");
        }
        if (r.path == "/api/library/stream-url")
        {
            const auto body = juce::JSON::parse (r.bodyText());
            EXPECT_EQ (body["kind"].toString(), "doc");
            asked.add (body["blobHash"].toString());
        }
    }
    EXPECT_EQ (asked, juce::StringArray ({ "sha256:bb", "sha256:aa" })) << "in ascending plug-in id order";

    // Indented JSON with CR LF line ends, entries in ascending id order.
    const auto text = syncStateFileOf (folder).loadFileAsString();
    // The record keeps the full version "2.1-beta", although the file name carries only 2.1.
    EXPECT_EQ (text,
               juce::String ("{\r\n  \"zbp_bass000001\": {\r\n    \"file\": \"zbp_bass000001-1.0.0.zb\",\r\n    \"blob\": \"sha256:bb\",\r\n    \"version\": \"1.0.0\",\r\n"
                             "    \"name\": \"")
                   + "!!!"
                   + "\"\r\n  },\r\n  \"zbp_neonkeys01\": {\r\n    \"file\": \"neon-keys-lite-2.1.zb\",\r\n    \"blob\": \"sha256:aa\",\r\n"
                     "    \"version\": \"2.1-beta\",\r\n    \"name\": \"Neon Keys (Lite)\"\r\n  }\r\n}");
    // With the CR LF pairs taken out, any line feed still present would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
}

TEST_F (PluginSync, aSecondRunFetchesNothingThenFollowsChangesAndRemovals)
{
    const Listed keys { "zbp_keys000001", "1.0", "Keys", "sha256:k1", packageWithId ("zbp_keys000001") };
    const Listed pad { "zbp_pad0000001", "1.0", "Pad", "sha256:p1", packageWithId ("zbp_pad0000001") };
    list ({ keys, pad });
    ASSERT_EQ (sync().added, 2);
    // This file is not in the sync state, so the later removal of Pad must leave it alone.
    folder.getChildFile ("mine.zb").replaceWithText ("the user's own file");

    // Empties the request log too, so the count of stream-url requests below covers the second run
    // alone.
    standin.reset();
    auth = slottest::signedInAtStandin();
    list ({ keys, pad });
    auto again = sync();
    EXPECT_EQ (again.unchanged, 2);
    EXPECT_EQ (again.added + again.updated + again.removed + again.failed, 0);
    EXPECT_EQ (requestsTo ("/api/library/stream-url"), 0);

    // Keys gets a new version (a new file name), Pad is gone from the listing.
    const Listed keys2 { "zbp_keys000001", "1.1", "Keys", "sha256:k2", packageWithId ("zbp_keys000001") };
    // Replaces the whole listing. Keys counts once, as updated, even though its old file goes away
    // under a different name; Pad counts as removed because the state still records it.
    list ({ keys2 });
    auto changed = sync();
    EXPECT_EQ (changed.updated, 1);
    EXPECT_EQ (changed.removed, 1);
    EXPECT_EQ (files(), juce::StringArray ({ ".zembroline-sync.json", "keys-1.1.zb", "mine.zb" }));
    EXPECT_EQ (changed.summary(), "My plugins: 1 updated, 1 removed.");
}

TEST_F (PluginSync, aDeletedFileIsFetchedAgainAsAnUpdate)
{
    const Listed keys { "zbp_keys000001", "1.0", "Keys", "sha256:k1", packageWithId ("zbp_keys000001") };
    list ({ keys });
    ASSERT_EQ (sync().added, 1);
    // The state still has an entry for this package, which is why the new download counts as
    // updated and not as added.
    folder.getChildFile ("keys-1.0.zb").deleteFile();
    EXPECT_EQ (sync().updated, 1);
    EXPECT_TRUE (folder.getChildFile ("keys-1.0.zb").existsAsFile());
}

TEST_F (PluginSync, refusesDownloadsThatAreNotThePackageListed)
{
    // Three ways to fail: a valid package whose manifest has another id, bytes that are no zip,
    // and a listed blob with no content behind it.
    list ({ { "zbp_wrong00001", "1.0", "Wrong", "sha256:w", packageWithId ("zbp_other00001") },
            { "zbp_junk000001", "1.0", "Junk", "sha256:j", juce::MemoryBlock ("not a zip", 9) },
            { "zbp_gone000001", "1.0", "Gone", "sha256:missing", {} } });
    const auto report = sync();
    EXPECT_EQ (report.failed, 3);
    // The state file is written even when no download succeeds.
    EXPECT_EQ (files(), juce::StringArray (".zembroline-sync.json")) << "no package and no temporary file is left";
    EXPECT_EQ (report.summary(), "My plugins: 3 couldn't download.");
}

TEST_F (PluginSync, acceptsAPackageOfExactly16MiBAndRefusesOneByteMore)
{
    // Builds a valid package of exactly total bytes. The manifest gets the listed id, since a
    // mismatch would be refused whatever the size.
    const auto sized = [] (const juce::String& id, size_t total)
    {
        auto files = rt::synth().files();
        auto manifest = juce::JSON::parse (juce::String::fromUTF8 ((const char*) files["manifest.json"].data(), (int) files["manifest.json"].size()));
        manifest.getDynamicObject()->setProperty ("id", id);
        const auto text = juce::JSON::toString (manifest).toStdString();
        files["manifest.json"] = std::vector<uint8_t> (text.begin(), text.end());
        const auto build = [&] (size_t padding)
        {
            juce::ZipFile::Builder builder;
            for (auto& [name, bytes] : files)
                builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, juce::String (name), juce::Time (2026, 0, 1, 0, 0));
            juce::MemoryBlock noise (padding);
            juce::Random random (7);
            random.fillBitsRandomly (noise.getData(), noise.getSize());
            // Level 0 stores the noise uncompressed, so each byte of padding adds exactly one byte
            // to the zip.
            builder.addEntry (new juce::MemoryInputStream (noise, true), 0, "padding.bin", juce::Time (2026, 0, 1, 0, 0));
            juce::MemoryBlock block;
            juce::MemoryOutputStream out (block, false);
            builder.writeToStream (out, nullptr);
            out.flush();
            return block;
        };
        // The zip with an empty padding entry gives the fixed cost, headers included. If that were
        // 5,000 bytes, a total of 16777216 would take 16772216 bytes of padding. The total must
        // not be below the overhead, or the unsigned subtraction wraps round.
        const auto overhead = build (0).getSize();
        return build (total - overhead);
    };
    const auto exact = sized ("zbp_exact00001", 16777216), over = sized ("zbp_over000001", 16777217);
    // Checks the builder before the sync, so that a wrong size here isn't mistaken for a wrong
    // limit.
    ASSERT_EQ (exact.getSize(), 16777216u);
    ASSERT_EQ (over.getSize(), 16777217u);
    list ({ { "zbp_exact00001", "1", "Exact", "sha256:e", exact }, { "zbp_over000001", "1", "Over", "sha256:o", over } });
    const auto report = sync();
    EXPECT_EQ (report.added, 1);
    EXPECT_EQ (report.failed, 1);
    EXPECT_EQ (files(), juce::StringArray ({ ".zembroline-sync.json", "exact-1.zb" }));
}

TEST_F (PluginSync, listingFailuresLeaveTheFolderAlone)
{
    const Listed keys { "zbp_keys000001", "1.0", "Keys", "sha256:k1", packageWithId ("zbp_keys000001") };
    list ({ keys });
    ASSERT_EQ (sync().added, 1);
    const auto before = files();
    const auto state = syncStateFileOf (folder).loadFileAsString();

    struct Case
    {
        juce::var answer;
        bool signedOut;
        const char* error;
    };
    // In all three cases signedOut stays false, even for the 401: a refused sign-in is reported as
    // an error, while signedOut stands for having no sign-in at all, as checked after the loop.
    const Case cases[] = {
        { object ({ { "status", 403 } }), false, "Couldn't list your plugins (403)." },
        { object ({ { "status", 200 }, { "body", "{\"nothing\":true}" } }), false, "Zembroline sent a plugin list this plugin couldn't read." },
        { object ({ { "status", 401 }, { "repeat", 2 } }), false, "Zembroline didn't accept your sign-in. Sign out and sign in again." },
    };
    for (auto& c : cases)
    {
        standin.script ("GET", "/api/library", { zb::test::Answer (c.answer["status"]) });
        if (c.answer.hasProperty ("body"))
        {
            // Starts afresh for the case with a body, so the answer scripted below takes the place
            // of the bare status above.
            standin.reset();
            auth = slottest::signedInAtStandin();
            list ({ keys });
            standin.script ("GET", "/api/library", { zb::test::Answer (200).body (c.answer["body"].toString()) });
        }
        if ((int) c.answer["status"] == 401)
            standin.script ("GET", "/api/library", { zb::test::Answer (401) });
        const auto report = sync();
        EXPECT_EQ (report.signedOut, c.signedOut) << c.error;
        EXPECT_EQ (report.error, c.error);
        EXPECT_EQ (files(), before);
        EXPECT_EQ (syncStateFileOf (folder).loadFileAsString(), state);
    }

    // Without a refresh token the credential store stays empty, so this manager never signs in.
    auto signedOut = slottest::signedInAtStandin (false);
    const auto report = syncPlugins (*signedOut, folder, nullptr, options);
    EXPECT_TRUE (report.signedOut);
    EXPECT_EQ (report.summary(), "Sign in to get the plugins you build on Zembroline.");
    EXPECT_EQ (files(), before);
}

TEST_F (PluginSync, aStopDuringTheListingDoesNothing)
{
    list ({ { "zbp_keys000001", "1.0", "Keys", "sha256:k1", packageWithId ("zbp_keys000001") } });
    // Already set on entry, so the sync has to give up before it creates the folder or writes a
    // state file.
    std::atomic<bool> stop { true };
    const auto report = sync (&stop);
    EXPECT_EQ (report.added + report.failed + report.removed, 0);
    EXPECT_FALSE (folder.exists());
}

TEST (SyncNames, cleanNamesFromTheService)
{
    // Only id, version and name are filled in; the other members stay empty, so the file name can
    // depend on nothing else.
    const auto name = [] (const char* id, const char* version, const char* n)
    { return pluginFileName ({ id, version, n, {}, {}, {}, {} }); };
    EXPECT_EQ (name ("zbp_a", "2.1-beta", "Neon Keys (Lite)"), "neon-keys-lite-2.1.zb");
    EXPECT_EQ (name ("zbp_abcdefgh", "1.0", "!!!"), "zbp_abcdefgh-1.0.zb");
    EXPECT_EQ (name ("../../evil", "1", "???"), "evil-1.zb") << "an id is cleaned before it names a file";
    // CON is a reserved device name on Windows, so the stem is changed. An empty version drops its
    // hyphen as well.
    EXPECT_EQ (name ("x", "", "CON"), "con file.zb");
    // The 120 characters of input are cut to 60; "-1" and ".zb" add the other 5.
    EXPECT_EQ (name ("x", "1", juce::String::repeatedString ("ab ", 40).toRawUTF8()).length(), 60 + 5);
    // Lower-case letters, digits and the underscore are kept. Capitals are dropped, not converted:
    // "Neon-Keys_2" loses N, the hyphen and K.
    EXPECT_EQ (temporaryDownloadName ("Neon-Keys_2"), ".download-eoneys_2.part");

    const juce::File folder ("/tmp/zb-plugins");
    // Parent paths, both kinds of separator, a drive colon, a leading dot and an empty name all
    // give an empty File, so a state entry can't point outside the folder.
    for (const char* bad : { "../x.zb", "sub/x.zb", "sub\\x.zb", "c:x.zb", ".hidden.zb", "" })
        EXPECT_EQ (syncStateFile (folder, object ({ { "file", bad } })), juce::File()) << bad;
    EXPECT_EQ (syncStateFile (folder, object ({ { "file", "ok.zb" } })), folder.getChildFile ("ok.zb"));
    EXPECT_FALSE (isSafePackageFileName ("con.zb"));
    EXPECT_FALSE (isSafePackageFileName ("a:b.zb"));
    EXPECT_TRUE (isSafePackageFileName ("con file.zb"));
}

TEST (ListingEntries, keepTheNewestVersionOfEachId)
{
    const auto listed = [] (const char* id, const char* version, const char* blob)
    { return Listed { id, version, "", blob, {} }.item(); };
    // Version parts compare as numbers, so 10 beats 9. The entry without an id is dropped, which
    // leaves two, and zbp_a comes first although zbp_b was listed before it.
    const auto entries = readListingEntries ({ listed ("zbp_b", "1.9", "b19"), listed ("zbp_b", "1.10", "b110"), listed ("zbp_a", "2", "a2"), listed ("zbp_a", "2.0", "a20"), listed ("zbp_b", "1.10", "b110bis"), listed ("", "1", "x") });
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].plugin_id, "zbp_a");
    EXPECT_EQ (entries[0].blobHash, "a20") << "2.0 is greater than 2";
    EXPECT_EQ (entries[0].name, "zbp_a") << "an empty name is the id";
    EXPECT_EQ (entries[1].blobHash, "b110") << "1.10 beats 1.9; an equal version keeps the first listed";
}

TEST (SyncReportSummary, namesTheCountsThatHappened)
{
    SyncReport r;
    EXPECT_EQ (r.summary(), "Your plugins are up to date.");
    r.added = 2;
    r.removed = 1;
    r.failed = 1;
    // Unchanged packages are not mentioned, and neither is the zero count of updates.
    r.unchanged = 5;
    EXPECT_EQ (r.summary(), "My plugins: 2 new, 1 removed, 1 couldn't download.");
    // An error replaces the counts altogether, even though they are still set.
    r.error = "Another Zembroline plugin is syncing your plugins.";
    EXPECT_EQ (r.summary(), r.error);
}

} // namespace
