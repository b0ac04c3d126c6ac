#include "StandinFixture.h"

#include <net/downloads/Downloads.h>
#include <net/http/HttpRequest.h>
#include <net/http/Response.h>

#include <thread>

namespace zb::net
{
namespace
{
    using testing::nowMs;

    // Runs the sha256sum tool, which prints the hash, blanks and then the path, and keeps what
    // precedes the first blank. If the tool can't be started the result is empty, which equals no
    // real hash, so the comparison in the test fails.
    juce::String sha256Of (const juce::File& file)
    {
        juce::ChildProcess p;
        // The path is passed as its own argument, so blanks in it don't split it.
        if (! p.start (juce::StringArray ("sha256sum", file.getFullPathName())))
            return {};
        return p.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
    }

    class DownloadTest : public testing::StandinTest
    {
    protected:
        void SetUp() override
        {
            StandinTest::SetUp();
            // createTempFile only picks an unused name; nothing exists on disk until
            // createDirectory makes it a folder.
            folder = juce::File::createTempFile ("downloads");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        /** Registers a file on the stand-in; answers its SHA-256. */
        juce::String addFile (const juce::String& name, juce::int64 size, const juce::var& extra = {})
        {
            // The var made from this pointer below takes a counted reference and frees the object
            // with its last user.
            auto* fileSetup = new juce::DynamicObject();
            fileSetup->setProperty ("name", name);
            fileSetup->setProperty ("size", size);
            // The name doubles as the seed, so a test has to give no more than a name and a size.
            fileSetup->setProperty ("seed", name);
            // Extras are set last, so they can replace the properties above as well as add new
            // ones. The default argument holds no object and adds nothing.
            if (auto* more = extra.getDynamicObject())
                for (auto& p : more->getProperties())
                    fileSetup->setProperty (p.name, p.value);
            // The hash comes from the server's reply, so tests compare the saved file with what
            // the server says it holds rather than with a local copy.
            return standin.control ("files", juce::var (fileSetup))["sha256"].toString();
        }

        juce::URL fileUrl (const juce::String& name) const { return juce::URL (standin.url ("/files/" + name)); }

        // Gives one entry per logged request, in log order. Requests without a Range header become
        // "(none)" instead of being left out, so the size of the list is also the number of
        // requests.
        juce::StringArray rangesRequested()
        {
            juce::StringArray ranges;
            for (auto& r : standin.requests())
                ranges.add (r.hasHeader ("Range") ? r.header ("Range") : juce::String ("(none)"));
            return ranges;
        }

        /** Names in the download folder other than the expected ones: leftovers of temporary files. */
        juce::StringArray filesIn (const juce::File& dir) const
        {
            juce::StringArray names;
            // Looks only at files directly in the folder: subfolders and what they hold are not
            // listed. The order is up to the file system, which doesn't matter here because the
            // tests expect at most one name.
            for (auto& f : dir.findChildFiles (juce::File::findFiles, false))
                names.add (f.getFileName());
            return names;
        }

        // Made in SetUp and removed with all its content in TearDown; the tests put their targets
        // in it.
        juce::File folder;
    };

    // Builds an object value from name and value pairs. Values may be objects themselves, which is
    // how nested setups are written, and a repeated name keeps its last value.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> pairs)
    {
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : pairs)
            o->setProperty (k, v);
        return juce::var (o);
    }

    // Same result as object; the separate name only makes the nested setups below readable.
    juce::var failure (std::initializer_list<std::pair<const char*, juce::var>> pairs) { return object (pairs); }

    // Wraps the rules as one "failures" list, in the form addFile takes as its extra argument and
    // merges into the file's setup.
    juce::var failures (std::initializer_list<juce::var> list) { return object ({ { "failures", juce::Array<juce::var> (list) } }); }

