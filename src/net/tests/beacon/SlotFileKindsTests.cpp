/*
 * Puts files of awkward kinds (too large, links, FIFOs, an endless device) where slot records and
 * load requests are expected. Two table-driven tests let each row build its file, then run
 * listSlots or Beacon::poll inside returnsPromptly, which times the call and frees it if it hangs
 * on a FIFO. The row's flag says whether the file should have been taken. The last test instead
 * races a writing thread against a reader on one record, to show that a replacement is never seen
 * half done.
 */
#include "SlotsFolderFixture.h"

#include <net/SlotBus/Beacon.h>
#include <net/SlotBus/SlotFiles.h>
#include <net/SlotBus/SlotList.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zb::slots
{
namespace
{
    using SlotFileKinds = testing::SlotsFolderTest;

    const juce::String idA = "0a1b2c3d-0000-4000-8000-00000000000a";

    /** A record of exactly the given size in bytes, padded inside a string property. */
    juce::String recordOfSize (size_t bytes, juce::int64 seen)
    {
        // The text is plain ASCII, so its length in characters is also its size in bytes. With a
        // 13-digit time the head is 83 characters, so a 200-byte record gets 200 - 83 - 2 = 115
        // padding characters; the 2 is the closing quote and brace. A size smaller than head plus
        // 2 can't be met.
        const auto head = "{\"id\":\"" + idA + "\",\"since\":1,\"seen\":" + juce::String (seen) + ",\"pad\":\"";
        return head + juce::String::repeatedString ("x", (int) bytes - head.length() - 2) + "\"}";
    }

    /** A request of exactly the given size in bytes. */
    juce::String requestOfSize (size_t bytes)
    {
        // This head is 25 characters, so 65536 bytes need 65536 - 25 - 2 = 65509 characters of
        // padding.
        const juce::String head = "{\"req\":\"r-1\",\"pluginId\":\"";
        return head + juce::String::repeatedString ("x", (int) bytes - head.length() - 2) + "\"}";
    }

    // A failed assertion in this helper returns from the helper only; the test goes on and fails
    // again at its own checks.
    void makeFifo (const juce::File& at) { ASSERT_EQ (::mkfifo (at.getFullPathName().toRawUTF8(), 0600), 0); }

    void makeLink (const juce::String& target, const juce::File& at)
    {
        // The target is stored as written and needn't exist. A relative one, such as "pipe" below,
        // is resolved from the folder that holds the link.
        ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }

    /** Runs the call and answers whether it came back within two seconds. A call stuck on a
        FIFO of the folder is freed (a writer opens and closes it, so the reader sees its end),
        so that a failing test fails instead of hanging. */
    bool returnsPromptly (const juce::File& folder, const std::function<void()>& call)
    {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;

        // Must be joined before this function returns, because it uses the locals above by
        // reference.
        std::thread watchdog ([&]
                              {
                                  std::unique_lock<std::mutex> guard (lock);
                                  // The predicate is checked before sleeping as well, so a call
                                  // that finished before this thread got here ends it at once.
                                  if (changed.wait_for (guard, std::chrono::seconds (2), [&] { return done; }))
                                      return;

                                  while (! done)
                                  {
                                      // Released while files are opened, so that the caller can
                                      // set done in the meantime.
                                      guard.unlock();
                                      for (auto& f : folder.findChildFiles (juce::File::findFiles, false))
                                      {
                                          // Without O_NONBLOCK this open would itself hang on a
                                          // FIFO that has no reader; with it, the open fails and
                                          // the file is skipped. Regular files are opened too, but
                                          // without O_TRUNC they keep their content.
                                          const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                                          if (fd >= 0)
                                              ::close (fd);
                                      }
                                      guard.lock();
                                      // Tries again every 50 ms, since one pass may come before
                                      // the reader has opened the FIFO, or the call may open it
                                      // more than once.
                                      changed.wait_for (guard, std::chrono::milliseconds (50), [&] { return done; });
                                  } });

        const auto started = juce::Time::getMillisecondCounter();
        call();
        const auto took = juce::Time::getMillisecondCounter() - started;

        {
            // Set under the lock, so the change can't fall between the watchdog's check of done
            // and its going to sleep, which would lose the wake-up.
            const std::lock_guard<std::mutex> guard (lock);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
        return took < 2000;
    }

    struct KindCase
    {
        const char* what;
        // Creates the file at the path the code under test will look at; folder is there for rows
        // that need a second file beside it.
        std::function<void (const juce::File& folder, const juce::File& at, juce::int64 now)> make;
        bool taken;
    };

    // A link counts as what it leads to: a regular file within the limit is taken, a FIFO or a
    // device is not. /dev/zero never reaches an end, so reading until the end of the file would
    // never return.
    const KindCase recordKinds[] = {
        { "a record of exactly 64 KiB", [] (auto&, auto& at, auto now)
          { at.replaceWithText (recordOfSize (maxSlotFileBytes, now)); },
          true },
        { "a record one byte over 64 KiB", [] (auto&, auto& at, auto now)
          { at.replaceWithText (recordOfSize (maxSlotFileBytes + 1, now)); },
          false },
        { "a link to a record", [] (auto& folder, auto& at, auto now)
          {
              // The real record has a name without .json in a subfolder, so the one listed slot
              // has to come from the link.
              auto real = folder.getChildFile ("elsewhere").getChildFile ("record");
              real.getParentDirectory().createDirectory();
              real.replaceWithText (recordOfSize (200, now));
              makeLink (real.getFullPathName(), at);
          },
          true },
        { "a FIFO", [] (auto&, auto& at, auto)
          { makeFifo (at); },
          false },
        { "a link to a FIFO", [] (auto& folder, auto& at, auto)
          {
              makeFifo (folder.getChildFile ("pipe"));
              makeLink ("pipe", at);
          },
          false },
        { "a link to /dev/zero", [] (auto&, auto& at, auto)
          { makeLink ("/dev/zero", at); },
          false },
    };

    TEST_F (SlotFileKinds, theListingReadsSmallRegularRecordsOnlyAndNeverWaits)
    {
        for (const auto& c : recordKinds)
        {
            // Each row starts from an empty folder. A file left at the same path would make the
            // next mkfifo or symlink fail, since neither replaces an existing name.
            folder.deleteRecursively();
            folder.createDirectory();
            // The same time goes into the record and into listSlots, so the record's age is
            // exactly 0 however long the row takes to build.
            const auto now = juce::Time::currentTimeMillis();
            c.make (folder, folder.getChildFile (idA + ".json"), now);

            juce::Array<juce::var> live;
            EXPECT_TRUE (returnsPromptly (folder, [&]
                                          { live = listSlots (now); }))
                << c.what;
            EXPECT_EQ (live.size(), c.taken ? 1 : 0) << c.what;
        }
    }

    const KindCase requestKinds[] = {
        { "a request of exactly 64 KiB", [] (auto&, auto& at, auto)
          { at.replaceWithText (requestOfSize (maxSlotFileBytes)); },
          true },
        { "a request one byte over 64 KiB", [] (auto&, auto& at, auto)
          { at.replaceWithText (requestOfSize (maxSlotFileBytes + 1)); },
          false },
        { "a FIFO", [] (auto&, auto& at, auto)
          { makeFifo (at); },
          false },
        { "a link to /dev/zero", [] (auto&, auto& at, auto)
          { makeLink ("/dev/zero", at); },
          false },
    };

    TEST_F (SlotFileKinds, theBeaconTakesSmallRegularRequestsOnlyAndNeverWaits)
    {
        for (const auto& c : requestKinds)
        {
            Beacon beacon ("instrument", nullptr);
            int taken = 0;
            beacon.onLoadRequest = [&] (const juce::var&, Beacon::Completion done)
            {
                ++taken;
                done ({});
            };

            const auto requestFile = loadRequestFile (beacon.getId());
            // The request rows ignore the time, so 0 will do.
            c.make (folder, requestFile, 0);

            EXPECT_TRUE (returnsPromptly (folder, [&]
                                          { beacon.poll(); }))
                << c.what;
            EXPECT_EQ (taken, c.taken ? 1 : 0) << c.what;
            // exists() follows links, so the second check is needed to notice a link that is still
            // there but leads nowhere.
            EXPECT_FALSE (requestFile.exists() || requestFile.isSymbolicLink()) << c.what << ": deleted whatever it held";
        }
    }

    TEST_F (SlotFileKinds, aRecordBeingRewrittenNeverVanishesForAReader)
    {
        const auto file = recordFile (idA);
        // Written once before the thread starts, so that even the first read must find a record.
        ASSERT_TRUE (writeJsonAtomically (file, makeObject ({ { "id", idA }, { "n", 0 } })));

        std::atomic<bool> stop { false };
        std::thread writer ([&]
                            {
                                for (int n = 1; ! stop.load(); ++n)
                                    writeJsonAtomically (file, makeObject ({ { "id", idA }, { "n", n } })); });

        int reads = 0, misses = 0;
        const auto until = juce::Time::getMillisecondCounter() + 500;
        while (juce::Time::getMillisecondCounter() < until)
        {
            ++reads;
            // A missing file and a half-written one both count as a miss, as neither parses to an
            // object.
            if (! readJsonFile (file).isObject())
                ++misses;
        }

        // The writer finishes the write it is in before it sees the flag. Only after the join can
        // the folder be checked for leftover temporary files.
        stop = true;
        writer.join();
        EXPECT_EQ (misses, 0) << "of " << reads << " reads";
        EXPECT_EQ (fileNames(), juce::StringArray (idA + ".json")) << "no temporary file is left behind";
    }

} // namespace
} // namespace zb::slots
