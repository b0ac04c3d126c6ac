/*
 * Tests the page's calls that prepare assets for dragging out and upload files, by sending them
 * through the bridge and checking the answers, the files on disk and the requests that reached
 * Standin. In the Assets fixture serve scripts a download and returns its address, and prepare
 * sends a request and returns the answer. Prepared files go to the "Night" folder, which TearDown
 * deletes so that one test's names don't push up the counters of the next. The cache names are
 * tested without the bridge.
 */
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/stores/PreparedStore.h"
#include "bridge/tests/support/Services.h"
#include "files/assets/AssetRequest.h"
#include "files/tests/support/FilesFixture.h"

#include <set>

ZB_TEST_SERVICES (true);

namespace zb
{
namespace
{
    using namespace zb::test;

    // Goes through a temporary file because writeWav writes to disk. The file is written with
    // 44100.0, while FormatsAndCopies expects 48000.0 from prepared files, so an unconverted copy
    // would fail there.
    juce::MemoryBlock wavBytes (double seconds)
    {
        const auto file = juce::File::createTempFile (".wav");
        writeWav (file, { sine (seconds), sine (seconds) }, 44100.0);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.deleteFile();
        return bytes;
    }

    // Standin is shared between tests, so compare the count before and after a call and don't
    // expect a fixed number.
    int requestsTo (const juce::String& path)
    {
        int n = 0;
        for (const auto& r : Standin::shared().requests())
            if (r.path == path)
                ++n;
        return n;
    }

    // Searches raw bytes, because audio data holds zero bytes that would end a C string early.
    // std::search returns the end of the data when the text isn't there.
    bool contains (const juce::File& file, const juce::String& text)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto needle = text.toStdString();
        return std::search (static_cast<const char*> (bytes.getData()), static_cast<const char*> (bytes.getData()) + bytes.getSize(), needle.begin(), needle.end())
               != static_cast<const char*> (bytes.getData()) + bytes.getSize();
    }

    struct Assets : BridgeFixture, ::testing::Test
    {
        Standin& standin = Standin::sharedRunning();
        juce::File sessionFolder = dragOutFolder().getChildFile ("Night");

        juce::var prepare (const juce::String& requestJson)
        {
            return call ("assets_prepare", args ({ juce::JSON::parse (requestJson) }), 60000);
        }

        juce::String serve (const juce::String& path, const juce::MemoryBlock& bytes)
        {
            // The content type names no audio format, so the extension of a prepared file has to
            // come from the request or the data.
            standin.script ("*", path, { Answer (200).bodyBytes (bytes).header ("Content-Type", "application/octet-stream").repeat (20) });
            return standin.url (path, true);
        }

        void TearDown() override { sessionFolder.deleteRecursively(); }
    };