    // 20 MiB is 20971520 bytes, and eight equal parts are 2621440 bytes each. With the size probe
    // that makes nine requests.
    TEST_F (DownloadTest, twentyMebibytesArriveInEightRangedPartsByteIdentical)
    {
        auto sha = addFile ("song.wav", 20 * 1048576);
        // Neither sub nor dir exists yet, so the download has to create the parent folders itself.
        auto target = folder.getChildFile ("sub/dir/song.wav");
        // Filled without a lock, so the test counts on progress calls not overlapping even though
        // the file comes in several parts.
        std::vector<double> progress;
        // A preset text shows that a clean success doesn't write to the error string at all, not
        // even to empty it.
        juce::String error = "untouched";

        ASSERT_TRUE (downloadToFile (
            fileUrl ("song.wav"), target, [&] (double f)
            { progress.push_back (f); },
            nullptr,
            &error));

        EXPECT_EQ (sha256Of (target), sha);
        EXPECT_EQ (error, "untouched");
        // The finished file must be alone in its folder, so a temporary file left beside it would
        // fail here.
        EXPECT_EQ (filesIn (target.getParentDirectory()), juce::StringArray ("song.wav"));

        auto requests = standin.requests();
        // Stops the test on a wrong count, because the lines below index into the list.
        ASSERT_EQ (requests.size(), 9u);
        EXPECT_EQ (requests[0].header ("Range"), "bytes=0-0") << "the size probe comes first";
        juce::StringArray parts;
        for (size_t i = 1; i < requests.size(); ++i)
            parts.add (requests[i].header ("Range"));
        // Parts may reach the server in any order, so both lists are sorted before comparing. The
        // sort is by text, which puts "bytes=10485760-" before "bytes=2621440-"; that is fine as
        // long as both lists get the same sort.
        parts.sort (false);
        juce::StringArray expected;
        // Range ends are inclusive, hence the minus one: the first part is bytes=0-2621439 and the
        // last bytes=18350080-20971519.
        for (juce::int64 i = 0; i < 8; ++i)
            expected.add ("bytes=" + juce::String (i * 2621440) + "-" + juce::String ((i + 1) * 2621440 - 1));
        expected.sort (false);
        EXPECT_EQ (parts, expected);

        for (auto& r : requests)
        {
            EXPECT_EQ (r.method, "GET");
            EXPECT_FALSE (r.hasHeader ("Authorization"));
            EXPECT_FALSE (r.hasHeader ("Referer")) << "not a library stream URL";
            EXPECT_EQ (r.header ("User-Agent"), userAgent());
        }

        ASSERT_FALSE (progress.empty());
        EXPECT_DOUBLE_EQ (progress.back(), 1.0);
        // Progress may repeat a value but must not go back, whichever part finishes first.
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    }

    // Here the file is asked for by its library stream path instead of /files/. The Referer must
    // be on all nine requests, the size probe included, and is the server's root rather than the
    // stream's own URL.
    TEST_F (DownloadTest, libraryStreamUrlsCarryTheReferer)
    {
        auto sha = addFile ("item-42", 20 * 1048576);
        auto target = folder.getChildFile ("item.mp3");

        ASSERT_TRUE (downloadToFile (juce::URL (standin.url ("/api/library/stream/item-42")), target));

        EXPECT_EQ (sha256Of (target), sha);
        auto requests = standin.requests();
        ASSERT_EQ (requests.size(), 9u);
        for (auto& r : requests)
        {
            EXPECT_EQ (r.header ("Referer"), standin.url ("/"));
            EXPECT_FALSE (r.hasHeader ("Authorization"));
        }
    }

    // One file size and the requests it should lead to. A list holding just "(none)" means a
    // single request without a Range header.
    struct SizeCase
    {
        const char* what;
        juce::int64 size;
        juce::StringArray ranges; // after the probe, sorted
    };

