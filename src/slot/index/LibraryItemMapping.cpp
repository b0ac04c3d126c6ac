/*
 * Turns one listed cloud item, JSON whose shape is not taken for granted, into an index row.
 * Lookups go through member and memberText, which give void or empty text for what is absent, so
 * metadata that fails to parse leaves its fields to their fallbacks. The audio type, the id and
 * the blob hash are checked before the record is written, so a rejected item leaves the caller's
 * record as it was.
 */
#include "slot/index/LibraryItemMapping.h"

#include "net/text/ForeignJson.h"

#include <cmath>
#include <limits>

namespace zbhost
{
namespace
{
    constexpr int maxPromptLength = 2000;

    // Lets callers look into a value without testing it first: one that is no object, such as
    // metadata that did not parse, gives void.
    juce::var member (const juce::var& object, const char* name)
    {
        return object.getDynamicObject() != nullptr ? object.getProperty (name, {}) : juce::var();
    }

    juce::String firstNotEmpty (std::initializer_list<juce::String> texts)
    {
        for (const auto& t : texts)
            if (t.isNotEmpty())
                return t;
        return {};
    }

    /** "C:\\takes\\kick.final.wav" gives "kick.final"; only a backslash separates folders. */
    juce::String fileTitle (const juce::String& originalFilename)
    {
        // A name without a backslash comes through whole. A bare ".wav" gives an empty title, so
        // the caller moves on to "Untitled".
        auto rest = originalFilename.fromLastOccurrenceOf ("\\", false, false);
        return rest.containsChar ('.') ? rest.upToLastOccurrenceOf (".", false, false) : rest;
    }

    juce::String tagsOf (const juce::var& item, const juce::var& meta)
    {
        juce::StringArray tags;
        if (const auto* list = member (item, "tags").getArray())
            for (const auto& t : *list)
                tags.add (t.toString());
        for (const char* name : { "voice", "genre", "mood", "instrument" })
        {
            const auto text = memberText (meta, name);
            if (text.isNotEmpty())
                tags.add (text);
        }
        return tags.joinIntoString (" ");
    }

    /** The value as a 32-bit integer: out-of-range numbers are held at the range's ends (a plain
        conversion of such a double is undefined). */
    int toInt32 (const juce::var& value)
    {
        // The finite test must come first, because jlimit would let a NaN through to the cast. 3e9
        // is held at 2147483647, and 1500.9 is cut to 1500.
        const auto d = (double) value;
        if (! std::isfinite (d))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }
} // namespace

juce::String memberText (const juce::var& object, const char* name)
{
    const auto value = member (object, name);
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

juce::var itemMetadataObject (const juce::var& item)
{
    const auto meta = member (item, "metadataJson");
    return meta.isString() ? zb::net::parseForeignJson (meta.toString()) : meta;
}

juce::String audioKindLabel (const juce::String& primary, const juce::String& fallback)
{
    // The first match wins, so the order of the tests decides texts that hold several words:
    // "stem_music" is a Stem, and "music_upload" is a Song.
    const auto s = primary.isNotEmpty() ? primary : fallback;
    const auto has = [&s] (const char* word)
    { return s.containsIgnoreCase (word); };
    if (has ("speech"))
        return "Speech";
    if (has ("stem") || has ("separat"))
        return "Stem";
    if (has ("sfx") || has ("sound_effect"))
        return "SFX";
    if (has ("song") || has ("music"))
        return "Song";
    if (has ("upload"))
        return "Upload";
    if (s.isNotEmpty())
    {
        // A kind none of the tests knows is still shown, tidied up: "voice_clone" becomes "Voice
        // clone".
        const auto spaced = s.replaceCharacter ('_', ' ');
        return spaced.substring (0, 1).toUpperCase() + spaced.substring (1);
    }
    return "Audio";
}

bool mapLibraryItem (const juce::var& item, AudioRecord& record)
{
    const auto mime = memberText (item, "mimeType");
    if (! mime.startsWith ("audio/"))
        return false;
    const auto meta = itemMetadataObject (item);
    const auto id = memberText (item, "id");
    const auto blob = memberText (item, "blobHash");
    if (id.isEmpty() || blob.isEmpty())
        return false;

    // Clears whatever the caller's record held. local_file is not set below and stays empty, since
    // the listing knows nothing of files on this computer.
    record = {};
    record.id = id;
    record.blob_hash = blob;
    record.mime = mime;
    record.created = memberText (item, "createdAt");
    record.title = firstNotEmpty ({ memberText (item, "displayName"), memberText (meta, "song_name"), memberText (meta, "title"), fileTitle (memberText (item, "originalFilename")), "Untitled" });
    record.prompt = firstNotEmpty ({ memberText (meta, "prompt"), memberText (meta, "description"), memberText (meta, "style"), memberText (meta, "lyrics") })
                        .substring (0, maxPromptLength);
    // A MIDI type settles the kind by itself; the metadata's kind and the item's operation count
    // only for other audio.
    record.kind = mime.containsIgnoreCase ("midi") ? juce::String ("MIDI")
                                                   : audioKindLabel (memberText (meta, "kind"), memberText (item, "operation"));
    // The trim removes the blank left at the end when the item names no model.
    record.source = (record.kind + " " + memberText (item, "provenanceModel")).trim();
    record.bpm = (double) member (meta, "bpm");
    record.musical_key = memberText (meta, "key");
    record.duration_ms = toInt32 (member (meta, "duration_ms"));
    record.tags = tagsOf (item, meta);
    return true;
}

} // namespace zbhost
