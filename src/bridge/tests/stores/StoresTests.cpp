/*
 * Tests the JSON file helpers, the settings store and the prepared store against real files in
 * scratch folders. A test writes a file or drives a store, then reads the result back through
 * readJsonFile or a second store on the same path, to see what reached the disk. There is no flush
 * call: the tests expect set, put and settingsSet to have saved by the time they return. The last
 * two tests put six threads on one store and count the entries that are in the file after the
 * threads have joined.
 */
#include "bridge/stores/JsonFile.h"
#include "bridge/stores/PreparedStore.h"
#include "bridge/stores/SettingsStore.h"
#include "bridge/tests/support/TempHome.h"

#include <thread>
#include <vector>

ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using test::ScratchFolder;

    // Malformed text gives a void var instead of an error, so a typo in a literal shows up only as
    // a failed expectation further on.
    juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }
} // namespace

TEST (JsonFile, WritesCrLfWithoutByteOrderMarkAndLeavesNoTemporaryFile)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("settings.json");
    // The \n in the raw string is a JSON escape, so the parsed value holds a real line feed. The
    // writer has to escape it again, or the check for lone line feeds below fails.
    writeJsonFile (file, parse (R"({"a": 1, "b": [true, "x\ny"], "c": {"d": null}})"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_NE ((unsigned char) text[0], 0xEF);
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair taken out, a CR or LF that is still there was written on its own.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));

    const auto back = readJsonFile (file);
    EXPECT_EQ (juce::JSON::toString (back, true), R"({"a": 1, "b": [true, "x\ny"], "c": {"d": null}})");
    // The first count includes folders but skips hidden entries, the second includes hidden files
    // but skips folders. Together they catch a leftover temporary file whether or not it is
    // hidden.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (JsonFile, UnreadableFilesReadAsUndefined)
{
    const ScratchFolder scratch;
    scratch.folder.getChildFile ("bad.json").replaceWithText ("{\"a\": ");
    scratch.folder.getChildFile ("folder.json").createDirectory();
    scratch.folder.getChildFile ("empty.json").replaceWithText ("");
    scratch.folder.getChildFile ("blank.json").replaceWithText (" \r\n");
    // An undefined var is not the void var that a JSON null parses to, so each of these has to
    // come back as undefined, whether the path is empty, missing or a folder, or the text is cut
    // off, empty or only white space.
    const juce::File cases[] = {
        juce::File(),
        scratch.folder.getChildFile ("missing.json"),
        scratch.folder.getChildFile ("bad.json"),
        scratch.folder.getChildFile ("folder.json"),
        scratch.folder.getChildFile ("empty.json"),
        scratch.folder.getChildFile ("blank.json"),
    };
    for (const auto& file : cases)
        EXPECT_TRUE (readJsonFile (file).isUndefined()) << file.getFullPathName();
}

// Each bad sequence becomes U+FFFD (EF BF BD) and the text around it stays. C0 can never start a
// character and AF is then a stray continuation byte, so the overlong slash gives two marks. E9
// announces a three-byte character but the closing quote follows, so it gives one mark, and the
// quote must not be swallowed or the JSON string would not end there.
TEST (JsonFile, BytesThatAreNotUtf8BecomeU_FFFD)
{
    // JUCE's own loader read an overlong "/" as a slash and anything else that is not UTF-8
    // as Windows-1252.
    const struct
    {
        const char* what;
        const char* bytes;
        const char* expected;
    } cases[] = {
        { "UTF-8 kept", "caf\xC3\xA9", "caf\xC3\xA9" },
        { "an overlong slash", "..\xC0\xAF..", "..\xEF\xBF\xBD\xEF\xBF\xBD.." },
        { "a Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD" },
    };

    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("settings.json");
    for (const auto& c : cases)
    {
        // Built and written as raw bytes, because passing through juce::String could change the
        // very bytes under test.
        const std::string json = std::string ("{\"dragOutFolder\": \"") + c.bytes + "\"}";
        ASSERT_TRUE (file.replaceWithData (json.data(), json.size()));
        EXPECT_EQ (readJsonFile (file).getProperty ("dragOutFolder", {}).toString(), juce::String::fromUTF8 (c.expected)) << c.what;
    }

    // The mark is itself valid UTF-8, so replacing bad bytes does not remove it; it has to be
    // skipped before the opening brace is parsed.
    const std::string marked = "\xEF\xBB\xBF{\"dragOutFolder\": \"x\"}";
    ASSERT_TRUE (file.replaceWithData (marked.data(), marked.size()));
    EXPECT_EQ (readJsonFile (file).getProperty ("dragOutFolder", {}).toString(), "x") << "a byte-order mark in front, as Windows editors write";
}