    // Pins the limit at 4 MiB: 4194303 bytes come in one stream, 4194304 in four parts. The part
    // length is rounded up, so 4194305 bytes give three parts of 1048577 bytes, 3145731 in all,
    // and a last one of 1048574.
    TEST_F (DownloadTest, sizeDecidesBetweenPartsAndOneStream)
    {
        const SizeCase cases[] = {
            { "3 MiB: one stream", 3145728, { "(none)" } },
            { "one byte under 4 MiB: one stream", 4194303, { "(none)" } },
            { "4 MiB: four parts of 1 MiB", 4194304, { "bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727", "bytes=3145728-4194303" } },
            { "4 MiB and a byte: the last part is short", 4194305, { "bytes=0-1048576", "bytes=1048577-2097153", "bytes=2097154-3145730", "bytes=3145731-4194304" } },
        };

        for (auto& c : cases)
        {
            // Starts the request log afresh, so that entry 0 is this case's probe. The file has to
            // be registered after this.
            standin.reset();
            auto sha = addFile ("f", c.size);
            // All cases share one target, so from the second case on the download also has to
            // replace an existing file.
            auto target = folder.getChildFile ("f.bin");
            ASSERT_TRUE (downloadToFile (fileUrl ("f"), target)) << c.what;
            EXPECT_EQ (sha256Of (target), sha) << c.what;

            auto ranges = rangesRequested();
            ASSERT_GT (ranges.size(), 0) << c.what;
            EXPECT_EQ (ranges[0], "bytes=0-0") << c.what;
            // The probe was checked just above; the rest is sorted because parts have no fixed
            // order.
            ranges.remove (0);
            ranges.sort (false);
            EXPECT_EQ (ranges, c.ranges) << c.what;
        }
    }

    // The claimed 629145600 bytes are 600 MiB, past the 536870912 of the upper limit. The scripted
    // answers are used in order, the first for the probe and the second for the stream.
    TEST_F (DownloadTest, fileOver512MiBGetsOneStream)
    {
        // Only the probe claims the size: the stream that follows sends a small body.
        standin.script ("GET", "/files/huge", { test::Answer (206).header ("Content-Range", "bytes 0-0/629145600").body ("x"), test::Answer (200).body ("small") });
        auto target = folder.getChildFile ("huge.bin");

        // Succeeds with five bytes although the probe claimed 600 MiB: the single stream isn't
        // held to the probed total.
        ASSERT_TRUE (downloadToFile (fileUrl ("huge"), target));
        EXPECT_EQ (target.loadFileAsString(), "small");
        EXPECT_EQ (rangesRequested(), juce::StringArray ("bytes=0-0", "(none)"));
    }

    TEST_F (DownloadTest, serverWithoutRangesGetsOneStream)
    {
        // At 6 MiB this file would be large enough for parts. Without range support the probe
        // learns no size, and the download goes straight to one stream.
        auto sha = addFile ("plain", 6 * 1048576, object ({ { "ranges", false } }));
        auto target = folder.getChildFile ("plain.bin");

        ASSERT_TRUE (downloadToFile (fileUrl ("plain"), target));
        EXPECT_EQ (sha256Of (target), sha);
        EXPECT_EQ (standin.requests().size(), 2u) << "the probe, then one stream";
    }

    // A 200 answer to a ranged request carries the file from its start, so its bytes don't belong
    // at the part's offset. The part starting at 1048576 gets such an answer three times, which
    // uses up its attempts, and the download begins again as one stream.
    TEST_F (DownloadTest, partAnswering200ThreeTimesFallsBackToOneStream)
    {
        auto sha = addFile ("odd", 4194304, failures ({ failure ({ { "on", "part" }, { "start", 1048576 }, { "ignoreRange", true }, { "times", 3 } }) }));
        auto target = folder.getChildFile ("odd.bin");
        juce::String error = "untouched";

        ASSERT_TRUE (downloadToFile (fileUrl ("odd"), target, {}, nullptr, &error));
        EXPECT_EQ (sha256Of (target), sha);
        EXPECT_EQ (error, "untouched") << "the failed parallel way gives no message";

        auto ranges = rangesRequested();
        // One probe, four parts, two more tries of the bad part and the final stream: eight
        // requests.
        EXPECT_EQ (ranges.size(), 1 + 4 + 2 + 1) << ranges.joinIntoString (", ");
        EXPECT_EQ (ranges[ranges.size() - 1], "(none)");
        EXPECT_EQ (filesIn (folder), juce::StringArray ("odd.bin"));
    }

