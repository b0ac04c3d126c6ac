/*
 * Checks the helpers that build result objects, read call arguments by index and choose a file
 * extension for a download. Objects are compared as JSON text, so the order of their properties
 * counts as well as their values.
 */
#include "bridge/core/DownloadExtension.h"
#include "bridge/core/Results.h"
#include "bridge/tests/support/RecordingWebView.h"

#include <gtest/gtest.h>

namespace zb
{
using test::json;

TEST (Results, MakeObjectKeepsOrderAndTheFirstPositionOfARepeatedName)
{
    // The second b replaces the value 1 with 3 but keeps the first place.
    EXPECT_EQ (json (makeObject ({ { "b", 1 }, { "a", 2 }, { "b", 3 } })), R"({"b": 3, "a": 2})");
    EXPECT_EQ (json (makeObject ({})), "{}");
}

TEST (Results, ArgAtPastTheEndIsVoid)
{
    const juce::Array<juce::var> none;
    const juce::Array<juce::var> two { 1, "x" };
    EXPECT_TRUE (argAt (none, 0).isVoid());
    EXPECT_TRUE (argAt (two, 2).isVoid());
    EXPECT_TRUE (argAt (two, -1).isVoid());
    EXPECT_EQ (argAt (two, 1).toString(), "x");
}

TEST (Results, ErrorResultPutsOkFirst)
{
    EXPECT_EQ (json (errorResult ("Nope.")), R"({"ok": false, "error": "Nope."})");
}

TEST (DownloadExtension, ComesFromTheUrlOrTheKind)
{
    struct Case
    {
        const char* url;
        const char* kind;
        const char* fallback;
        const char* expected;
    };
    // The last path segment is tried first, without query or fragment, so song.MP3?sig=abc&x=1
    // gives mp3, and abcd without a dot is taken whole. Where the ending doesn't qualify, as with
    // flac2x or mp-3, the kind decides: audio takes the fallback wav, text accepts md but turns
    // WAV into txt, and midi gives mid whatever the fallback says.
    const Case cases[] = {
        { "https://cdn.example/a/song.MP3?sig=abc&x=1", "audio", "", "mp3" },
        { "https://cdn.example/a/abcd", "audio", "wav", "abcd" },
        { "https://cdn.example/a/a.tar.gz", "audio", "", "gz" },
        { "https://cdn.example/a/name.flac2x", "audio", "WAV", "wav" },
        { "https://cdn.example/a/name.flac2x", "text", "text", "txt" },
        { "https://cdn.example/a/name.flac2x", "text", "md", "md" },
        { "https://cdn.example/a/name.flac2x", "text", "WAV", "txt" },
        { "https://cdn.example/a/name.flac2x", "midi", "wav", "mid" },
        { "https://cdn.example/a/name.flac2x", "video", "", "mp4" },
        { "https://cdn.example/a/name.flac2x", "image", "", "png" },
        { "https://cdn.example/a/name.flac2x", "Audio", "", "mp3" },
        { "https://cdn.example/a/clip.wav#t=1", "audio", "", "wav" },
        { "https://cdn.example/a/", "audio", "", "mp3" },
        { "https://cdn.example/a/x.mp-3", "audio", "ogg", "ogg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (extensionForDownload (c.url, c.kind, c.fallback), c.expected) << c.url << " " << c.kind << " " << c.fallback;
}
} // namespace zb
