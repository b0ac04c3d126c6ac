/*
 * Renders MIDI tones and dataset archives through the bridge natives, then reads the results back
 * with Python's wave and zipfile modules, so the output is judged by a reader independent of the
 * code that wrote it. Inputs lie in a scratch folder outside the session and have to be granted
 * before a native will use them. Results land in the session folder, which is deleted after each
 * test. The last test calls the dataset option helpers directly, without a bridge.
 */
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "files/render/Dataset.h"
#include "files/tests/support/FilesFixture.h"

#include <juce_audio_basics/juce_audio_basics.h>

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    /** Runs Python on the script with the arguments and answers what it printed. */
    juce::String python (const juce::String& script, const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray argv { "python3", "-c", script };
        argv.addArray (arguments);
        EXPECT_TRUE (process.start (argv));
        // Reads until the child closes its output and only then waits for its exit. The other way
        // round, a child with much to print could block on a full pipe.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (20000);
        // Drops the newline that print adds at the end, so the expected strings need none.
        return output.trim();
    }

    // Prints channels, bytes per sample, rate and frames, in that order.
    const char* const readWav = "import sys, wave\n"
                                "w = wave.open(sys.argv[1])\n"
                                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n";

    // Prints one line for each entry in archive order: name, compression method, then the same
    // four values as readWav. Method 8 is deflate.
    const char* const readZip = "import sys, zipfile, wave, io\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "for i in z.infolist():\n"
                                "    w = wave.open(io.BytesIO(z.read(i.filename)))\n"
                                "    print(i.filename, i.compress_type, w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n";

    juce::File writeMidi (const juce::File& file)
    {
        juce::MidiMessageSequence track;
        // The file holds no tempo event, so the MIDI default of 120 BPM applies unless the caller
        // asks for another.
        track.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        track.addEvent (juce::MidiMessage::noteOff (1, 69), 960); // one beat: 0.5 s at 120 BPM
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);
        // FileOutputStream would append to a file that is already there.
        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out);
        return file;
    }

    // BridgeFixture is a base, so the natives are installed and the bridge is attached before the
    // members below are set up.
    struct Render : BridgeFixture, ::testing::Test
    {
        ScratchFolder outside;
        juce::File session = sessionFolder ({});

        // Hands the file back so that a call can wrap the expression that names it. The grant is
        // for the path, so the file may be written afterwards, as several tests do.
        juce::File granted (const juce::File& f)
        {
            grantPath (f.getFullPathName());
            return f;
        }
        // The tests expect exact names such as "song (tone).wav", and a file left by an earlier
        // test would push a new one to another name.
        void TearDown() override { session.deleteRecursively(); }
    };

    TEST_F (Render, ToneIsAMono16BitWavBesideTheSessionFiles)
    {
        const auto midi = granted (writeMidi (outside.folder.getChildFile ("song.mid")));
        const auto first = call ("files_renderMidiTone", args ({ juce::JSON::parse ("{\"path\": \"" + midi.getFullPathName() + "\"}") }));
        // The same file at another tempo: the point is that the second render gets a path and id
        // of its own and leaves the first in place.
        const auto second = call ("files_renderMidiTone", args ({ juce::JSON::parse ("{\"path\": \"" + midi.getFullPathName() + "\", \"bpm\": 60}") }));

        ASSERT_TRUE ((bool) first["ok"]) << json (first);
        const auto item = first["item"];
        EXPECT_EQ (item["path"].toString(), session.getChildFile ("files/song (tone).wav").getFullPathName());
        EXPECT_EQ (item["kind"].toString(), "audio");
        EXPECT_EQ (item["mime"].toString(), "audio/wav");
        // An exact count, so adding a property to the item or removing one fails here.
        EXPECT_EQ (item.getDynamicObject()->getProperties().size(), 9);
        // The note lasts 0.5 s, which leaves about 0.07 s of sound after its end.
        EXPECT_NEAR ((double) item["duration"], 0.57, 0.01);

        // One channel, 2 bytes per sample, and as many frames as the duration says: 0.57 s would
        // be 27360.
        EXPECT_EQ (python (readWav, { item["path"].toString() }), "1 2 48000 " + juce::String (juce::roundToInt ((double) item["duration"] * 48000)));
        EXPECT_NE (second["item"]["path"], item["path"]);
        EXPECT_NE (second["item"]["id"], item["id"]);
        EXPECT_TRUE (juce::File (second["item"]["path"].toString()).existsAsFile());
    }

    TEST_F (Render, ToneRefusals)
    {
        const auto unknown = outside.folder.getChildFile ("never.mid");
        // The file exists and is valid, so only the lack of a grant can explain the refusal.
        writeMidi (unknown);
        EXPECT_EQ (call ("files_renderMidiTone", args ({ juce::JSON::parse ("{\"path\": \"" + unknown.getFullPathName() + "\"}") }))["error"].toString(),
                   "That MIDI file isn't available.");

        const auto notMidi = granted (outside.folder.getChildFile ("x.mid"));
        notMidi.replaceWithText ("nothing");
        EXPECT_EQ (call ("files_renderMidiTone", args ({ juce::JSON::parse ("{\"path\": \"" + notMidi.getFullPathName() + "\"}") }))["error"].toString(),
                   "This MIDI file has no notes to play.");
        // A refused render must leave no output file behind.
        EXPECT_FALSE (session.getChildFile ("files/x (tone).wav").exists());
    }

    TEST_F (Render, DatasetSplitsReadBack)
    {
        const auto a = granted (outside.folder.getChildFile ("a.wav"));
        // At the default 10 s, 25.5 s gives splits of 10, 10 and 5.5 s.
        writeWav (a, { sine (25.5), sine (25.5) });
        const auto b = granted (outside.folder.getChildFile ("b.wav"));
        // 20.5 s gives two splits of 10 s, and the last 0.5 s is expected to be dropped.
        writeWav (b, { sine (20.5, 0.3) });
        const auto silent = granted (outside.folder.getChildFile ("silent.wav"));
        writeWav (silent, { std::vector<float> (48000 * 3, 0.0f) });
        auto left = sine (5.0);
        auto right = left;
        // The right channel is the left one inverted, so the recording is loud in stereo but sums
        // to silence in mono and should add no split.
        for (auto& x : right)
            x = -x;
        const auto cancels = granted (outside.folder.getChildFile ("cancels.wav"));
        writeWav (cancels, { left, right });

        const auto request = juce::JSON::parse (juce::String ("{\"modelName\": \"My Band\", \"paths\": ") + json (pathList ({ a, silent, b, cancels, outside.folder.getChildFile ("missing.wav") })) + "}");
        const auto answer = call ("files_buildDataset", args ({ request }));
        ASSERT_TRUE ((bool) answer["ok"]) << json (answer);
        // Three from a and two from b. The silent, cancelling and missing recordings add none and
        // do not make the call fail.
        EXPECT_EQ ((int) answer["splits"], 5);

        const auto archive = session.getChildFile ("datasets/My_Band-dataset.zip");
        EXPECT_EQ (answer["path"].toString(), archive.getFullPathName());
        EXPECT_EQ (answer["item"]["kind"].toString(), "file");
        EXPECT_EQ (answer["item"]["mime"].toString(), "application/zip");

        const auto listing = python (readZip, { archive.getFullPathName() });
        // Numbering runs on across recordings in the order of the paths. The short split_002 ends
        // a: 264000 frames at 48000 is 5.5 s.
        EXPECT_EQ (listing, "dataset/My_Band/split_000.wav 8 1 2 48000 480000\n"
                            "dataset/My_Band/split_001.wav 8 1 2 48000 480000\n"
                            "dataset/My_Band/split_002.wav 8 1 2 48000 264000\n"
                            "dataset/My_Band/split_003.wav 8 1 2 48000 480000\n"
                            "dataset/My_Band/split_004.wav 8 1 2 48000 480000");

        // A second build of the same model must get a numbered name and not replace the first
        // archive.
        const auto again = call ("files_buildDataset", args ({ request }));
        EXPECT_EQ (again["path"].toString(), session.getChildFile ("datasets/My_Band-dataset2.zip").getFullPathName());

        // Nothing of the working folders stays.
        for (const auto& entry : juce::RangedDirectoryIterator (session.getChildFile ("datasets"), false, "*", juce::File::findFilesAndDirectories))
            EXPECT_FALSE (entry.getFile().getFileName().startsWith ("build-")) << entry.getFile().getFullPathName();
    }

    TEST_F (Render, DatasetRefusals)
    {
        // An empty list has its own message, distinct from recordings that turn out to be silent.
        EXPECT_EQ (call ("files_buildDataset", args ({ juce::JSON::parse ("{\"paths\": []}") }))["error"].toString(), "Add recordings first.");

        const auto silent = granted (outside.folder.getChildFile ("quiet.wav"));
        writeWav (silent, { std::vector<float> (48000 * 3, 0.0f) });
        const auto request = juce::JSON::parse (juce::String ("{\"paths\": ") + json (pathList ({ silent, silent })) + "}");
        EXPECT_EQ (call ("files_buildDataset", args ({ request }))["error"].toString(), "These recordings have no usable audio.");
    }

    TEST (DatasetOptions, NamesAndSplitLengths)
    {
        EXPECT_EQ (datasetModelName ("My Band"), "My_Band");
        // The name becomes a folder inside the archive, so names made only of dots and spaces fall
        // back to "model".
        EXPECT_EQ (datasetModelName (".."), "model");
        EXPECT_EQ (datasetModelName (" . "), "model");
        EXPECT_EQ (datasetModelName ("a/b"), "ab");
        // Lengths are held between 4 and 30 s: 2 rises to 4, 45 falls to 30, 12.5 passes
        // unchanged, and a void value gives 10.
        EXPECT_EQ (datasetSplitSeconds (2), 4.0);
        EXPECT_EQ (datasetSplitSeconds (45), 30.0);
        EXPECT_EQ (datasetSplitSeconds ({}), 10.0);
        EXPECT_EQ (datasetSplitSeconds (12.5), 12.5);
    }
} // namespace
} // namespace zb
