/*
 * Checks the functions that classify files and build file names, mostly through tables of inputs
 * and expected results. They work on strings and numbers alone, so no fixture, display or message
 * loop is needed. The rows sit at the edges of the rules, such as a size at its limit and one byte
 * above, so a changed rule shows up as a single failing row.
 */
#include "files/names/AssetNames.h"
#include "files/names/FileKinds.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    // The limits are binary: the 50 MB of a message means 50 * 1048576 = 52428800 bytes.
    constexpr std::uint64_t mib = 1024ull * 1024ull;

    struct CheckCase
    {
        const char* name;
        std::uint64_t size;
        FileKind kind;
        bool ok;
        // In the table this is false only for an accepted video, which is used in place. A refused
        // video has it true like every other row.
        bool copy;
        const char* message;
    };

    TEST (FileCheck, LimitsExtensionsAndMessages)
    {
        // A size equal to the limit passes and one byte more fails with the message of its kind.
        // Extensions match in either case, only the last one counts, and a dot in a folder name is
        // not one. Without an extension the message says "these files" instead of naming a type.
        const CheckCase cases[] = {
            { "loop.WAV", 50 * mib, FileKind::audio, true, true, "" },
            { "loop.WAV", 50 * mib + 1, FileKind::audio, false, true, "Audio files can be up to 50 MB." },
            { "C:\\x\\song.mid", 15 * mib, FileKind::midi, true, true, "" },
            { "song.midi", 15 * mib + 1, FileKind::midi, false, true, "MIDI files can be up to 15 MB." },
            { "clip.MOV", 900 * mib, FileKind::video, true, false, "" },
            { "clip.webm", 1024 * mib, FileKind::video, true, false, "" },
            { "clip.mp4", 1024 * mib + 1, FileKind::video, false, true, "Videos can be up to 1 GB." },
            { "a.jpeg", 20 * mib, FileKind::image, true, true, "" },
            { "a.gif", 20 * mib + 1, FileKind::image, false, true, "Images can be up to 20 MB." },
            { "notes.txt", 1 * mib, FileKind::text, true, true, "" },
            { "notes.txt", 1 * mib + 1, FileKind::text, false, true, "Text files can be up to 1 MB." },
            { "notes.text", 10, FileKind::unsupported, false, true, "Zembroline can't use .text files. Drop audio, MIDI, video, images or text." },
            { "backup.tar.gz", 10, FileKind::unsupported, false, true, "Zembroline can't use .gz files. Drop audio, MIDI, video, images or text." },
            { "ends.", 10, FileKind::unsupported, false, true, "Zembroline can't use these files. Drop audio, MIDI, video, images or text." },
            { "nodot", 10, FileKind::unsupported, false, true, "Zembroline can't use these files. Drop audio, MIDI, video, images or text." },
            { "/a.b/nodot", 10, FileKind::unsupported, false, true, "Zembroline can't use these files. Drop audio, MIDI, video, images or text." },
        };

        for (const auto& c : cases)
        {
            // Names the row in a failure, since all rows share the same four checks.
            SCOPED_TRACE (c.name);
            const auto check = checkFile (c.name, c.size);
            EXPECT_EQ (check.kind, c.kind);
            EXPECT_EQ (check.ok, c.ok);
            EXPECT_EQ (check.copy, c.copy);
            EXPECT_EQ (check.message, c.message);
        }
    }

    TEST (FileCheck, KindNames)
    {
        EXPECT_STREQ (fileKindName (FileKind::audio), "audio");
        EXPECT_STREQ (fileKindName (FileKind::text), "text");
        // A number outside the enumeration falls back to a name too, so callers always get a
        // usable string.
        EXPECT_STREQ (fileKindName ((FileKind) 9), "unsupported");
    }

    TEST (Names, Sanitize)
    {
        // Forbidden and control characters each become a dash, runs of spaces shrink to one, and
        // spaces and dots are trimmed from the end. When nothing is left, the fallback name is
        // used. Windows device names in any case get a suffix, but com10 does not, because the
        // reserved numbers have a single digit. UTF-8 bytes pass through, even a broken sequence.
        const std::pair<std::string, std::string> cases[] = {
            { "???", "---" },
            { " . . ", "Zembroline" },
            { "", "Zembroline" },
            { "..", "Zembroline" },
            { "LPT1", "LPT1 file" },
            { "con", "con file" },
            { "com10", "com10" },
            { "a\tb", "a-b" },
            { "  lead   and  runs  ", "lead and runs" },
            { "trail. .", "trail" },
            { "x\x7fy", "x-y" },
            { "a\xE2\x99\xAD min", "a\xE2\x99\xAD min" },
            { "cut\xE2", "cut\xE2" },
        };
        for (const auto& [in, out] : cases)
            EXPECT_EQ (sanitizeFileName (in, 100), out) << in;
    }

    TEST (Names, CapCountsCharactersAndTrimsTheCut)
    {
        EXPECT_EQ (sanitizeFileName (std::string (200, 'a'), 116).size(), 116u);
        // The cut at four leaves "abc " and the space is then trimmed, so the result can be
        // shorter than the limit.
        EXPECT_EQ (sanitizeFileName ("abc d", 4), "abc");

        std::string flats;
        for (int i = 0; i < 10; ++i)
            flats += "\xE2\x99\xAD";
        // Each flat sign takes three bytes, so four characters are 12 bytes. A limit counted in
        // bytes would have split the second sign.
        EXPECT_EQ (sanitizeFileName (flats, 4), flats.substr (0, 12));
    }

    TEST (Names, AssetFileNames)
    {
        const std::string dash = " \xE2\x80\x94 ";
        // An empty extension becomes wav. The flag behind the tempo decides whether it appears in
        // the name, whatever number is set.
        AssetNameParts loop { "Night Drive", "", 120.0, true, "A min", false, "" };
        EXPECT_EQ (assetFileName (loop), "Night Drive" + dash + "120 BPM" + dash + "A min.wav");

        loop.hasTempo = false;
        EXPECT_EQ (assetFileName (loop), "Night Drive" + dash + "A min.wav");

        // With the sixth value true the tempo is left out although it is set, while the key stays.
        // The extension is written in lower case.
        AssetNameParts oneShot { "Kick", "WAV", 90.0, true, "C", true, "" };
        EXPECT_EQ (assetFileName (oneShot), "Kick" + dash + "C.wav");

        // A text in the last field takes the place of both tempo and key.
        AssetNameParts stem { "Night Drive", "flac", 120.0, true, "A min", false, "Drums" };
        EXPECT_EQ (assetFileName (stem), "Night Drive" + dash + "Drums.flac");

        AssetNameParts untitled;
        EXPECT_EQ (assetFileName (untitled), "Zembroline.wav");

        // The stem is cut to 116 characters, so with ".wav" the whole name has 120.
        AssetNameParts longName { std::string (200, 'x'), "wav", 0, false, "", false, "" };
        EXPECT_EQ (assetFileName (longName), std::string (116, 'x') + ".wav");
    }

    TEST (Names, Tempo)
    {
        // Rounded to two decimals, then stripped of trailing zeros: 99.999 becomes 100.00 and so
        // "100", while 99.99 keeps both digits.
        const std::pair<double, std::string> cases[] = {
            { 120.0, "120" },
            { 120.5, "120.5" },
            { 99.999, "100" },
            { 99.99, "99.99" },
            { 120.004, "120" },
            { 87.25, "87.25" },
        };
        for (const auto& [tempo, text] : cases)
            EXPECT_EQ (formatTempo (tempo), text) << tempo;
    }

    TEST (Names, FreeNames)
    {
        EXPECT_EQ (uniqueFileName ("Beat.wav", {}), "Beat.wav");
        // Names are compared without regard to case, and numbering starts at 2.
        EXPECT_EQ (uniqueFileName ("Beat.wav", { "beat.wav" }), "Beat (2).wav");
        // Both the plain name and number 2 are taken, so 3 is the first free one. It goes before
        // the extension, and the wanted name keeps its own case.
        EXPECT_EQ (uniqueFileName ("BEAT.WAV", { "beat.wav", "beat (2).wav" }), "BEAT (3).WAV");
        EXPECT_EQ (uniqueFileName ("Beat", { "beat" }), "Beat (2)");
    }

    TEST (Names, Extensions)
    {
        EXPECT_EQ (lowerExtension ("A.WaV"), "wav");
        // The dot belongs to the folder, so the file has no extension.
        EXPECT_EQ (lowerExtension ("dir.d/file"), "");
        EXPECT_EQ (lowerExtension ("x."), "");
    }
} // namespace
} // namespace zb