TEST (SettingsStore, RoundTripsAndKeepsKeysItDoesNotKnow)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("settings.json");
    file.replaceWithText ("{\r\n  \"future\": {\"x\": 1},\r\n  \"uiScale\": 1.25\r\n}\r\n");

    SettingsStore store (file);
    EXPECT_EQ ((double) store.get ("uiScale", 1.0), 1.25);
    // The fallback is only returned, not stored: previewOutput is absent from the snapshot checked
    // below.
    EXPECT_EQ (store.getString ("previewOutput", "host"), "host");
    store.set ("mode", "simple");

    // Reads the file while the first store is still alive, so set itself must have saved. Loaded
    // keys keep their order and the new one goes last.
    SettingsStore reread (file);
    EXPECT_EQ (juce::JSON::toString (reread.snapshot(), true), R"({"future": {"x": 1}, "uiScale": 1.25, "mode": "simple"})");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
}

TEST (SettingsStore, MalformedOrMissingFilesStartEmptyAndAreReplacedBySave)
{
    const ScratchFolder scratch;
    // The first and last are valid JSON but not objects, so parsing without an error is not enough
    // for a file to be accepted.
    const juce::String contents[] = { "[1, 2]", "not json", "", "42" };
    for (const auto& content : contents)
    {
        const auto file = scratch.folder.getChildFile ("settings.json");
        file.replaceWithText (content);
        SettingsStore store (file);
        EXPECT_EQ (juce::JSON::toString (store.snapshot(), true), "{}") << content;

        // Changes that are not an object alter nothing but still cause a save, which replaces the
        // unusable content with an object.
        settingsSet (store, juce::var());
        EXPECT_TRUE (readJsonFile (file).isObject()) << content;
    }

    SettingsStore missing (scratch.folder.getChildFile ("none.json"));
    EXPECT_EQ (juce::JSON::toString (settingsGet (missing), true), "{}");
}

// A key is stored only if it is one of the page's own, spelled in the same case, and its value is
// not an object or array. Null counts as a value, numbers are not limited and the string "2" stays
// a string. Everything else is dropped without an error, so the first case keeps uiScale and loses
// other. The answer is the whole settings object after the change, equal to the file, which is
// written even when nothing was accepted.
TEST (SettingsStore, SettingsSetStoresOnlyThePagesScalarKeys)
{
    struct Case
    {
        const char* changes;
        const char* answer;
    };
    const Case cases[] = {
        { R"({"uiScale": 1.1, "other": 5})", R"({"uiScale": 1.1})" },
        { R"({"mode": {"a": 1}})", R"({})" },
        { R"({"mode": [1]})", R"({})" },
        { R"({"mode": null})", R"({"mode": null})" },
        { R"({"dragOutFolder": "/tmp"})", R"({})" },
        { R"({"uiScale": 3, "Mode": "x"})", R"({"uiScale": 3})" },
        { R"({"dragOutFormat": "AIFF", "previewOutput": "system", "coachSeen": true, "cacheCapGB": "2"})",
          R"({"dragOutFormat": "AIFF", "previewOutput": "system", "coachSeen": true, "cacheCapGB": "2"})" },
        { R"("uiScale")", R"({})" },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, since settings saved by the case before would otherwise show
        // up in the answer.
        const ScratchFolder scratch;
        const auto file = scratch.folder.getChildFile ("settings.json");
        SettingsStore store (file);
        const auto answer = settingsSet (store, parse (c.changes));
        EXPECT_EQ (juce::JSON::toString (answer, true), c.answer) << c.changes;
        EXPECT_EQ (juce::JSON::toString (readJsonFile (file), true), c.answer) << c.changes;
    }
}

TEST (SettingsStore, SnapshotsAreDeepCopies)
{
    const ScratchFolder scratch;
    SettingsStore store (scratch.folder.getChildFile ("settings.json"));
    // merge takes keys and nested values that settingsSet would drop, which gives the test an
    // object to share.
    store.merge (parse (R"({"nested": {"a": 1}})"));
    auto copy = store.snapshot();
    // Copying a var that holds an object copies only a counted reference. With such a shallow
    // snapshot this write would reach the store and the value below would be 2.
    copy.getProperty ("nested", {}).getDynamicObject()->setProperty ("a", 2);
    EXPECT_EQ ((int) store.get ("nested", {}).getProperty ("a", {}), 1);
}

