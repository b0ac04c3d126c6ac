/*
 * Tests package loading from raw ZIP bytes to a parsed plugin, mostly by comparing exact failure
 * messages. readPackage turns an archive into a map of entries, and parsePlugin takes that map and
 * checks sizes, manifest, presets and graph. Archives with false sizes or checksums are built by
 * hand, since a real ZIP writer would record the truth. Other cases start from the valid fixture
 * package and break one part of it, so the message shows which check fired.
 */
#include "Fixtures.h"

#include "package/LoadError.h"
#include "package/ParsedPlugin.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>

using namespace zbtest;

namespace
{
// Returns the refusal message, or an empty string when the archive is read without error.
std::string readFailure (const std::vector<unsigned char>& bytes)
{
    return failureOf ([&]
                      { zb::readPackage (bytes.data(), bytes.size()); });
}

// ru_maxrss is the peak resident size of the process, in kilobytes on Linux. It does not fall when
// memory is released, so a difference between two calls shows only growth past the earlier peak.
long maxResidentKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (PackageArchive, ReadsEveryEntryAndSkipsDirectories)
{
    const auto zip = makeZip ({ { "a.txt", bytesOf ("alpha"), true }, { "ui/", {}, false }, { "ui/skin.json", bytesOf ("{}"), false } });
    const auto files = zb::readPackage (zip.data(), zip.size());
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files.at ("a.txt"), bytesOf ("alpha"));
    EXPECT_EQ (files.at ("ui/skin.json"), bytesOf ("{}"));

    // A directory record may carry only the DOS directory flag, without the trailing "/".
    const auto flagged = makeRawZip ({ { "a", bytesOf ("abc") }, { "assets", {}, -1, false, 0x10 }, { "b", bytesOf ("x"), -1, false, 0x20 } });
    const auto read = zb::readPackage (flagged.data(), flagged.size());
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read.count ("assets"), 0u);
    // Attribute 0x20 lacks the 0x10 directory bit, so this entry must still be read as a file.
    EXPECT_EQ (read.at ("b"), bytesOf ("x"));
}

TEST (PackageArchive, AnEmptyArchiveIsAnEmptyMapWhoseLoadMissesTheManifest)
{
    const auto zip = makeZip ({});
    // 22 bytes is the end-of-directory record alone, the smallest possible ZIP.
    ASSERT_EQ (zip.size(), 22u);
    auto files = zb::readPackage (zip.data(), zip.size());
    EXPECT_TRUE (files.empty());
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (std::move (files)); }),
               "manifest.json: missing");
}

TEST (PackageArchive, RefusalsHaveBareMessages)
{
    const std::vector<unsigned char> junk (100, 'x');
    const auto good = makeRawZip ({ { "a", bytesOf ("abc") } });

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string expected;
    };
    // The 21-byte case is a good archive cut one byte short of its 22-byte end record, while the
    // junk is long enough but has no such record. The 60,000,001-byte entry also exceeds the
    // 50,000,000 total, so its message shows that the single-entry limit is checked first.
    const Case cases[] = {
        { "bytes that are not a zip", junk, "not a zip archive" },
        { "fewer than 22 bytes", { good.end() - 21, good.end() }, "not a zip archive" },
        { "nothing at all", {}, "not a zip archive" },
        { "a wrong crc", makeRawZip ({ { "a", bytesOf ("abc"), -1, true } }), "cannot extract a" },
        { "more bytes than recorded", makeRawZip ({ { "big", std::vector<unsigned char> (64, 'z'), 10 } }), "cannot extract big" },
        { "fewer bytes than recorded", makeRawZip ({ { "short", bytesOf ("abc"), 10 } }), "cannot extract short" },
        { "one entry recorded above 60,000,000 bytes", makeRawZip ({ { "huge", bytesOf ("x"), 60000001 } }), "entry too large" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readFailure (c.bytes), c.expected) << c.what;
}

