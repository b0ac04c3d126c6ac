/*
 * Checks how one item of the service's library listing becomes an AudioRecord, and how a kind
 * label is chosen. mapLibraryItem returns false for an item that cannot be indexed; otherwise it
 * fills the record from the item and its metadata, using fallbacks where a field is missing or
 * unreadable. Inputs are written as JSON text, so the parsing of nested metadata is exercised as
 * well.
 */
#include "slot/index/LibraryItemMapping.h"

#include "slot/tests/support/LibraryFixtures.h"

namespace
{
using namespace zbhost;

// Text that cannot be parsed gives a void value instead of an error, so a typo in a case shows up
// as a failed mapping.
juce::var item (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

TEST (MapLibraryItem, fillsTheRecordFromTheItemAndItsMetadata)
{
    struct Case
    {
        const char* json;
        const char* title;
        const char* kind;
        const char* source;
        const char* tags;
    };
    // The metadata may be a string holding JSON or an object, and a broken string is ignored, not
    // fatal. A file name loses its Windows folders and its last extension only, so kick.final.wav
    // becomes "kick.final", while forward slashes stay. The source is the kind followed by the
    // model when there is one. Tags from the item come before genre and mood.
    const Case cases[] = {
        { R"({"id":"1","blobHash":"h","mimeType":"audio/midi","provenanceModel":"zb-midi"})", "Untitled", "MIDI", "MIDI zb-midi", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/x-MIDI"})", "Untitled", "MIDI", "MIDI", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","operation":"text_to_sound_effect"})", "Untitled", "SFX", "SFX", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","operation":"voice_clone"})", "Untitled", "Voice clone", "Voice clone", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","metadataJson":"{not json","displayName":"Shown"})", "Shown", "Audio", "Audio", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","originalFilename":"C:\\takes\\kick.final.wav"})", "kick.final", "Audio", "Audio", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","originalFilename":"folder/sub/take"})", "folder/sub/take", "Audio", "Audio", "" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","tags":["a","b"],"metadataJson":"{\"song_name\":\"Tune\",\"kind\":\"music_gen\",\"genre\":\"jazz\",\"mood\":\"calm\"}"})",
          "Tune",
          "Song",
          "Song",
          "a b jazz calm" },
        { R"({"id":"1","blobHash":"h","mimeType":"audio/wav","metadataJson":{"title":"T","kind":"stem_split"}})", "T", "Stem", "Stem", "" },
    };
    for (auto& c : cases)
    {
        AudioRecord r;
        ASSERT_TRUE (mapLibraryItem (item (c.json), r)) << c.json;
        EXPECT_EQ (r.title, c.title) << c.json;
        EXPECT_EQ (r.kind, c.kind) << c.json;
        EXPECT_EQ (r.source, c.source) << c.json;
        EXPECT_EQ (r.tags, c.tags) << c.json;
        EXPECT_EQ (r.local_file, "");
    }
}

TEST (MapLibraryItem, skipsWhatIsNotAudioOrHasNoIdOrContent)
{
    // The causes are, in turn: a type that is not audio, a capital letter in the type's first
    // part, an empty id, no content hash, and two values that are not objects.
    for (const char* json : { R"({"id":"1","blobHash":"h","mimeType":"application/zip"})", R"({"id":"1","blobHash":"h","mimeType":"Audio/wav"})", R"({"id":"","blobHash":"h","mimeType":"audio/wav"})", R"({"id":"1","mimeType":"audio/wav"})", "[]", "null" })
    {
        AudioRecord r;
        EXPECT_FALSE (mapLibraryItem (item (json), r)) << json;
    }
}

TEST (MapLibraryItem, readsNumbersAndCutsTheLongPrompt)
{
    // The tempo is given as text and must still be read as a number. The duration of 1.0e12 does
    // not fit an int, so it has to be clamped before conversion, since an out-of-range cast is
    // undefined.
    auto meta = slottest::object ({ { "prompt", juce::String::repeatedString ("x", 5000) }, { "bpm", "96.5" }, { "duration_ms", 1.0e12 }, { "key", "A" } });
    auto i = slottest::object ({ { "id", "1" }, { "blobHash", "h" }, { "mimeType", "audio/wav" }, { "metadataJson", juce::JSON::toString (meta) } });
    AudioRecord r;
    ASSERT_TRUE (mapLibraryItem (i, r));
    EXPECT_EQ (r.prompt.length(), 2000);
    EXPECT_DOUBLE_EQ (r.bpm, 96.5);
    EXPECT_EQ (r.duration_ms, std::numeric_limits<int>::max()) << "held at the range's end";
    EXPECT_EQ (r.musical_key, "A");
}

TEST (AudioKindLabel, triesTheWordsInOrder)
{
    // The order decides when several words fit: "Speech_stem" contains both speech and stem and
    // gives "Speech". Case is ignored, the first argument wins over the second ("loop" against
    // "song" gives "Loop"), and two empty strings give "Audio".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "Speech_stem", "", "Speech" },
        { "", "audio_separation", "Stem" },
        { "SOUND_EFFECT", "", "SFX" },
        { "", "Music", "Song" },
        { "user_upload", "", "Upload" },
        { "", "voice_clone", "Voice clone" },
        { "", "", "Audio" },
        { "loop", "song", "Loop" },
    };
    for (auto& [primary, fallback, label] : cases)
        EXPECT_EQ (audioKindLabel (primary, fallback), label) << primary << " / " << fallback;
}

} // namespace
