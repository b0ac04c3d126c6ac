/*
 * Tests how the plugin library finds packages on disk: comparing versions, listing one entry per
 * id, and looking up a package for a request. Packages are built in memory from a sample synth,
 * written to a temporary library folder under chosen file names, and then scanned. File names and
 * manifests often disagree on purpose, which shows when a lookup goes by the name and when it must
 * read the manifest. The flag passed to the scan chooses between instruments and the rest.
 */
#include "slot/library/PluginLibrary.h"

#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::TempFolders;
using slottest::zipOf;

// Everything apart from these four manifest fields comes from the sample synth. The kind is not
// checked here, so a test can pass a spelling that the library does not accept as an instrument.
rt::Package package (const std::string& id, const std::string& name, const std::string& version, const std::string& kind)
{
    auto p = rt::synth();
    p.manifest["id"] = id;
    p.manifest["name"] = name;
    p.manifest["version"] = version;
    p.manifest["kind"] = kind;
    return p;
}

// A package whose manifest the listing can read but that fails everywhere else: a huge second
// entry. The listing never inflates it.
juce::MemoryBlock withLargeSecondEntry (const rt::Package& p)
{
    auto files = p.files();
    // Twenty million zero bytes compress to very little, so the file on disk stays small while
    // unpacking it would be costly.
    files["samples/big.raw"] = std::vector<unsigned char> (20000000, 0);
    return zipOf (files);
}

TEST (PluginLibrary, versionsCompareByTheirNumbers)
{
    EXPECT_EQ (zbhost::parseVersion ("1.10.0"), (std::vector<int> { 1, 10, 0 }));
    EXPECT_EQ (zbhost::parseVersion (""), std::vector<int>());
    // An empty part counts as 0, and so does a part without leading digits; text after the digits
    // is dropped, so "1-beta" is 1.
    EXPECT_EQ (zbhost::parseVersion ("1..2"), (std::vector<int> { 1, 0, 2 }));
    EXPECT_EQ (zbhost::parseVersion ("2.1-beta"), (std::vector<int> { 2, 1 }));
    EXPECT_EQ (zbhost::parseVersion ("x.3"), (std::vector<int> { 0, 3 }));
    // Compared number by number, 10 is above 9. A plain text comparison would put 1.9.3 first.
    EXPECT_GT (zbhost::parseVersion ("1.10.0"), zbhost::parseVersion ("1.9.3"));
}

TEST (PluginLibrary, listsTheHighestVersionOfEachIdInNaturalNameOrder)
{
    TempFolders folders;
    // The first two files share an id, and 1.10 must beat 1.2. The next two pit an empty version
    // against 0.1: no numbers at all ranks below any number, so 0.1 wins.
    folders.addPackage ("a.zb", zipOf (package ("zbp_padpadpad", "Pad 10", "1.2", "instrument")));
    folders.addPackage ("b.zb", zipOf (package ("zbp_padpadpad", "Pad 10", "1.10", "instrument")));
    folders.addPackage ("c.zb", zipOf (package ("zbp_pad9pad9p", "pad 9", "", "instrument")));
    folders.addPackage ("d.zb", zipOf (package ("zbp_pad9pad9p", "pad 9", "0.1", "instrument")));
    folders.addPackage ("e.zb", zipOf (package ("zbp_bassbass1", "Bass", "1.0.0", "instrument")));
    // The capital letter matters: only the exact word "instrument" counts as one, so this package
    // appears in the effects list checked at the end.
    folders.addPackage ("f.zb", zipOf (package ("zbp_capitali1", "Capital", "1.0.0", "Instrument")));
    // A file that is no zip, and a proper package with the wrong extension, are both skipped
    // without spoiling the rest of the list.
    folders.addPackage ("g.zb", juce::MemoryBlock ("not a zip at all", 16));
    folders.addPackage ("sub.txt", zipOf (package ("zbp_wrongext1", "Wrong", "1.0.0", "instrument")));

    const auto list = zbhost::scanLibrary (true);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Bass");
    // Natural order reads the digits as a number and ignores case, so "pad 9" comes before "Pad
    // 10"; by characters, 1 would sort before 9.
    EXPECT_EQ (list[1].name, "pad 9");
    EXPECT_EQ (list[1].version, "0.1");
    EXPECT_EQ (list[2].name, "Pad 10");
    EXPECT_EQ (list[2].version, "1.10");
    EXPECT_EQ (list[2].file.getFileName(), "b.zb");

    const auto effects = zbhost::scanLibrary (false);
    ASSERT_EQ (effects.size(), 1u);
    EXPECT_EQ (effects[0].id, "zbp_capitali1");
}

