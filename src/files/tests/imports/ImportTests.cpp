/*
 * Imports scratch files into the session's files folder and checks the items that come back, the
 * copies on disk and which paths count as available. Requests take two routes: through the
 * files_import native, as a page would send them, or straight to importPaths, which also answers
 * files that the native leaves out. Imports finish asynchronously, so the direct route pumps the
 * message loop until its callback has run. The folder is removed after each test, because the
 * names of new copies depend on what is already there.
 */
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/stores/PreparedStore.h"
#include "files/imports/FileGate.h"
#include "files/tests/support/FilesFixture.h"

#include <set>

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    struct Import : BridgeFixture, ::testing::Test
    {
        ScratchFolder outside;
        juce::File filesFolder = sessionFolder ({}).getChildFile ("files");

        juce::File make (const juce::String& name, const juce::String& content = "x")
        {
            auto f = outside.folder.getChildFile (name);
            f.replaceWithText (content);
            return f;
        }

        // Skips the native and its check, so refused files come back as items with an error. The
        // callback writes to locals of this function, which is why it pumps until the callback has
        // run.
        juce::var importNow (const juce::StringArray& paths)
        {
            juce::var result;
            bool done = false;
            bridge.importPaths (paths, [&] (juce::var items)
                                { result = items; done = true; });
            EXPECT_TRUE (pumpUntil ([&]
                                    { return done; }));
            return result;
        }

        void TearDown() override { filesFolder.deleteRecursively(); }
    };

    TEST_F (Import, FixtureFolderBecomesItems)
    {
        const auto wav = outside.folder.getChildFile ("take.wav");
        juce::StringPairArray metadata;
        metadata.set ("acid tempo", "128");
        writeWav (wav, { sine (0.5), sine (0.5) }, 48000.0);
        // 30000 characters, more than the 20000 that an item's text keeps.
        const auto text = make ("notes.txt", juce::String::repeatedString ("ab", 15000));
        const auto midi = make ("song.mid", "MThd");
        const auto video = make ("clip.mp4", "....");
        const auto image = make ("cover.png", "png");
        outside.folder.getChildFile ("sub").createDirectory();

        // Seven paths give five items: the folder and the missing file are left out, and the rest
        // keep their order. The indices below count only what remains.
        const auto items = call ("files_import", args ({ pathList ({ wav, text, outside.folder.getChildFile ("sub"), midi, video, image, outside.folder.getChildFile ("gone.wav") }) }));
        ASSERT_EQ (items.size(), 5);

        const auto audio = items[0];
        EXPECT_TRUE (audio["id"].toString().startsWith ("local-"));
        // The prefix takes 6 characters, which leaves 12 for the part that tells items apart.
        EXPECT_EQ (audio["id"].toString().length(), 18);
        EXPECT_EQ (audio["path"].toString(), filesFolder.getChildFile ("take.wav").getFullPathName());
        EXPECT_EQ (audio["name"].toString(), "take");
        EXPECT_EQ (audio["fileName"].toString(), "take.wav");
        EXPECT_EQ (audio["kind"].toString(), "audio");
        EXPECT_EQ (audio["mime"].toString(), "audio/wav");
        EXPECT_EQ ((juce::int64) audio["size"], wav.getSize());
        EXPECT_NEAR ((double) audio["duration"], 0.5, 1e-3);
        EXPECT_EQ ((int) audio["sampleRate"], 48000);
        EXPECT_EQ ((int) audio["channels"], 2);
        EXPECT_EQ (audio["peaks"].size(), 96);
        // The property is absent for audio that can be read, rather than present and false.
        EXPECT_FALSE (audio.hasProperty ("unreadable"));
        EXPECT_TRUE (filesFolder.getChildFile ("take.wav").existsAsFile());

        EXPECT_EQ (items[1]["text"].toString().length(), 20000);
        EXPECT_EQ (items[2]["kind"].toString(), "midi");
        EXPECT_EQ (items[3]["kind"].toString(), "video");
        EXPECT_EQ (items[3]["path"].toString(), video.getFullPathName());
        // A video is used where it lies: its item carries the original path and no copy is made.
        EXPECT_FALSE (filesFolder.getChildFile ("clip.mp4").exists());
        // The import makes the original available, which a file that merely exists is not, as the
        // FileGate test shows.
        EXPECT_TRUE (isAvailableFile (video.getFullPathName()));
        EXPECT_EQ (items[4]["mime"].toString(), "image/png");
    }

    TEST_F (Import, SecondImportTakesAFreeSiblingAndTheSessionCopyStaysPut)
    {
        const auto wav = make ("loop.wav", "not really audio");
        const auto first = call ("files_import", args ({ pathList ({ wav }) }));
        const auto second = call ("files_import", args ({ pathList ({ wav }) }));

        // The name in the session folder is taken, so the copy gets a 2 straight after the stem.
        // The item still reports the original file name.
        EXPECT_EQ (second[0]["path"].toString(), filesFolder.getChildFile ("loop2.wav").getFullPathName());
        EXPECT_NE (first[0]["id"], second[0]["id"]);
        EXPECT_EQ (second[0]["fileName"].toString(), "loop.wav");
        // Content that cannot be decoded does not stop an import: the item arrives and carries
        // this flag.
        EXPECT_TRUE ((bool) first[0]["unreadable"]);

        // The path already lies in the session folder, so the import uses it in place. Another
        // copy would have been loop3.wav.
        const auto again = call ("files_import", args ({ juce::Array<juce::var> { first[0]["path"] } }));
        EXPECT_EQ (again[0]["path"], first[0]["path"]);
        EXPECT_FALSE (filesFolder.getChildFile ("loop3.wav").exists());
    }

    TEST_F (Import, RefusalsAndPreparedFiles)
    {
        // Outside files that fail the check never reach the import through the page.
        const auto big = outside.folder.getChildFile ("big.wav");
        big.create();
        {
            juce::FileOutputStream out (big);
            // Seeking ahead and writing one byte gives a file of 60 MiB plus one byte, past the
            // audio limit, without writing all its data. The block closes the stream, so the size
            // is final before the import reads it.
            out.setPosition (60 * 1024 * 1024);
            out.writeByte (0);
        }
        const auto odd = make ("archive.zip");
        // The native leaves refused files out and gives no reason: the answer is an empty array.
        EXPECT_EQ (call ("files_import", args ({ pathList ({ big, odd }) })).size(), 0);

        // Handed over directly, they are answered with the reason.
        const auto refused = importNow ({ odd.getFullPathName(), big.getFullPathName() });
        ASSERT_EQ (refused.size(), 2);
        EXPECT_EQ (refused[0]["error"].toString(), "Zembroline can't use .zip files. Drop audio, MIDI, video, images or text.");
        EXPECT_EQ (refused[0]["name"].toString(), "archive.zip");
        EXPECT_EQ (refused[1]["error"].toString(), "Audio files can be up to 50 MB.");

        // The store is asked before the type is checked, so the .zip refused a moment ago now
        // gives an item. Its name has lost the extension, which the refusal had kept.
        PreparedStore::instance().put (odd.getFullPathName(), "asset-7");
        const auto prepared = importNow ({ odd.getFullPathName() });
        EXPECT_EQ (json (prepared), json (juce::JSON::parse ("[{\"existingAssetId\": \"asset-7\", \"path\": \"" + odd.getFullPathName() + "\", \"name\": \"archive\"}]")));
    }

    TEST_F (Import, FileGate)
    {
        const auto file = make ("granted.txt");
        EXPECT_FALSE (isAvailableFile (file.getFullPathName()));
        grantPath (file.getFullPathName());
        EXPECT_TRUE (isAvailableFile (file.getFullPathName()));
        // A grant alone is not enough: the file must also exist at the time of the question.
        file.deleteFile();
        EXPECT_FALSE (isAvailableFile (file.getFullPathName()));

        // Files below a session folder need no grant, but the folder itself is not a file and so
        // is not available.
        const auto inSessions = sessionFolder ("s1").getChildFile ("files");
        inSessions.createDirectory();
        EXPECT_FALSE (isAvailableFile (inSessions.getFullPathName()));
        inSessions.getChildFile ("a.wav").replaceWithText ("x");
        EXPECT_TRUE (isAvailableFile (inSessions.getChildFile ("a.wav").getFullPathName()));
        EXPECT_FALSE (isAvailableFile ("relative/a.wav"));
        EXPECT_FALSE (isAvailableFile (""));
    }

    TEST_F (Import, ConcurrentImportsNeverShareACopy)
    {
        const auto wav = make ("same.wav", "not really audio");
        std::vector<juce::var> results;
        // All nine start before the message loop is pumped, so they compete for the same free
        // name.
        for (int i = 0; i < 9; ++i)
            bridge.importPaths ({ wav.getFullPathName() }, [&] (juce::var items)
                                { results.push_back (items); });
        ASSERT_TRUE (pumpUntil ([&]
                                { return results.size() == 9; }));

        // The set merges equal paths, so a size of nine proves that no two imports were given the
        // same copy.
        std::set<juce::String> paths;
        for (const auto& items : results)
            paths.insert (items[0]["path"].toString());
        EXPECT_EQ (paths.size(), 9u);
        // Each copy must hold the whole content, not just a reserved name.
        for (const auto& path : paths)
            EXPECT_EQ (juce::File (path).loadFileAsString(), "not really audio") << path;
    }

    TEST_F (Import, OnlyFoldersGiveAnEmptyArray)
    {
        // An empty path is passed over like a folder, with no error item.
        EXPECT_EQ (importNow ({ outside.folder.getFullPathName(), "" }).size(), 0);
    }
} // namespace
} // namespace zb