TEST (PreparedStore, RoundTripsInPathOrderAndReadsNumbersAsText)
{
    const ScratchFolder scratch;
    const auto b = scratch.folder.getChildFile ("b.wav");
    const auto a = scratch.folder.getChildFile ("a.wav");
    const auto upper = scratch.folder.getChildFile ("B.wav");
    // The files must exist, because a save leaves out entries whose file is gone.
    for (const auto& f : { a, b, upper })
        f.replaceWithText ("x");

    const auto file = scratch.folder.getChildFile ("prepared.json");
    {
        PreparedStore store (file);
        // Put out of order and with a.wav twice, so four calls must end as three sorted entries,
        // with the later id for a.wav.
        store.put (b.getFullPathName(), "asset-b");
        store.put (a.getFullPathName(), "asset-a");
        store.put (upper.getFullPathName(), "asset-B");
        store.put (a.getFullPathName(), "asset-a2");
    }

    const auto stored = readJsonFile (file);
    ASSERT_TRUE (stored.isObject());
    // A reference into the object that stored owns, so stored has to outlive it.
    const auto& props = stored.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 3);
    // The order goes by character code: B (0x42) comes before a (0x61) and b (0x62). Ignoring case
    // would put a.wav first.
    EXPECT_EQ (props.getName (0).toString(), upper.getFullPathName());
    EXPECT_EQ (props.getName (1).toString(), a.getFullPathName());
    EXPECT_EQ (props.getName (2).toString(), b.getFullPathName());
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    PreparedStore reread (file);
    EXPECT_EQ (reread.get (a.getFullPathName()), "asset-a2");
    EXPECT_EQ (reread.get (scratch.folder.getChildFile ("c.wav").getFullPathName()), "");

    file.replaceWithText ("{\"" + a.getFullPathName() + "\": 42}");
    // Each check from here on builds a new store, so that it loads the text just written.
    EXPECT_EQ (PreparedStore (file).get (a.getFullPathName()), "42");

    for (const auto* bad : { "[\"x\"]", "{broken" })
    {
        file.replaceWithText (bad);
        EXPECT_EQ (PreparedStore (file).get (a.getFullPathName()), "") << bad;
    }
}

// Saving filters out paths whose file no longer exists, but the map in memory is left alone, so
// get still answers for them.
TEST (PreparedStore, DeletedFilesLeaveTheFileButNotTheMemory)
{
    const ScratchFolder scratch;
    const auto kept = scratch.folder.getChildFile ("kept.wav");
    const auto gone = scratch.folder.getChildFile ("gone.wav");
    kept.replaceWithText ("x");
    gone.replaceWithText ("x");

    const auto file = scratch.folder.getChildFile ("prepared.json");
    PreparedStore store (file);
    store.put (gone.getFullPathName(), "g");
    gone.deleteFile();
    // This put is for another path, yet its save is the one that drops gone.wav from the file.
    store.put (kept.getFullPathName(), "k");

    const auto stored = readJsonFile (file);
    EXPECT_FALSE (stored.hasProperty (gone.getFullPathName()));
    EXPECT_TRUE (stored.hasProperty (kept.getFullPathName()));
    EXPECT_EQ (store.get (gone.getFullPathName()), "g");
}

// Each put saves the whole map. If one thread could write its snapshot after another had written a
// newer one, entries would vanish from the file, and the count after the joins would fall short of
// 150.
TEST (PreparedStore, ConcurrentSavesNeverLeaveAnOlderSnapshotOnDisk)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("prepared.json");
    PreparedStore store (file);

    constexpr int threads = 6, perThread = 25;
    std::vector<juce::File> files;
    for (int i = 0; i < threads * perThread; ++i)
        files.push_back (scratch.folder.getChildFile ("f" + juce::String (i) + ".wav"));
    // Created before the threads start, as entries without a file would be left out of the save
    // and lower the count.
    for (const auto& f : files)
        f.replaceWithText ("x");

    std::vector<std::thread> workers;
    // t is captured by value because the loop changes it while the earlier threads run; the rest
    // is shared by reference and outlives the joins.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
                              {
                                  // Each thread has its own block of 25 paths, from t * 25 on:
                                  // thread 5 uses 125 to 149. No two threads share a key, so none
                                  // may be missing at the end.
                                  for (int i = 0; i < perThread; ++i)
                                      store.put (files[(size_t) (t * perThread + i)].getFullPathName(), "id"); });
    for (auto& w : workers)
        w.join();

    const auto stored = readJsonFile (file);
    ASSERT_TRUE (stored.isObject());
    EXPECT_EQ (stored.getDynamicObject()->getProperties().size(), threads * perThread);
}

// The same check for set, whose keys k0_0 to k5_24 are all different: 6 * 25 = 150 entries must be
// in the file.
TEST (SettingsStore, ConcurrentSetsNeverLeaveAnOlderSnapshotOnDisk)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("settings.json");
    SettingsStore store (file);

    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back ([&, t]
                              {
                                  for (int i = 0; i < 25; ++i)
                                      store.set (juce::Identifier ("k" + juce::String (t) + "_" + juce::String (i)), i); });
    for (auto& w : workers)
        w.join();

    EXPECT_EQ (readJsonFile (file).getDynamicObject()->getProperties().size(), 150);
}
} // namespace zb