    // The first part is sent with 1000 bytes too many, which would run into the second part's
    // space if they were written. The answer is refused and the part fetched once more.
    TEST_F (DownloadTest, partSentMoreThanItsRangeIsRetriedNeverOverrun)
    {
        auto sha = addFile ("long", 4194304, failures ({ failure ({ { "on", "part" }, { "start", 0 }, { "extraBytes", 1000 }, { "times", 1 } }) }));
        auto target = folder.getChildFile ("long.bin");

        // The caller gives the size here, so there is no probe: four parts and one retry make the
        // five requests expected below.
        ASSERT_TRUE (downloadInParts (fileUrl ("long"), target, 4194304));
        EXPECT_EQ (sha256Of (target), sha);
        EXPECT_EQ (target.getSize(), 4194304);
        EXPECT_EQ (rangesRequested().size(), 5) << "the part was fetched again";
    }

    TEST_F (DownloadTest, notFoundMakesOneRequestAndSaysSo)
    {
        auto target = folder.getChildFile ("missing.bin");
        juce::String error;
        // Taken before the call so the test can tell a direct return from one that waited. The
        // first wait between attempts is about a second, and 900 ms stays below it.
        auto before = nowMs();

        EXPECT_FALSE (downloadStreamed (fileUrl ("missing"), target, {}, nullptr, &error));

        EXPECT_EQ (error, "Download failed (404)");
        EXPECT_EQ (standin.requests().size(), 1u);
        EXPECT_LT (nowMs() - before, 900.0) << "no waiting after a 4xx";
        EXPECT_FALSE (target.exists());
        EXPECT_TRUE (filesIn (folder).isEmpty());

        standin.reset();
        // Emptied so that the next message can only come from the second call.
        error.clear();
        // The probe's 404 gives no size but doesn't end the download. The single stream that
        // follows meets the 404 itself and supplies the message, which makes two requests.
        EXPECT_FALSE (downloadToFile (fileUrl ("missing"), target, {}, nullptr, &error));
        EXPECT_EQ (error, "Download failed (404)");
        EXPECT_EQ (standin.requests().size(), 2u) << "the size probe and one attempt";
    }

    // A failure that another attempt would not change, with the message it should give. The flag
    // picks what stands at the target path beforehand.
    struct EndsAtOnceCase
    {
        const char* what;
        test::Answer answer;
        bool targetIsFolder; // a folder holding a file, which no download may replace
        const char* expectedError;
    };

