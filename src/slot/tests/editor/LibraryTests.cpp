/*
 * Tests the audio library: searching, clicking a row to audition or download it, and dragging
 * saved files out. A test first puts its records into the process-wide AudioIndex, then searches
 * and clicks through the face or the native list, and reads the outcome from events, the status
 * text and the host's audition. Downloads are replaced by a job that waits until the test releases
 * it or the editor cancels it, so the state in between can be looked at. The index outlives a
 * test, so the tests use different row ids.
 */
#include "EditorFixture.h"

#include <condition_variable>
#include <mutex>

namespace editortest
{
namespace
{
    zbhost::AudioRecord record (const juce::String& id, const juce::String& title, const juce::String& kind = "Song")
    {
        zbhost::AudioRecord r;
        r.id = id;
        r.title = title;
        r.kind = kind;
        // The line break and the length, 319 characters in all, let a test see how a row flattens
        // and cuts the prompt.
        r.prompt = "line one\r\nline two " + juce::String::repeatedString ("x", 300);
        r.mime = "audio/wav";
        r.created = "2026-12-01T00:00:00Z";
        r.blob_hash = "sha256:" + id;
        return r;
    }

    /** Puts the records into the process-wide index, the saved ones with a real WAV file. */
    void index (std::vector<zbhost::AudioRecord> records, const juce::StringArray& saved)
    {
        auto& audio = zbhost::AudioIndex::instance();
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_EQ (audio.upsert (records), "");
        for (auto& r : records)
            if (saved.contains (r.id))
            {
                // A MIDI record gets a .mid name but the same WAV data, so the name and the kind
                // are what mark it as MIDI.
                const auto file = LibraryEnvironment::get().file (r.id + (r.kind == "MIDI" ? ".mid" : ".wav"));
                const auto tone = slottest::toneWav (48000, 48000.0);
                file.replaceWithData (tone.getData(), tone.getSize());
                ASSERT_TRUE (audio.setLocalFile (r, file.getFullPathName()));
            }
    }

    /** A download the test lets finish. */
    struct HeldDownload
    {
        // The mutex guards release, path and error. The two atomics are read by the test without
        // the lock.
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        juce::String path, error;
        std::atomic<int> started { 0 };
        std::atomic<bool> sawCancel { false };

        std::function<juce::String (const zbhost::AudioRecord&, juce::String&, std::atomic<bool>&)> job()
        {
            // The job captures this, so the object must stay alive until the job has returned.
            return [this] (const zbhost::AudioRecord&, juce::String& e, std::atomic<bool>& cancel)
            {
                // Counted before the wait, so a test can tell that the job is under way.
                ++started;
                std::unique_lock<std::mutex> lock (m);
                // Setting the cancel flag doesn't notify the condition variable, so the wait is
                // cut into 5 ms slices to poll it; finish() ends a slice early.
                while (! release && ! cancel.load())
                    cv.wait_for (lock, std::chrono::milliseconds (5));
                sawCancel = cancel.load();
                e = error;
                return path;
            };
        }