    // Prepares one asset twice. The first answer is checked for its file name, tags, stored asset
    // id and event; the second must give the same path without a new request.
    TEST_F (Assets, WavWithLoopTagsFromADownloadCachedOnce)
    {
        const auto url = serve ("/files/loop-1.wav", wavBytes (2.0));
        const auto request = R"({"assetId":"a1","url":")" + url + R"(?sig=1","sessionName":"Night","name":"Night Drive","bpm":120,"key":"A min","licence":"CC-BY","rootNote":57,"beats":8})";

        const auto answer = prepare (request);
        ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
        // These three bytes are an em dash in UTF-8. CharPointer_UTF8 is needed because
        // juce::String takes a plain char literal as ASCII.
        const juce::String dash = juce::CharPointer_UTF8 (" \xe2\x80\x94 ");
        EXPECT_EQ (answer["fileName"].toString(), "Night Drive" + dash + "120 BPM" + dash + "A min.wav");
        const juce::File prepared (answer["path"].toString());
        EXPECT_EQ (prepared.getParentDirectory(), sessionFolder);

        // "acid" is the id of the RIFF chunk that holds loop data such as tempo and beats, so
        // finding it shows that the tags went into the file.
        EXPECT_TRUE (contains (prepared, "acid"));
        EXPECT_TRUE (contains (prepared, "Night Drive"));
        EXPECT_TRUE (contains (prepared, "Zembroline asset a1. CC-BY"));
        // Looked up in the store and in prepared.json, so the entry must be on disk by the time
        // the answer arrives.
        EXPECT_EQ (PreparedStore::instance().get (prepared.getFullPathName()), "a1");
        EXPECT_TRUE (juce::JSON::parse (appFolder().getChildFile ("prepared.json")).hasProperty (juce::Identifier (prepared.getFullPathName())));

        // The answer reaches the page before the event.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! view->eventsNamed ("assetReady").empty(); }));
        // The list keeps the order of arrival, so comparing two positions shows which came first.
        // The answer is found by its path, as other calls complete under the same event name.
        int answerAt = -1, eventAt = -1;
        for (int i = 0; i < (int) view->events.size(); ++i)
        {
            if (view->events[(size_t) i].name == "assetReady")
                eventAt = i;
            if (view->events[(size_t) i].name == "__juce__complete" && view->events[(size_t) i].payload()["result"]["path"] == answer["path"])
                answerAt = i;
        }
        EXPECT_LT (answerAt, eventAt);
        EXPECT_EQ (json (view->eventsNamed ("assetReady").back()), json (answer));

        // The same asset again: no download, the same file.
        const int before = requestsTo ("/files/loop-1.wav");
        const auto again = prepare (request);
        EXPECT_EQ (requestsTo ("/files/loop-1.wav"), before);
        EXPECT_EQ (again["path"], answer["path"]);
    }