    // Two failures at opposite ends of a transfer: one after all the bytes have arrived, one
    // before the headers are complete. In the second the status line is readable, so the result is
    // the 403 and not an interrupted download, which would be tried again.
    TEST_F (DownloadTest, streamedFailuresThatNoRetryMendEndAtOnceAndSayWhy)
    {
        const EndsAtOnceCase cases[] = {
            { "the whole file arrived but the target can't be replaced", test::Answer (200).body ("the new file"), true, "Couldn't save the downloaded file." },
            { "a 403 whose headers are cut off", test::Answer().raw ("HTTP/1.1 403 Forbidden\r\nContent-Type: text/pl"), false, "Download failed (403)" },
        };

        for (auto& c : cases)
        {
            standin.reset();
            standin.script ("GET", "/files/once", { c.answer });
            auto target = folder.getChildFile ("once.bin");
            // The case before may have left a folder with a file in it under this name, which has
            // to go entirely before a plain file can be written there.
            target.deleteRecursively();
            if (c.targetIsFolder)
            {
                // A folder that isn't empty can't be replaced by moving a file over it, which
                // makes the last step of the download fail.
                ASSERT_TRUE (target.createDirectory() && target.getChildFile ("kept.txt").replaceWithText ("the user's file")) << c.what;
            }
            else
            {
                ASSERT_TRUE (target.replaceWithText ("the user's earlier file")) << c.what;
            }
            juce::String error;

            EXPECT_FALSE (downloadStreamed (fileUrl ("once"), target, {}, nullptr, &error)) << c.what;

            EXPECT_EQ (error, c.expectedError) << c.what << ": got " << error;
            EXPECT_EQ (standin.requests().size(), 1u) << c.what << ": no further attempt";
            if (c.targetIsFolder)
            {
                EXPECT_EQ (target.getChildFile ("kept.txt").loadFileAsString(), "the user's file") << c.what;
            }
            else
            {
                EXPECT_EQ (target.loadFileAsString(), "the user's earlier file") << c.what;
            }
            // A target that is a folder isn't listed by filesIn, so the expected list is empty in
            // that case.
            EXPECT_EQ (filesIn (folder), c.targetIsFolder ? juce::StringArray() : juce::StringArray ("once.bin")) << c.what << ": no temporary file is left";
        }
    }

    // One 503, then the file. The wait before the second attempt is a second, and the check for
    // 950 ms leaves a little room for timer error.
    TEST_F (DownloadTest, temporaryServerErrorIsRetriedAfterASecond)
    {
        auto sha = addFile ("flaky", 300000, failures ({ failure ({ { "on", "full" }, { "status", 503 } }) }));
        auto target = folder.getChildFile ("flaky.bin");
        juce::String error;
        std::vector<double> progress;
        auto before = nowMs();

        ASSERT_TRUE (downloadStreamed (
            fileUrl ("flaky"), target, [&] (double f)
            { progress.push_back (f); },
            nullptr,
            &error));

        EXPECT_GE (nowMs() - before, 950.0);
        EXPECT_EQ (sha256Of (target), sha);
        // The message of the failed attempt stays after success, so callers must go by the
        // returned bool and not by whether the error is empty.
        EXPECT_EQ (error, "Download failed (503)") << "success leaves the earlier attempt's message";
        ASSERT_FALSE (progress.empty());
        EXPECT_DOUBLE_EQ (progress.back(), 1.0);
    }

    // Half of the body arrives and the connection drops, three times over. Since the user's
    // earlier file must come through unchanged, a partial body may never reach the target path.
    TEST_F (DownloadTest, bodyCutShortThreeTimesIsInterruptedAndLeavesTheTargetAlone)
    {
        addFile ("cut", 200000, failures ({ failure ({ { "on", "full" }, { "dropHalf", true }, { "times", 3 } }) }));
        auto target = folder.getChildFile ("cut.bin");
        ASSERT_TRUE (target.replaceWithText ("the user's earlier file"));
        juce::String error;
        auto before = nowMs();

        EXPECT_FALSE (downloadStreamed (fileUrl ("cut"), target, {}, nullptr, &error));

        // The waits add up to 7 s, so one also follows the third and last attempt; waits between
        // attempts alone would come to 3 s.
        EXPECT_GE (nowMs() - before, 6900.0) << "waits of 1, 2 and 4 s";
        EXPECT_EQ (error, "The download was interrupted.");
        EXPECT_EQ (standin.requests().size(), 3u);
        EXPECT_EQ (target.loadFileAsString(), "the user's earlier file");
        EXPECT_EQ (filesIn (folder), juce::StringArray ("cut.bin"));
    }