        void finish (const juce::String& p, const juce::String& e)
        {
            {
                // The results are written under the same lock as release, so the job can't wake up
                // and return an old path or error.
                std::lock_guard<std::mutex> lock (m);
                path = p;
                error = e;
                release = true;
            }
            cv.notify_all();
        }
    };
} // namespace

TEST_F (EditorTest, audioRowsReportSavedPlayingAndDownloadingAndAClickTogglesTheAudition)
{
    index ({ record ("row-a", "Alpha tune"), record ("row-b", "Beta tune") }, { "row-a" });
    zbhost::FxProcessor p;
    auto editor = open (p);
    lastFace->callOnce ("zbInit");

    auto rows = lastFace->callOnce ("zbAudioSearch", { "tune" });
    ASSERT_TRUE (rows.isArray());
    ASSERT_EQ (rows.size(), 2);
    juce::var a, b;
    // The rows are told apart by id, so the test doesn't depend on the order of the search
    // results.
    for (const auto& r : *rows.getArray())
        (r["id"].toString() == "row-a" ? a : b) = r;
    EXPECT_TRUE ((bool) a["local"]);
    EXPECT_FALSE ((bool) b["local"]);
    EXPECT_FALSE ((bool) a["playing"]);
    // Each of the two line break characters becomes a space. The first 19 characters are the
    // words, so a cut at 160 leaves 141 of the x's.
    EXPECT_EQ (a["prompt"].toString(), ("line one  line two " + juce::String::repeatedString ("x", 300)).substring (0, 160));

    lastFace->events.clear();
    lastFace->callOnce ("zbAudioClick", { "row-a" });
    EXPECT_EQ (lastFace->eventsNamed ("zbLibraryChanged").size(), 1u);
    // The playing flag belongs to the answer of a search, so the rows are fetched again after the
    // click.
    rows = lastFace->callOnce ("zbAudioSearch", { "Alpha" });
    EXPECT_TRUE ((bool) rows[0]["playing"]);

    lastFace->callOnce ("zbAudioClick", { "row-a" });
    EXPECT_EQ (p.getHost().audition.currentFile(), "");

    // An audition that ends by itself is noticed at the fourth tick.
    lastFace->callOnce ("zbAudioClick", { "row-a" });
    // These four ticks complete one round of the check, so the count starts afresh: three ticks
    // after the stop send nothing and the next one sends the event.
    tick (*editor, 4);
    lastFace->events.clear();
    lastFace->callOnce ("zbAudioStop");
    tick (*editor, 3);
    EXPECT_TRUE (lastFace->eventsNamed ("zbLibraryChanged").empty());
    tick (*editor);
    EXPECT_EQ (lastFace->eventsNamed ("zbLibraryChanged").size(), 1u);
}

TEST_F (EditorTest, aSavedMidiRowShowsTheHintInsteadOfPlaying)
{
    index ({ record ("row-midi", "Midi riff", "MIDI") }, { "row-midi" });
    zbhost::FxProcessor p;
    auto editor = open (p);
    lastFace->callOnce ("zbAudioSearch", { "riff" });
    lastFace->callOnce ("zbAudioClick", { "row-midi" });
    EXPECT_EQ (editor->getStatusText(), "MIDI: drag it onto a track in your DAW.");
    EXPECT_EQ (p.getHost().audition.currentFile(), "");
}

TEST_F (EditorTest, oneDownloadAtATimeWithItsCompletionTexts)
{
    index ({ record ("row-c", "Gamma online"), record ("row-d", "Delta online") }, {});
    zbhost::FxProcessor p;
    auto editor = open (p);
    HeldDownload held;
    // Set before the click, because the click is what starts the job.
    editor->downloadAudio = held.job();
    lastFace->callOnce ("zbAudioSearch", { "online" });

    lastFace->events.clear();
    lastFace->callOnce ("zbAudioClick", { "row-c" });
    EXPECT_EQ (editor->getDownloadingId(), "row-c");
    EXPECT_EQ (lastFace->eventsNamed ("zbLibraryChanged").size(), 1u);
    auto rows = lastFace->callOnce ("zbAudioSearch", { "Gamma" });
    EXPECT_TRUE ((bool) rows[0]["downloading"]);

    lastFace->callOnce ("zbAudioClick", { "row-d" }); // another runs: ignored
    EXPECT_EQ (editor->getDownloadingId(), "row-c");

    // The file has to exist before the job is released, since a finished download is auditioned at
    // once from the returned path.
    const auto saved = LibraryEnvironment::get().file ("Gamma online - abcd1234.wav");
    const auto tone = slottest::toneWav (4800, 48000.0);
    saved.replaceWithData (tone.getData(), tone.getSize());
    held.finish (saved.getFullPathName(), {});
    // The completion is handled on the message loop, so nothing changes here until the test pumps
    // it.
    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getDownloadingId().isEmpty(); }));
    EXPECT_EQ (editor->getStatusText(), "Saved to Audio/Gamma online - abcd1234.wav");
    EXPECT_EQ (p.getHost().audition.currentFile(), saved.getFullPathName());

    // Now the second click starts its download; this one fails with the index's sentence.
    HeldDownload failing;
    editor->downloadAudio = failing.job();
    // The last search was for Gamma, which leaves row-d out, so both rows are searched for again.
    lastFace->callOnce ("zbAudioSearch", { "online" });
    lastFace->callOnce ("zbAudioClick", { "row-d" });
    EXPECT_EQ (editor->getDownloadingId(), "row-d");
    failing.finish ({}, "Couldn't download that.");
    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getDownloadingId().isEmpty(); }));
    EXPECT_EQ (editor->getStatusText(), "Couldn't download that.");
    EXPECT_EQ (editor->getNativeControls().subtitle.findColour (juce::Label::textColourId).getARGB(), 0xffe8a33bu);
}