    // Asks for three formats of one WAV, then for files that are passed through unchanged. The
    // format is accepted in capitals too, and MP3 asked of a WAV source gives a WAV.
    TEST_F (Assets, FormatsAndCopies)
    {
        const auto wav = serve ("/files/loop-2.wav", wavBytes (1.0));
        const auto aiff = prepare (R"({"assetId":"f1","url":")" + wav + R"(","sessionName":"Night","name":"Loop","format":"aiff"})");
        EXPECT_TRUE (aiff["fileName"].toString().endsWith (".aif")) << json (aiff);
        const auto flac = prepare (R"({"assetId":"f1","url":")" + wav + R"(","sessionName":"Night","name":"Loop","format":"FLAC"})");
        EXPECT_TRUE (flac["fileName"].toString().endsWith (".flac")) << json (flac);
        const auto mp3FromWav = prepare (R"({"assetId":"f1","url":")" + wav + R"(","sessionName":"Night","name":"Loop","format":"MP3"})");
        EXPECT_TRUE (mp3FromWav["fileName"].toString().endsWith (".wav")) << json (mp3FromWav);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Opening each result shows that it is decodable audio at the expected rate and not the
        // source under a new extension.
        for (const auto& answer : { aiff, flac, mp3FromWav })
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (answer["path"].toString())));
            ASSERT_NE (reader, nullptr) << json (answer);
            EXPECT_EQ (reader->sampleRate, 48000.0);
        }

        // 17 is the length of the text without its closing zero. These bytes are no playable
        // audio, so the request can succeed only if they are copied and not encoded again.
        juce::MemoryBlock mp3Bytes ("ID3fake-mp3-bytes", 17);
        const auto mp3 = serve ("/files/song.mp3", mp3Bytes);
        const auto copied = prepare (R"({"assetId":"m1","url":")" + mp3 + R"(","sessionName":"Night","name":"Song","format":"mp3"})");
        ASSERT_TRUE ((bool) copied["ok"]) << json (copied);
        juce::MemoryBlock out;
        juce::File (copied["path"].toString()).loadFileAsData (out);
        EXPECT_EQ (out, mp3Bytes);

        // The address has no extension, so ".mid" has to come from the kind or the data. The
        // request has no key, so the name ends with the tempo.
        const auto midi = serve ("/files/riff_1", juce::MemoryBlock ("MThd", 4));
        const auto midiCopy = prepare (R"({"assetId":"m2","url":")" + midi + R"(","sessionName":"Night","name":"Riff","kind":"midi","bpm":90})");
        const juce::String dash = juce::CharPointer_UTF8 (" \xe2\x80\x94 ");
        EXPECT_EQ (midiCopy["fileName"].toString(), "Riff" + dash + "90 BPM.mid");
    }

    // Two assets with the same name must not share a file: the second gets "(2)". Asking for the
    // second again must find its own file by asset id and not count on to "(3)".
    TEST_F (Assets, NamesAreCountedOnlyForOtherAssets)
    {
        const auto url = serve ("/files/loop-3.wav", wavBytes (1.0));
        const auto first = prepare (R"({"assetId":"n1","url":")" + url + R"(","sessionName":"Night","name":"Beat"})");
        const auto second = prepare (R"({"assetId":"n2","url":")" + url + R"(","sessionName":"Night","name":"Beat"})");
        EXPECT_EQ (first["fileName"].toString(), "Beat.wav");
        EXPECT_EQ (second["fileName"].toString(), "Beat (2).wav");

        const auto secondAgain = prepare (R"({"assetId":"n2","url":")" + url + R"(","sessionName":"Night","name":"Beat"})");
        EXPECT_EQ (secondAgain["fileName"].toString(), "Beat (2).wav");
        EXPECT_FALSE (sessionFolder.getChildFile ("Beat (3).wav").exists());
    }

    TEST_F (Assets, ConcurrentPreparationsOfOneNameKeepTheirOwnFiles)
    {
        const auto source = juce::File::createTempFile (".wav");
        writeWav (source, { sine (1.0) });
        grantPath (source.getFullPathName());

        // invoke doesn't wait as call does, so all six requests are out before the first answer is
        // awaited. The ids 900 to 905 tell the answers apart.
        for (int i = 0; i < 6; ++i)
            view->invoke ("assets_prepare", args ({ juce::JSON::parse (R"({"assetId":"c)" + juce::String (i) + R"(","path":")" + source.getFullPathName() + R"(","sessionName":"Night","name":"Same"})") }), 900 + i);
        ASSERT_TRUE (pumpUntil ([&]
                                { for (int i = 0; i < 6; ++i) if (view->answersFor (900 + i).empty()) return false; return true; },
                                60000));

        // A set drops duplicates, so six paths at the end mean that no two jobs settled on the
        // same name. The store must also give each path its own asset id, which would fail if jobs
        // mixed up their files.
        std::set<juce::String> paths;
        for (int i = 0; i < 6; ++i)
        {
            const auto answer = view->answersFor (900 + i).front();
            ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
            paths.insert (answer["path"].toString());
            EXPECT_EQ (PreparedStore::instance().get (answer["path"].toString()), "c" + juce::String (i));
        }
        EXPECT_EQ (paths.size(), 6u);
        source.deleteFile();
    }

    // The request has no url at all: a granted path is enough of a source. Without the grant the
    // same request would be refused, as the next test shows.
    TEST_F (Assets, GrantedPathWithoutAnAddressIsPrepared)
    {
        const auto source = juce::File::createTempFile (".wav");
        writeWav (source, { sine (1.0) });
        grantPath (source.getFullPathName());
        const auto answer = prepare (R"({"assetId":"p1","path":")" + source.getFullPathName() + R"(","sessionName":"Night","name":"Mine"})");
        EXPECT_TRUE ((bool) answer["ok"]) << json (answer);
        source.deleteFile();
    }

    TEST_F (Assets, Refusals)
    {
        // A missing asset id and a missing source give the same text. The last case has an
        // acceptable address and still fails on its path, so a path is checked even when a url
        // comes with it.
        const std::pair<const char*, const char*> cases[] = {
            { R"({"url":"https://x/a.wav"})", "Nothing to prepare." },
            { R"({"assetId":"r"})", "Nothing to prepare." },
            { R"({"assetId":"r","url":"http://x/a.wav"})", "Only secure downloads are allowed." },
            { R"({"assetId":"r","path":"/etc/passwd"})", "That file isn't available." },
            { R"({"assetId":"r","url":"https://x/a.wav","path":"/etc/passwd"})", "That file isn't available." },
        };
        for (const auto& [request, error] : cases)
            EXPECT_EQ (prepare (request)["error"].toString(), error) << request;

        // Nothing is scripted for this address, so the download fails. The wording of the error is
        // left open; it only has to be there.
        const auto missing = prepare (R"({"assetId":"r2","url":")" + standin.url ("/files/none.wav", true) + R"(","sessionName":"Night"})");
        EXPECT_FALSE ((bool) missing["ok"]);
        EXPECT_TRUE (missing["error"].toString().isNotEmpty());
    }

    TEST_F (Assets, CapitalSchemeAndDotSessionNames)
    {
        const auto url = serve ("/files/loop-4.wav", wavBytes (1.0)).replace ("https://", "HTTPS://");
        const auto answer = prepare (R"({"assetId":"d1","url":")" + url + R"(","sessionName":"..","name":"Up"})");
        ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
        // A session called ".." must not lead to the parent folder. The file goes into the
        // drag-out folder itself, which TearDown doesn't clear, so the test deletes it.
        EXPECT_EQ (juce::File (answer["path"].toString()).getParentDirectory(), dragOutFolder());
        juce::File (answer["path"].toString()).deleteFile();
    }

    // Dropping the slash from "a/b" would leave "ab" and mix up two assets, so the cache names
    // must differ in some other way. The query is not part of the name, which lets an address
    // signed anew find the file already downloaded.
    TEST (AssetCache, KeysKeepAssetsAndRolesApart)
    {
        const auto a = downloadCacheFile ("a/b", "https://h/x/master", "wav");
        const auto b = downloadCacheFile ("ab", "https://h/x/master", "wav");
        const auto mp3 = downloadCacheFile ("ab", "https://h/x/preview", "mp3");
        const auto signedAgain = downloadCacheFile ("ab", "https://h/x/master?sig=2", "wav");
        EXPECT_NE (a, b);
        // Compared without extensions, as "wav" and "mp3" alone would make the full names differ.
        EXPECT_NE (b.getFileNameWithoutExtension(), mp3.getFileNameWithoutExtension());
        EXPECT_EQ (b, signedAgain);
        // An id of dots leaves nothing to build a file name from, so "asset" stands in for it.
        EXPECT_TRUE (downloadCacheFile ("...", "https://h/x", "wav").getFileName().startsWith ("asset-"));
        EXPECT_EQ (plainExtension ("WAV"), "wav");
        // A slash must not get into a file name, so the whole extension is refused, not just that
        // character. "abcdef" has only plain letters and fails for its length.
        EXPECT_EQ (plainExtension ("w/v"), "");
        EXPECT_EQ (plainExtension ("abcdef"), "");
    }

    // The body of the answer lists the tags, fields and files that arrived, so the checks below
    // show what was really sent. The request names no workspace, which puts the default one into
    // the fields.
    TEST_F (Assets, UploadIsMultipartWithThePluginTag)
    {
        const auto file = juce::File::createTempFile (".txt");
        file.replaceWithText ("hello");
        grantPath (file.getFullPathName());

        const auto answer = call ("files_upload", args ({ juce::JSON::parse (R"({"path":")" + file.getFullPathName() + R"(","projectId":"p9","metadataJson":{"a":1},"tags":["x"]})") }), 60000);
        EXPECT_EQ ((int) answer["status"], 201) << json (answer);
        const auto body = answer["body"];
        EXPECT_EQ (json (body["tags"]), json (juce::JSON::parse (R"(["x","zembroline-plugin"])")));
        EXPECT_EQ (body["fields"]["workspaceId"].toString(), "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ (body["fields"]["projectId"].toString(), "p9");
        EXPECT_EQ (body["fields"]["metadataJson"].toString(), R"({"a": 1})");
        // "hello" is five bytes; the log line further down gives the same size.
        EXPECT_EQ ((int) body["files"][0]["size"], 5);
        EXPECT_TRUE (logsFolder().getChildFile ("api.log").loadFileAsString().contains ("UPLOAD 5B -> 201 "));

        // No grant was given for this path, so the upload is refused before a job starts.
        EXPECT_EQ (call ("files_upload", args ({ juce::JSON::parse (R"({"path":"/etc/hostname"})") }))["error"].toString(), "That file isn't available to upload.");
        file.deleteFile();
    }
} // namespace
} // namespace zb