    // A chunked answer has no Content-Length to compare with, so only the missing end of the
    // chunks tells that the 10000 bytes aren't all there. The second scripted answer is complete
    // and is the one to be saved.
    TEST_F (DownloadTest, droppedBodyOfUnknownLengthIsNeverTakenForTheFile)
    {
        auto whole = juce::String::repeatedString ("0123456789", 1000);
        standin.script ("GET", "/files/chunky", { test::Answer (200).chunked().body (whole).drop ("midBody"), test::Answer (200).chunked().body (whole) });
        auto target = folder.getChildFile ("chunky.txt");
        juce::String error;

        ASSERT_TRUE (downloadStreamed (fileUrl ("chunky"), target, {}, nullptr, &error));
        EXPECT_EQ (target.loadFileAsString(), whole);
        EXPECT_EQ (error, "The download was interrupted.");
        EXPECT_EQ (standin.requests().size(), 2u);
    }

    TEST_F (DownloadTest, unwritableTargetIsReportedAsNoDiskSpace)
    {
        addFile ("small", 1000);
        // A plain file used as if it were a folder: nothing can be created beneath it, so opening
        // the output fails whatever the free space. The one request below shows that this failure
        // isn't retried.
        auto blocker = folder.getChildFile ("not-a-folder");
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        juce::String error;

        EXPECT_FALSE (downloadStreamed (fileUrl ("small"), blocker.getChildFile ("small.bin"), {}, nullptr, &error));
        EXPECT_EQ (error, "Not enough disk space to prepare this file.");
        EXPECT_EQ (standin.requests().size(), 1u) << "no further attempt";
    }

    // A file size and whether the server honours ranges, then the number of bytes that should be
    // saved and whether these are the whole file.
    struct HeadCase
    {
        const char* what;
        juce::int64 size;
        bool ranges;
        juce::int64 written;
        bool complete;
    };

    // The head is 786432 bytes. A file of just that length counts as complete, and one of 10485760
    // bytes is cut there. A server that ignores the range would send everything, so the download
    // has to stop by itself at the same length.
    TEST_F (DownloadTest, headFetchesTheFirst768KiB)
    {
        const HeadCase cases[] = {
            { "500 KiB file: whole", 512000, true, 512000, true },
            { "exactly the head's length", 786432, true, 786432, true },
            { "10 MiB file: the head only", 10485760, true, 786432, false },
            { "server ignoring the range", 10485760, false, 786432, false },
            { "small file, server ignoring the range", 1000, false, 1000, true },
        };

        for (auto& c : cases)
        {
            standin.reset();
            addFile ("h", c.size, object ({ { "ranges", c.ranges } }));
            auto target = folder.getChildFile ("h.head.mp3");
            // Starts as the opposite of the expected value, so a call that never sets it fails the
            // check.
            bool complete = ! c.complete;

            ASSERT_TRUE (downloadHead (fileUrl ("h"), target, &complete)) << c.what;
            EXPECT_EQ (target.getSize(), c.written) << c.what;
            EXPECT_EQ (complete, c.complete) << c.what;
            EXPECT_EQ (standin.requests()[0].header ("Range"), "bytes=0-786431") << c.what;
        }
    }

    TEST_F (DownloadTest, headOfAMissingFileLeavesTheTargetAlone)
    {
        auto target = folder.getChildFile ("h.mp3");
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        // Starts as true to show that a failed call sets it to false rather than leaving it alone.
        bool complete = true;

        EXPECT_FALSE (downloadHead (fileUrl ("missing"), target, &complete));
        EXPECT_FALSE (complete);
        EXPECT_EQ (target.loadFileAsString(), "earlier");
    }

    /** Starts a download on another thread, cancels it once the server has seen `requestsFirst`
        requests, and measures how long the download takes to return. */
    template <typename Download>
    double cancelAfter (testing::StandinTest& t, test::Standin& standin, int requestsFirst, Download download)
    {
        // Shared with the worker thread: this side sets cancel and the download polls it, while
        // returnedAt travels the other way.
        std::atomic<bool> cancel { false };
        std::atomic<double> returnedAt { 0 };
        std::thread worker ([&]
                            {
            download (&cancel);
            returnedAt = nowMs(); });

        // Waits up to 10 s for the requests to arrive. The short sleep after it lets the download
        // get on with the transfer, or into its wait between attempts, so the cancel lands in the
        // middle.
        standin.requests (requestsFirst, 10000);
        juce::Thread::sleep (150);
        auto cancelledAt = nowMs();
        cancel = true;
        // Must come before returnedAt is read and before this function returns, as the worker
        // holds references to its locals.
        worker.join();
        juce::ignoreUnused (t);
        // The worker takes its time as soon as the download returns, so ending the thread isn't
        // counted. A download that finished before the cancel gives a negative number, which
        // passes an upper limit; callers therefore check the outcome too.
        return returnedAt.load() - cancelledAt;
    }