TEST_F (EditorTest, aDownloadedMidiFileIsAnnouncedButNotAuditioned)
{
    index ({ record ("row-m", "Melody midi", "MIDI") }, {});
    zbhost::FxProcessor p;
    auto editor = open (p);
    HeldDownload held;
    editor->downloadAudio = held.job();
    lastFace->callOnce ("zbAudioSearch", { "Melody" });
    lastFace->callOnce ("zbAudioClick", { "row-m" });
    // The upper-case extension must not make the file pass for audio that can be played.
    const auto file = LibraryEnvironment::get().file ("Melody.MID");
    file.replaceWithText ("MThd");
    held.finish (file.getFullPathName(), {});
    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getDownloadingId().isEmpty(); }));
    EXPECT_EQ (editor->getStatusText(), "Saved to Audio/Melody.MID");
    EXPECT_EQ (p.getHost().audition.currentFile(), "");
}

TEST_F (EditorTest, closingDuringADownloadCancelsItAtOnceAndPostsNothing)
{
    index ({ record ("row-e", "Epsilon online") }, {});
    zbhost::FxProcessor p;
    auto editor = open (p);
    HeldDownload held;
    editor->downloadAudio = held.job();
    lastFace->callOnce ("zbAudioSearch", { "Epsilon" });
    lastFace->callOnce ("zbAudioClick", { "row-e" });
    // Closing before the job has begun would leave sawCancel false, so the test waits for it to be
    // running.
    ASSERT_TRUE (pumpUntil ([&]
                            { return held.started.load() == 1; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The flag is read right after this, so the editor's destructor has to cancel the job and wait
    // for it to return. With the job polling every 5 ms, half a second is ample.
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    EXPECT_TRUE (held.sawCancel.load());
    // Nothing arrives for the closed window.
    pumpUntil ([]
               { return false; },
               50);
}

TEST_F (EditorTest, onlySavedRowsDragOutAndOnlyInAudioMode)
{
    index ({ record ("row-f", "Phi saved"), record ("row-g", "Gee online") }, { "row-f" });
    withFace = false;
    zbhost::FxProcessor p;
    // The using declaration lets the test call the drag method directly. This editor isn't made by
    // open(), so its timer is stopped by hand below.
    struct Editor : zbhost::HostEditor
    {
        using zbhost::HostEditor::HostEditor;
        using zbhost::HostEditor::shouldDropFilesWhenDraggedExternally;
    } editor (p, p.getHost(), nullptr);
    editor.stopTimer();

    juce::SparseSet<int> first;
    // The end of a JUCE range is exclusive: this selects row 0 alone.
    first.addRange ({ 0, 1 });
    EXPECT_TRUE (editor.getDragSourceDescription (first).isVoid()); // plug-in mode

    editor.getNativeControls().search.setText ("Phi Gee", juce::dontSendNotification);
    editor.setAudioMode (true);
    editor.getNativeControls().search.setText ("saved", juce::dontSendNotification);
    // The text was set without a notification, so the list must be refreshed by hand.
    editor.refreshList();
    ASSERT_EQ (editor.getNumRows(), 1);
    EXPECT_EQ (editor.getDragSourceDescription (first).toString(), "zb-audio:0");

    juce::Label source;
    struct Case
    {
        juce::String description;
        bool drags;
    };
    // With one row in the list, 0 is the sole valid number: 7 is past the end, -1 is below it, an
    // empty number names no row and "other" is a foreign prefix.
    for (const auto& c : { Case { "zb-audio:0", true }, Case { "zb-audio:7", false }, Case { "zb-audio:", false }, Case { "other:0", false }, Case { "zb-audio:-1", false } })
    {
        juce::StringArray files;
        // Starts as true so that the check below proves the method cleared it: the target gets a
        // copy and the library keeps its file.
        bool canMove = true;
        const juce::DragAndDropTarget::SourceDetails details (c.description, &source, {});
        EXPECT_EQ (editor.shouldDropFilesWhenDraggedExternally (details, files, canMove), c.drags) << c.description;
        if (c.drags)
        {
            EXPECT_FALSE (canMove);
            ASSERT_EQ (files.size(), 1);
            EXPECT_TRUE (juce::File (files[0]).existsAsFile());
        }
    }

    // The file deleted since the search: nothing to drag.
    juce::File (zbhost::AudioIndex::instance().search ("Phi")[0].local_file).deleteFile();
    juce::StringArray files;
    bool canMove = true;
    // The list still holds row 0, so both methods have to look at the disk and not just at the row
    // number.
    EXPECT_FALSE (editor.shouldDropFilesWhenDraggedExternally ({ "zb-audio:0", &source, {} }, files, canMove));
    EXPECT_TRUE (editor.getDragSourceDescription (first).isVoid());
}

} // namespace editortest
