/*
 * Drives a whole ZembrolineProcessor the way its page does: call invokes a named native through a
 * recording web view and waits for the answer with that id. While it waits, run keeps feeding
 * audio blocks and moving the play head, so captures and previews progress during the calls.
 * Standin serves the remote files over HTTPS and records the requests, which lets a test prove
 * that something was downloaded or came from the cache. The tests cover captures first, then
 * refused, local, MIDI and remote previews.
 */
#include "audio/processor/ZembrolineProcessor.h"
#include "audio/tests/support/ScriptedPlayHead.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/tests/support/Services.h"
#include "net/downloads/Downloads.h"

#include "../support/Fixtures.h"

ZB_TEST_SERVICES (false);

namespace zb
{
namespace
{
    using test::json;
    using test::pumpUntil;
    using test::Standin;

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The var takes a counted reference to the new object, so nothing has to delete it.
        // Properties keep the order given, which the JSON comparisons rely on.
        auto* o = new juce::DynamicObject();
        for (const auto& [k, v] : properties)
            o->setProperty (k, v);
        return juce::var (o);
    }

    /** A processor playing at 48 kHz, 120 BPM, with a recording web view on its bridge. */
    class NativesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Some tests count requests or expect none, so those recorded by an earlier test have
            // to go first.
            Standin::shared().reset();
            processor = std::make_unique<ZembrolineProcessor>();
            processor->setPlayHead (&head);
            processor->prepareToPlay (48000.0, 4096);
            // A play head is there to be asked for its position from within processBlock, so a
            // block has to run before the processor can know the tempo or that the host is
            // playing.
            run (1);
            view = std::make_unique<test::RecordingWebView> (processor->getBridge().addTo ({}));
            processor->getBridge().attach (view.get(), [] (float) {});
        }

        void TearDown() override
        {
            // The bridge was given a bare pointer to the view, so it has to let go before the view
            // is destroyed. Pumping what is left at the end keeps late messages out of the next
            // test.
            processor->getBridge().detach();
            processor.reset();
            view.reset();
            test::pumpPending();
        }

        // The default of 480 samples is 10 ms at 48 kHz. A larger block must stay within the 4096
        // that prepareToPlay announced.
        void run (int blocks, int n = 480)
        {
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                // The buffer is processed in place, so the input is written again for each block.
                // The sine starts over every time, as the tests need a signal here and not a
                // continuous one.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
                processor->processBlock (buffer, midi);
                head.advance (n);
            }
        }

        // Returns the first answer, or an empty var when the time runs out. A native that never
        // answers therefore fails the caller's comparison and doesn't hang the run. The id is new
        // for each call, so an answer can't be taken for that of another.
        juce::var call (const juce::String& name, const juce::Array<juce::var>& params = {}, int timeoutMs = 20000)
        {
            const int id = ++lastId;
            view->invoke (name, params, id);
            hostPlaysUntil ([&]
                            { return ! view->answersFor (id).empty(); },
                            timeoutMs);
            const auto answers = view->answersFor (id);
            return answers.empty() ? juce::var() : answers.front();
        }

        /** Pumps messages with the host playing: a host that stops calling the processor would
            send the previews to the machine's sound card. */
        bool hostPlaysUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
        {
            return pumpUntil ([&]
                              {
                                  // The condition is looked at before a block is run, so the host
                                  // doesn't move on once it holds.
                                  if (condition())
                                      return true;
                                  run (1);
                                  return false; },
                              timeoutMs);
        }

        /** A file in the cache folder, which every native accepts. */
        juce::File cached (const juce::String& name) const { return ensureFolder (cacheFolder().getChildFile ("fixtures")).getChildFile (name); }

        /** Serves the local file at /files/<name> over HTTPS; returns its address. */
        juce::String serve (const juce::String& name, const juce::File& file)
        {
            Standin::shared().control ("files", object ({ { "name", name }, { "fromFile", file.getFullPathName() } }));
            return Standin::shared().url ("/files/" + name, true);
        }

        PreviewEngine& engine() { return processor->getPreviewEngine(); }

        // Declared ahead of the processor, which keeps a pointer to it, so that it is destroyed
        // after the processor.
        testing::ScriptedPlayHead head;
        std::unique_ptr<ZembrolineProcessor> processor;
        std::unique_ptr<test::RecordingWebView> view;
        int lastId = 0;
    };

    //==============================================================================
    TEST_F (NativesTest, CaptureStartStopAndCancelAnswerAsTheProcessorDoes)
    {
        EXPECT_EQ (json (call ("capture_start", { object ({}) })), R"({"ok": true})");
        EXPECT_EQ (processor->getCaptureStatus().state, "armed");
        // The capture started above is still armed, and that already counts as running.
        EXPECT_EQ (json (call ("capture_start", { object ({ { "bars", 4 } }) })), R"({"ok": false, "error": "A capture is already running"})");
        EXPECT_EQ (json (call ("capture_cancel")), R"({"ok": true})");
        EXPECT_EQ (json (call ("capture_stop")), R"({"ok": true})") << "also with nothing running";
        // An argument of the wrong type is treated as no options, so this starts a capture just as
        // the empty object did. The cancel below then clears it.
        EXPECT_EQ (json (call ("capture_start", { "not an object" })), R"({"ok": true})");
        EXPECT_EQ (json (call ("capture_cancel")), R"({"ok": true})");
    }

    // Follows one capture from the page's request to the event that announces it, then checks the
    // item against the file on disk.
    TEST_F (NativesTest, AKeptCaptureReachesThePageAsALibraryItem)
    {
        ASSERT_EQ (json (call ("capture_start", { object ({ { "name", "take" }, { "seconds", 1 } }) })), R"({"ok": true})");
        // One second is 100 blocks, so the limit of 400 leaves plenty of room and still ends the
        // loop if the capture never finishes. The short sleep lets other threads get on with their
        // work between blocks.
        for (int i = 0; i < 400 && processor->getCaptureStatus().state != "idle"; ++i)
        {
            run (1);
            juce::Thread::sleep (1);
        }
        processor->collectFinishedCapture();
        processor->getBridge().pollFinishedCapture();

        ASSERT_TRUE (hostPlaysUntil ([&]
                                     { return ! view->eventsNamed ("capture").empty(); }));
        const auto event = view->eventsNamed ("capture").front();
        EXPECT_EQ (event["state"].toString(), "done");
        const auto item = event["item"];

        juce::StringArray keys;
        for (const auto& p : item.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        // Fixes the names and their order, so a property that is added, dropped or moved shows up
        // here.
        EXPECT_EQ (keys.joinIntoString (","), "id,path,name,fileName,kind,source,bars,seconds,tempo,sig,sampleRate,channels,duration,peaks,size,mime,overflowed");

        const juce::File file (item["path"].toString());
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (item["id"].toString().startsWith ("cap-"));
        // The "cap-" prefix and 12 more characters.
        EXPECT_EQ (item["id"].toString().length(), 16);
        EXPECT_EQ (item["name"].toString(), "take");
        EXPECT_EQ (item["fileName"].toString(), file.getFileName());
        EXPECT_TRUE (file.getFileName().startsWith ("take"));
        EXPECT_EQ (item["kind"].toString(), "audio");
        EXPECT_EQ (item["source"].toString(), "capture");
        // The length was asked for in seconds, so the item has no bar count, although tempo and
        // signature are still filled in from the host.
        EXPECT_EQ ((int) item["bars"], 0);
        EXPECT_EQ ((double) item["tempo"], 120.0);
        EXPECT_EQ (json (item["sig"]), "[4, 4]");
        EXPECT_EQ ((double) item["sampleRate"], 48000.0);
        EXPECT_EQ ((int) item["channels"], 2);
        // A little more than one block of 480 samples, or 0.010 s, since the host delivers audio
        // in such steps.
        EXPECT_NEAR ((double) item["duration"], 1.0, 0.011);
        EXPECT_EQ (item["peaks"].size(), 96);
        EXPECT_EQ ((juce::int64) item["size"], file.getSize());
        EXPECT_EQ (item["mime"].toString(), "audio/wav");
        EXPECT_FALSE ((bool) item["overflowed"]);
    }

    TEST_F (NativesTest, ADiscardedCaptureIsAnnouncedAtOnce)
    {
        ASSERT_EQ (json (call ("capture_start", { object ({ { "seconds", 5 } }) })), R"({"ok": true})");
        run (2);
        call ("capture_cancel");
        // More blocks after the cancel give the audio side a chance to act on it before the result
        // is collected. Far fewer than the 500 blocks of a 5 s capture have run, so it can't have
        // ended by itself.
        run (2);
        processor->collectFinishedCapture();
        processor->getBridge().pollFinishedCapture();
        const auto events = view->eventsNamed ("capture");
        // Exactly one event, and it carries no item, so the page can tell a dropped capture from a
        // kept one.
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (json (events[0]), R"({"state": "idle", "discarded": true})");
    }

    //==============================================================================
    TEST_F (NativesTest, PreviewRefusalsHaveTheirSentences)
    {
        // A playable file in the temporary folder, so its place is the one reason to refuse it.
        // The end of the test grants the same path and plays it.
        const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-outside.wav");
        ASSERT_TRUE (zb::testing::sox ("-n -r 48000 -c 1 " + outside.getFullPathName() + " synth 0.5 sine 440"));
        const auto empty = cached ("empty.wav");
        // Trimming to nothing leaves a valid WAV file with no samples, a different case from the
        // text file below.
        ASSERT_TRUE (zb::testing::sox ("-n -r 48000 -c 1 " + empty.getFullPathName() + " trim 0 0"));
        const auto text = cached ("notes.wav");
        text.replaceWithText ("not audio");

        struct Case
        {
            juce::var item;
            juce::String error;
        };
        // The rows go through the checks in turn: a path outside the allowed folders, a relative
        // path, a folder, an address that isn't HTTPS, nothing at all, two files that can't be
        // played, and a download that ends in 404.
        const Case cases[] = {
            { object ({ { "path", outside.getFullPathName() } }), "That file isn't available." },
            { object ({ { "path", "relative/a.wav" } }), "That file isn't available." },
            { object ({ { "path", cacheFolder().getFullPathName() } }), "That file isn't available." },
            { object ({ { "url", "http://example.com/a.mp3" } }), "Nothing to play." },
            { object ({}), "Nothing to play." },
            { object ({ { "path", empty.getFullPathName() } }), "This file can't be played." },
            { object ({ { "path", text.getFullPathName() } }), "This file can't be played." },
            { object ({ { "url", Standin::shared().url ("/files/missing.mp3", true) }, { "kind", "song" } }), net::downloadErrors::failedWithStatus (404) },
        };
        for (const auto& c : cases)
            EXPECT_EQ (json (call ("preview_play", { c.item })), json (object ({ { "ok", false }, { "error", c.error } }))) << json (c.item);

        // A refusal must not leave the engine running.
        EXPECT_FALSE (engine().playing.load());

        // The same outside file plays once the user picked or dropped it.
        grantPath (outside.getFullPathName());
        // Nothing but the grant has changed since the first row above, which refused this very
        // path.
        EXPECT_EQ (json (call ("preview_play", { object ({ { "path", outside.getFullPathName() } }) })), R"({"ok": true, "duration": 0.5})");
        outside.deleteFile();
    }

    TEST_F (NativesTest, ALocalPreviewPlaysAndIsStoppedAndSet)
    {
        const auto file = cached ("loop.wav");
        ASSERT_TRUE (zb::testing::sox ("-n -r 44100 -c 2 " + file.getFullPathName() + " synth 2 sine 440"));

        // Both a path and an address are given, and the path must win. The ".invalid" name can
        // never be resolved, so an attempt to download would fail. The second object holds the
        // settings, applied as the preview starts.
        const auto answer = call ("preview_play", { object ({ { "id", "L1" }, { "path", file.getFullPathName() }, { "url", "https://never.invalid/x.mp3" }, { "shape", "loop" }, { "bpm", 120 } }), object ({ { "semitones", 3 } }) });
        EXPECT_EQ (json (answer), R"({"ok": true, "duration": 2.0})") << "decoded at the project's 48 kHz";
        EXPECT_TRUE (engine().playing.load());
        EXPECT_EQ (engine().currentId(), "L1");
        EXPECT_EQ (engine().getSemitones(), 3);
        EXPECT_TRUE (Standin::shared().requests().empty()) << "a local preview never downloads";

        // The shift is limited to an octave, so 20 becomes 12.
        EXPECT_EQ (json (call ("preview_set", { object ({ { "semitones", 20 } }) })), R"({"ok": true})");
        EXPECT_EQ (engine().getSemitones(), 12);
        // A setting that isn't mentioned keeps its value: switching sync off leaves the 12
        // semitones alone.
        call ("preview_set", { object ({ { "sync", false } }) });
        EXPECT_EQ (engine().getSemitones(), 12);
        EXPECT_FALSE (engine().getSync());

        EXPECT_EQ (json (call ("preview_stop")), R"({"ok": true})");
        EXPECT_FALSE (engine().playing.load());
        EXPECT_EQ (engine().currentId(), "");
    }

    TEST_F (NativesTest, AMidiPreviewRendersAToneAtTheHostTempo)
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        // 1920 ticks at 480 to the quarter is four quarters, which last 2.0 s at the host's 120
        // BPM.
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 1920);
        midi.addTrack (track);
        const auto file = cached ("clip.mid");
        {
            // The inner block closes the stream, so that buffered bytes reach the disk before the
            // preview reads the file.
            juce::FileOutputStream out (file);
            midi.writeTo (out);
        }
        const auto answer = call ("preview_play", { object ({ { "id", "m" }, { "path", file.getFullPathName() }, { "kind", "midi" } }) });
        ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
        // Four quarters at 120 BPM, the 350 ms tail and 50 ms.
        EXPECT_NEAR ((double) answer["duration"], 2.4, 0.001);
        EXPECT_TRUE (engine().playing.load());
    }

    TEST_F (NativesTest, ARemotePreviewIsCachedUnderItsIdAndUrl)
    {
        const auto one = cached ("one.wav");
        const auto two = cached ("two.wav");
        // The two files differ in length, 1 s and 2 s, so the duration in each answer tells which
        // of them was played.
        ASSERT_TRUE (zb::testing::sox ("-n -r 48000 -c 1 " + one.getFullPathName() + " synth 1 sine 440"));
        ASSERT_TRUE (zb::testing::sox ("-n -r 48000 -c 1 " + two.getFullPathName() + " synth 2 sine 440"));
        const auto urlOne = serve ("one.wav", one);
        const auto urlTwo = serve ("two.wav", two);

        EXPECT_EQ (json (call ("preview_play", { object ({ { "id", "same" }, { "url", urlOne } }) })), R"({"ok": true, "duration": 1.0})");
        EXPECT_EQ (json (call ("preview_play", { object ({ { "id", "same" }, { "url", urlOne } }) })), R"({"ok": true, "duration": 1.0})");
        EXPECT_EQ (Standin::shared().requests().size(), 2u) << "size probe and one download; the second play came from the cache";
        // The scheme in capitals must be accepted too, as it has no case in an address.
        EXPECT_EQ (json (call ("preview_play", { object ({ { "id", "same" }, { "url", urlTwo.replace ("https://", "HTTPS://") } }) })), R"({"ok": true, "duration": 2.0})")
            << "another address under the same id is not the cached file";
        EXPECT_EQ (json (call ("preview_play", { object ({ { "url", urlOne } }) })), R"({"ok": true, "duration": 1.0})");
        EXPECT_EQ (json (call ("preview_play", { object ({ { "url", urlTwo } }) })), R"({"ok": true, "duration": 2.0})") << "nor without an id";

        // Page text never leaves the previews folder.
        EXPECT_TRUE ((bool) call ("preview_play", { object ({ { "id", "../../escape" }, { "url", urlOne }, { "ext", "../W A V!" } }) })["ok"]);
        // The id and the extension both try to climb out of the folder. The name keeps "escape"
        // and the extension is reduced to "wav", so one file is found here.
        const auto names = cacheFolder().getChildFile ("previews").findChildFiles (juce::File::findFiles, false, "*escape*");
        ASSERT_EQ (names.size(), 1);
        EXPECT_TRUE (names[0].getFileName().endsWith (".wav")) << names[0].getFileName();
        // From the previews folder, "../../" would lead to the parent of the cache folder, so that
        // is where a stray file would turn up.
        EXPECT_EQ (cacheFolder().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*escape*").size(), 0);
    }

    TEST_F (NativesTest, ALongMp3StartsFromItsHeadAndSwitchesToTheWholeFile)
    {
        const auto mp3 = cached ("long.mp3");
        // A minute at 192 kbit/s comes to about 1,440,000 bytes, well over the size asserted next.
        // A shorter or more compressed file could fall below it.
        ASSERT_TRUE (zb::testing::ffmpeg ("-f lavfi -i sine=f=330:r=48000:d=60 -c:a libmp3lame -b:a 192k " + mp3.getFullPathName()));
        ASSERT_GT (mp3.getSize(), 786432);
        const auto url = serve ("long.mp3", mp3);

        const auto answer = call ("preview_play", { object ({ { "id", "song-1" }, { "url", url }, { "shape", "song" } }) });
        ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
        // The first answer comes before the whole file is there, so it gives a shorter duration
        // than the song's 60 s. The page must expect this to grow.
        EXPECT_LT ((double) answer["duration"], 40.0) << "the head's duration";
        EXPECT_GT ((double) answer["duration"], 20.0);

        // The rest arrives while the preview plays, and the engine's duration shows when the
        // switch has been made. Blocks have to keep running meanwhile, as a host would do.
        ASSERT_TRUE (hostPlaysUntil ([&]
                                     { return engine().duration.load() > 59.0; }))
            << engine().duration.load();
        const auto requests = Standin::shared().requests();
        ASSERT_FALSE (requests.empty());
        EXPECT_TRUE (requests.front().header ("Range").startsWith ("bytes=0-")) << "head first";

        const auto previews = cacheFolder().getChildFile ("previews");
        EXPECT_EQ (previews.findChildFiles (juce::File::findFiles, false, "*.head.*").size(), 0) << "the head goes once the whole file is there";

        // Played again: the cached whole file, no download.
        Standin::shared().reset();
        const auto again = call ("preview_play", { object ({ { "id", "song-1" }, { "url", url }, { "shape", "song" } }) });
        // Close to 60 but not exact, because MP3 works in whole frames. Unlike the first play,
        // this one has the full length from the start.
        EXPECT_NEAR ((double) again["duration"], 60.0, 0.1);
        EXPECT_TRUE (Standin::shared().requests().empty());
    }
} // namespace
} // namespace zb