    TEST_F (DownloadTest, everyDownloadFormStopsWithin200msOfCancel)
    {
        // At 16384 bytes every 20 ms, a part of 2621440 bytes needs 160 pieces, about 3.2 s, and
        // the 786432 bytes of a head need 48, about 1 s. Each form is thus still busy when the
        // cancel comes.
        auto pace = object ({ { "pace", object ({ { "bytes", 16384 }, { "delayMs", 20 } }) } });
        auto target = folder.getChildFile ("slow.bin");
        ASSERT_TRUE (target.replaceWithText ("earlier"));

        // Brings the download functions to one signature so that a single loop can run them.
        // requestsFirst is both the number to wait for before cancelling and the exact total
        // expected afterwards.
        struct Form
        {
            const char* what;
            int requestsFirst;
            std::function<bool (const juce::URL&, const std::atomic<bool>*, juce::String*)> run;
        };

        // Nine is the probe and eight parts. downloadInParts is told the size and sends only the
        // eight, and the other two forms send a single request. downloadHead takes no error
        // string, so its message isn't checked below.
        const Form forms[] = {
            { "downloadToFile, parallel parts", 9, [&] (auto& url, auto* c, auto* e)
              { return downloadToFile (url, target, {}, c, e); } },
            { "downloadInParts", 8, [&] (auto& url, auto* c, auto* e)
              { return downloadInParts (url, target, 20 * 1048576, {}, c, e); } },
            { "downloadStreamed", 1, [&] (auto& url, auto* c, auto* e)
              { return downloadStreamed (url, target, {}, c, e); } },
            { "downloadHead", 1, [&] (auto& url, auto* c, auto* e)
              { bool done; juce::ignoreUnused (e); return downloadHead (url, folder.getChildFile ("slow.head"), &done, c); } },
        };

        for (auto& form : forms)
        {
            standin.reset();
            addFile ("slow", 20 * 1048576, pace);
            juce::String error;
            // Starts as true so that the false checked below must come from the download. The
            // worker writes both variables, and they are read only after cancelAfter has joined
            // it.
            bool result = true;

            auto took = cancelAfter (*this, standin, form.requestsFirst, [&] (const std::atomic<bool>* c)
                                     { result = form.run (fileUrl ("slow"), c, &error); });

            EXPECT_LT (took, 200.0) << form.what;
            EXPECT_FALSE (result) << form.what;
            if (juce::String (form.what) != "downloadHead")
            {
                EXPECT_EQ (error, "cancelled") << form.what;
            }
            EXPECT_EQ (target.loadFileAsString(), "earlier") << form.what;
            auto requests = standin.requests();
            EXPECT_EQ ((int) requests.size(), form.requestsFirst) << form.what << ": no streamed retry after a cancel";
        }

        // The head has a target of its own, removed here so that the list holds only slow.bin.
        // Deleting a file that doesn't exist does no harm.
        folder.getChildFile ("slow.head").deleteFile();
        EXPECT_EQ (filesIn (folder), juce::StringArray ("slow.bin")) << "no temporary file is left";
    }