TEST (PluginLibrary, readsOnlyTheManifestOfEachPackage)
{
    TempFolders folders;
    folders.addPackage ("big.zb", withLargeSecondEntry (package ("zbp_bigbigbig", "Big", "1.0.0", "instrument")));

    // A manifest that claims more than a manifest may hold is never inflated.
    auto files = package ("zbp_hugemanif", "Huge", "1.0.0", "instrument").files();
    auto& manifest = files["manifest.json"];
    // The spaces go in before the last byte, where JSON allows them, so the manifest is still
    // valid and can be rejected only for its size.
    manifest.insert (manifest.end() - 1, 300000, ' ');
    folders.addPackage ("huge.zb", zipOf (files));

    const auto list = zbhost::scanLibrary (true);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].id, "zbp_bigbigbig");
}

TEST (PluginLibrary, findsTheRequestedPackage)
{
    TempFolders folders;
    folders.addPackage ("zbp_xxxxxxxx-1.0.zb", zipOf (package ("zbp_xxxxxxxx", "X", "1.0", "instrument")));
    folders.addPackage ("zbp_yyyyyyyy-2.0.zb", zipOf (package ("zbp_yyyyyyyy", "Y", "2.0", "effect")));

    struct Case
    {
        bool instrument;
        const char* id;
        const char* version;
        const char* expected;
    };
    // A file named after the id and version is tried first. Failing that, a package with the same
    // id and the requested kind will do, which is why the third case finds nothing: that id exists
    // only as an instrument.
    const Case cases[] = {
        { true, "zbp_xxxxxxxx", "1.0", "zbp_xxxxxxxx-1.0.zb" },
        { true, "zbp_xxxxxxxx", "2.0", "zbp_xxxxxxxx-1.0.zb" }, // any version of the kind
        { false, "zbp_xxxxxxxx", "2.0", "" },
        { true, "zbp_yyyyyyyy", "2.0", "zbp_yyyyyyyy-2.0.zb" }, // the file name wins whatever its kind
        { true, "zbp_zzzzzzzz", "1.0", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zbhost::findLibraryPackage (c.instrument, c.id, c.version).getFileName(), juce::String (c.expected)) << c.id << " " << c.version;
}

TEST (PluginLibrary, findsAnExactVersionUnderTheSyncsFileName)
{
    TempFolders folders;
    // The file name says 2.1 while the manifest says 2.1.0 and neither name contains the id, so
    // the version can be matched only by reading the manifests.
    folders.addPackage ("neon-keys-lite-2.1.zb", zipOf (package ("zbp_neonkeys1", "Neon Keys (Lite)", "2.1.0", "instrument")));
    folders.addPackage ("neon-keys-lite-2.0.zb", zipOf (package ("zbp_neonkeys1", "Neon Keys (Lite)", "2.0.0", "instrument")));

    EXPECT_EQ (zbhost::findPackageVersion ("zbp_neonkeys1", "2.0.0").getFileName(), "neon-keys-lite-2.0.zb");
    // Unlike the lookup by kind, this one does not settle for another version.
    EXPECT_EQ (zbhost::findPackageVersion ("zbp_neonkeys1", "2.2.0"), juce::File());

    // Two files now hold version 2.1.0, and the one named after the id and version is preferred.
    const auto named = folders.addPackage ("zbp_neonkeys1-2.1.0.zb", zipOf (package ("zbp_neonkeys1", "Neon Keys (Lite)", "2.1.0", "instrument")));
    EXPECT_EQ (zbhost::findPackageVersion ("zbp_neonkeys1", "2.1.0"), named);
}

TEST (PluginLibrary, aMissingFolderListsNothing)
{
    // No package is added, so the scan and the lookup both have to cope without a library folder.
    TempFolders folders;
    EXPECT_TRUE (zbhost::scanLibrary (true).empty());
    EXPECT_EQ (zbhost::findLibraryPackage (true, "zbp_xxxxxxxx", "1.0"), juce::File());
}

} // namespace