TEST (PackageArchive, TheLaterOfTwoRecordsWithOneNameWins)
{
    // An unrelated entry sits between the duplicates, so the replacement does not depend on their
    // being neighbours.
    const auto zip = makeRawZip ({ { "same", bytesOf ("first") }, { "other", bytesOf ("x") }, { "same", bytesOf ("second") } });
    const auto files = zb::readPackage (zip.data(), zip.size());
    EXPECT_EQ (files.at ("same"), bytesOf ("second"));
    EXPECT_EQ (files.size(), 2u);
}

TEST (PackageArchive, RecordedSizesAreSummedBeforeAnythingInflates)
{
    // The recorded sizes pass 50 MB in all while each entry is small: refused before inflating.
    std::vector<RawEntry> entries;
    // Six times 9,000,000 is 54,000,000, over the limit. Each entry really holds one byte, so
    // extracting first would give "cannot extract part0" instead.
    for (int i = 0; i < 6; ++i)
        entries.push_back ({ "part" + std::to_string (i), bytesOf ("x"), 9000000 });
    EXPECT_EQ (readFailure (makeRawZip (entries)), "larger than 50 MB uncompressed");

    // Exactly 50,000,000 recorded passes the bound and then fails on the real (short) bytes.
    entries = { { "a", bytesOf ("x"), 25000000 }, { "b", bytesOf ("x"), 25000000 } };
    // The total limit is inclusive: 25,000,000 twice is accepted, and the failure comes only when
    // "a" yields one byte.
    EXPECT_EQ (readFailure (makeRawZip (entries)), "cannot extract a");
}

TEST (PackageArchive, ABombOfZeroFilledEntriesIsRefusedFastWithFlatMemory)
{
    // 80 deflated entries of 1 MB of zeros each: about 80 KB of archive, 80 MB when inflated.
    const std::vector<unsigned char> zeros (1000000, 0);
    std::vector<ZipEntry> entries;
    // All entries point at the one zero buffer, so building the archive does not need 80 MB of
    // input.
    for (int i = 0; i < 80; ++i)
        entries.push_back ({ "z" + std::to_string (i), {}, true, &zeros });
    const auto bomb = makeZip (entries);
    ASSERT_LT (bomb.size(), 1000000u);

    // Taken after the archive is built, so the memory used to build it is already part of the
    // peak. The clock likewise starts after that work.
    const long before = maxResidentKb();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (readFailure (bomb), "larger than 50 MB uncompressed");
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT (elapsed, std::chrono::milliseconds (200));
    // The unit is kilobytes, so the limit is about 10 MB of growth.
    EXPECT_LT (maxResidentKb() - before, 10000); // far below the 50 MB that inflating would take
}

TEST (PackageArchive, PackageBoundAppliesToAnEntryMapBuiltElsewhere)
{
    zb::PackageFiles files;
    // The sum is 50,000,001, one byte over. The map has no manifest either, so the expected
    // message also shows that the size is checked before the manifest is looked up.
    files["a"] = std::vector<unsigned char> (25000000, 0);
    files["b"] = std::vector<unsigned char> (25000001, 0);
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (std::move (files)); }),
               "package: larger than 50 MB uncompressed");
}

TEST (JsonEntry, FailuresAreLocatedAtTheEntryName)
{
    Package p;
    // Two bytes are left for "{}", so "{}" plus this padding is exactly the limit of 262,144, and
    // one more space passes it. The exact-size case must get through the JSON parser and fail
    // later on a missing member.
    const std::string big (zb::kMaxJsonEntryBytes - 2, ' ');

    struct Case
    {
        const char* what;
        std::string text;
        std::string expectedPrefix;
    };
    const Case cases[] = {
        { "262,145 bytes", "{}" + big + " ", "manifest.json: larger than 256 KB" },
        { "a comment", "// hi\n{}", "manifest.json: not valid JSON: [json.exception.parse_error" },
        { "a second value", "{} {}", "manifest.json: not valid JSON: [json.exception.parse_error" },
        { "exactly 262,144 bytes is read", "{}" + big, "manifest: missing 'format'" },
        { "a number literal beyond double range", R"({"format": 1e400})", "manifest.json: not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'" },
    };
    for (const auto& c : cases)
    {
        // Each case needs a fresh map because parsePlugin consumes the one it is given.
        auto files = p.files();
        files["manifest.json"] = bytesOf (c.text);
        const auto failure = failureOf ([&]
                                        { zb::parsePlugin (std::move (files)); });
        // Only the prefix is compared, since the rest of a parse error is the JSON library's own
        // wording. The full text is printed on failure.
        EXPECT_EQ (failure.substr (0, c.expectedPrefix.size()), c.expectedPrefix) << c.what << ": " << failure;
    }
}

