/*
 * Checks the package hash from four sides: fixed digests, a second computation in Python, zip
 * archives that differ in order and compression, and edits that must change the result. The entry
 * map built by sample feeds the last three. The Python side reads the entries from a temporary
 * directory and hands back one printed line, so the test needs python3 on the path. If the script
 * cannot run, the text differs and the comparison fails.
 */
#include "Fixtures.h"

#include "package/PackageHash.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
// The package hash computed independently, by Python's hashlib from the entries on disk.
std::string pythonPackageHash (const zb::PackageFiles& files)
{
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
    char dirTemplate[] = "/tmp/zbhashXXXXXX";
    const std::string dir = mkdtemp (dirTemplate);
    std::ofstream list (dir + "/list");
    int n = 0;
    for (const auto& [name, bytes] : files)
    {
        // Contents go into files named by number, because "a" and "a/b" could not exist side by
        // side as a file and a directory.
        const auto path = dir + "/" + std::to_string (n++);
        std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
        list << name << "\n"
             << path << "\n";
    }
    // Closing flushes the list to disk before Python opens it; a buffered tail would go missing
    // from the hash.
    list.close();

    // The hashed text is one line per entry, sorted by name bytes: name, tab, hex digest of the
    // contents, newline. The [:-1] drops the empty piece that split leaves after the last newline.
    const std::string script =
        "import hashlib,sys\n"
        "lines=open(sys.argv[1],'rb').read().split(b'\\n')[:-1]\n"
        "pairs=[(lines[i],lines[i+1]) for i in range(0,len(lines),2)]\n"
        "text=b''\n"
        "for name,path in sorted(pairs):\n"
        "    if name in (b'signature.json',b'license.json'): continue\n"
        "    text+=name+b'\\t'+hashlib.sha256(open(path,'rb').read()).hexdigest().encode()+b'\\n'\n"
        "print('sha256:'+hashlib.sha256(text).hexdigest())\n";
    std::ofstream (dir + "/hash.py") << script;

    const auto command = "python3 " + dir + "/hash.py " + dir + "/list";
    std::string out;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[128];
        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            out += buffer;
        pclose (pipe);
    }
    std::system (("rm -rf " + dir).c_str());
    while (! out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The names probe the rules: "B.json" sorts before "a" by byte value, and "ui/signature.json" and
// "License.json" resemble the skipped names but still count.
zb::PackageFiles sample()
{
    Package p;
    auto files = p.files();
    files["B.json"] = bytesOf ("upper");
    files["a"] = bytesOf ("x");
    files["a/b"] = bytesOf ("y");
    files["samples/kick.wav"] = std::vector<unsigned char> (3000, 7);
    files["ui/signature.json"] = bytesOf ("kept");
    files["License.json"] = bytesOf ("kept too");
    files["empty"] = {};
    return files;
}
} // namespace

TEST (PackageHash, MatchesTheWorkedExamples)
{
    EXPECT_EQ (zb::sha256Hex ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (zb::packageHash ({ { "a", bytesOf ("abc") } }), "sha256:a36e4d19f7d343b09c354d2217e92cc2e913d7ff39297c9e81c3f858708563a3");

    // The digest of zero bytes: no entries, or just the two skipped ones, leave no lines to hash.
    const std::string emptyText = "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ (zb::packageHash ({}), emptyText);
    EXPECT_EQ (zb::packageHash ({ { "signature.json", bytesOf ("s") }, { "license.json", bytesOf ("l") } }), emptyText);
}

TEST (PackageHash, AgreesWithAnIndependentComputation)
{
    const auto files = sample();
    EXPECT_EQ (zb::packageHash (files), pythonPackageHash (files));
}

TEST (PackageHash, IgnoresArchiveOrderCompressionAndSkippedEntries)
{
    const auto files = sample();
    std::vector<ZipEntry> forward, backward;
    bool deflate = false;
    for (const auto& [name, bytes] : files)
    {
        forward.push_back ({ name, bytes, deflate });
        // Inserting at the front reverses the order, and the flipped flag gives each entry the
        // opposite compression.
        backward.insert (backward.begin(), { name, bytes, ! deflate });
        deflate = ! deflate;
    }
    backward.push_back ({ "signature.json", bytesOf ("{\"sig\": 1}"), true });
    backward.push_back ({ "license.json", bytesOf ("{}"), false });

    const auto a = makeZip (forward);
    const auto b = makeZip (backward);
    // Equal archives would make the hash comparison below prove nothing.
    ASSERT_NE (a, b);
    const auto hashA = zb::packageHash (zb::readPackage (a.data(), a.size()));
    EXPECT_EQ (hashA, zb::packageHash (zb::readPackage (b.data(), b.size())));
    EXPECT_EQ (hashA, zb::packageHash (files));
}

TEST (PackageHash, ChangesWithAnyOtherEntry)
{
    const auto base = zb::packageHash (sample());
    // The last edit moves the same bytes from "a" to "c", which shows that names count as well as
    // contents.
    const std::function<void (zb::PackageFiles&)> edits[] = {
        [] (zb::PackageFiles& f)
        { f["unread.bin"] = bytesOf ("1"); },
        [] (zb::PackageFiles& f)
        { f.erase ("empty"); },
        [] (zb::PackageFiles& f)
        { f["samples/kick.wav"][1500] = 8; },
        [] (zb::PackageFiles& f)
        { f["ui/signature.json"] = bytesOf ("changed"); },
        [] (zb::PackageFiles& f)
        { f["License.json"] = bytesOf ("changed"); },
        [] (zb::PackageFiles& f)
        { f["c"] = f["a"]; f.erase ("a"); },
    };
    for (const auto& edit : edits)
    {
        auto files = sample();
        edit (files);
        EXPECT_NE (zb::packageHash (files), base);
    }
}