    // The server would answer 503 ten times, so only the cancel can end this early. It comes about
    // 150 ms into the first wait of a second; returning within 200 ms means the wait itself
    // notices the flag.
    TEST_F (DownloadTest, cancelDuringTheWaitBetweenAttemptsEndsAtOnce)
    {
        standin.script ("GET", "/files/busy", { test::Answer (503).repeat (10) });
        juce::String error;

        auto took = cancelAfter (*this, standin, 1, [&] (const std::atomic<bool>* c)
                                 { downloadStreamed (fileUrl ("busy"), folder.getChildFile ("busy.bin"), {}, c, &error); });

        EXPECT_LT (took, 200.0);
        EXPECT_EQ (error, "cancelled");
        EXPECT_EQ (standin.requests().size(), 1u);
    }

    // With the flag set beforehand, five different calls must fail without a single request
    // reaching the server. The error is emptied between calls so that each message is known to be
    // new.
    TEST_F (DownloadTest, alreadyCancelledDownloadsSendNothing)
    {
        addFile ("never", 5 * 1048576);
        std::atomic<bool> cancel { true };
        juce::String error;
        bool complete = true;
        auto target = folder.getChildFile ("never.bin");

        EXPECT_FALSE (downloadToFile (fileUrl ("never"), target, {}, &cancel, &error));
        EXPECT_EQ (error, "cancelled");
        error.clear();
        EXPECT_FALSE (downloadStreamed (fileUrl ("never"), target, {}, &cancel, &error));
        EXPECT_EQ (error, "cancelled");
        error.clear();
        EXPECT_FALSE (downloadInParts (fileUrl ("never"), target, 5 * 1048576, {}, &cancel, &error));
        EXPECT_EQ (error, "cancelled");
        EXPECT_FALSE (downloadHead (fileUrl ("never"), target, &complete, &cancel));
        EXPECT_EQ (probeContentLength (fileUrl ("never"), &cancel), -1);

        EXPECT_TRUE (standin.requests (0, 200).empty());
        EXPECT_FALSE (target.exists());
    }

    // The total is the number after the slash in Content-Range. The answer is -1 when it can't be
    // known: for a missing file, a server without ranges, or a "*" in place of the total.
    TEST_F (DownloadTest, probeReadsTheTotalFromContentRange)
    {
        addFile ("sized", 12345);
        EXPECT_EQ (probeContentLength (fileUrl ("sized")), 12345);
        EXPECT_EQ (probeContentLength (fileUrl ("missing")), -1);

        addFile ("norange", 12345, object ({ { "ranges", false } }));
        EXPECT_EQ (probeContentLength (fileUrl ("norange")), -1);

        standin.script ("GET", "/files/star", { test::Answer (206).header ("Content-Range", "bytes 0-0/*").body ("x") });
        EXPECT_EQ (probeContentLength (fileUrl ("star")), -1);
    }

    // Needs no server, since it only looks at the header text. Scheme and host match in any letter
    // case. In the last URL the base is a plain text prefix of a longer host name, so the match
    // has to end where the host ends.
    TEST (DownloadHeaders, refererOnlyForLibraryStreamsUnderTheApiBase)
    {
        const juce::String base = "https://api.example.com";
        struct Case
        {
            const char* url;
            bool referer;
        };
        const Case cases[] = {
            { "https://api.example.com/api/library/stream/abc", true },
            { "HTTPS://API.EXAMPLE.COM/api/library/stream/abc?x=1", true },
            { "https://api.example.com/api/library/other/abc", false },
            { "https://cdn.example.com/api/library/stream/abc", false },
            { "https://api.example.com.evil.net/api/library/stream/abc", false },
        };
        for (auto& c : cases)
        {
            auto block = downloadHeaders (juce::URL (c.url), base);
            EXPECT_TRUE (block.startsWith ("User-Agent: " + userAgent())) << c.url;
            // The line break in front shows that Referer is a header line of its own. It is built
            // from the base, so it is in lower case even for the URL in capitals.
            EXPECT_EQ (block.contains ("\r\nReferer: https://api.example.com/"), c.referer) << c.url;
        }
    }

} // namespace
} // namespace zb::net