TEST (JsonReaders, MemberFailuresNameTheMemberOrItsParent)
{
    auto doc = Json::parse (R"({ "s": "text", "n": 5, "big": 1e301, "arr": [1] })");
    // JSON text has no literal for infinity, so it is set directly. By contrast, 1e301 parses as a
    // finite double and is refused only by the reader's own 1e300 limit.
    doc["inf"] = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::function<void()> read;
        std::string expected;
    };
    // The readers run later, inside the loop, and use the document by reference. A member of the
    // wrong type is reported at its own path, while a missing one is reported at its parent's, as
    // in "x: missing 'nope'".
    const Case cases[] = {
        { "number from a string", [&]
          { zb::readNumber (doc, "s", "x"); },
          "x.s: must be a number" },
        { "string from a number", [&]
          { zb::readString (doc, "n", "x"); },
          "x.n: must be a string" },
        { "missing member", [&]
          { zb::readString (doc, "nope", "x"); },
          "x: missing 'nope'" },
        { "member of a non-object", [&]
          { zb::requireKey (doc["n"], "k", "x.n"); },
          "x.n: missing 'k'" },
        { "above 1e300", [&]
          { zb::readNumber (doc, "big", "x"); },
          "x.big: must be finite" },
        { "an infinity", [&]
          { zb::readNumber (doc, "inf", "x"); },
          "x.inf: must be finite" },
        { "optional string of the wrong type", [&]
          { zb::readOptString (doc, "n", "x", "f"); },
          "x.n: must be a string" },
        { "scalar from an array", [&]
          { zb::readScalar (doc["arr"], "x.arr"); },
          "x.arr: must be a number, bool or string" },
        { "scalar from null", [&]
          { zb::readScalar (Json(), "x.v"); },
          "x.v: must be a number, bool or string" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf (c.read), c.expected) << c.what;

    EXPECT_EQ (zb::readOptString (doc, "absent", "x", "fallback"), "fallback");
    // A value that is not an object counts as lacking the member, so it gives the fallback too.
    EXPECT_EQ (zb::readOptString (Json (3), "absent", "x", "fallback"), "fallback");
}

TEST (ParsedPlugin, AValidPackageLoadsAndConsumesTheMap)
{
    Package p;
    auto files = p.files();
    const auto plugin = zb::parsePlugin (std::move (files));
    // The map must be empty after the call: the load takes over the entries instead of leaving
    // them with the caller.
    EXPECT_TRUE (files.empty());
    EXPECT_EQ (plugin.manifest.id, "zbp_abcdefgh");
    EXPECT_EQ (plugin.hash.size(), 71u);
    ASSERT_NE (plugin.findEntry ("dsp/graph.json"), nullptr);
    EXPECT_EQ (plugin.findEntry ("nope"), nullptr);
    ASSERT_EQ (plugin.presets.size(), 1u);
}

TEST (ParsedPlugin, TheFirstFailingStepEndsTheLoad)
{
    // Manifest, presets and graph all broken: the manifest is reported.
    Package p;
    // All three documents start broken and are repaired one at a time in load order, so each
    // message shows the next step that stops the load.
    p.manifest["format"] = "x";
    p.presets["init"]["format"] = "x";
    p.graph["format"] = "x";
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (p.files()); }),
               "manifest.format: not zb-plugin/1");

    p.manifest["format"] = "zb-plugin/1";
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (p.files()); }),
               "presets/init.json: not zb-preset/1");

    p.presets["init"]["format"] = "zb-preset/1";
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (p.files()); }),
               "graph.format: not zb-graph/1");
}
