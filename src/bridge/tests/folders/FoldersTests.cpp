/*
 * Checks where the app's folders lie, which paths count as its own files, which paths the user has
 * granted and which folders may receive dragged-out files. The tests work on the real file system,
 * with files and symbolic links made below a temporary home and scratch folders, because paths are
 * judged by where their links lead. The chosen drag-out folder, the grants and the settings are
 * shared by the whole process, so tests that depend on the drag-out folder clear the choice first.
 */
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/folders/ResolvePath.h"
#include "bridge/stores/SettingsStore.h"
#include "bridge/tests/support/TempHome.h"

#include <unistd.h>

ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using test::ScratchFolder;
    using test::TempHomeEnvironment;

    // Makes the parent folders first, since a path may name folders that don't exist yet.
    // Returning the file lets a table create it and list it in one expression.
    juce::File touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }

    // The target comes first, as in symlink itself, and need not exist: the dangling links and
    // loops below rely on that. A failed assertion leaves only this helper, so the calling test is
    // marked as failed but runs on.
    void link (const juce::File& target, const juce::File& at)
    {
        at.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }

    // An empty file means that nothing was chosen, which lets dragOutFolder go back to the
    // setting. The lock is held because the function hands out a reference to shared state.
    void forgetChosenDragOutFolder()
    {
        const juce::ScopedLock sl (pathsLock());
        sessionDragOutFolder() = {};
    }

    // Sets the variable for one scope. Null leaves it untouched, and the destructor removes it
    // rather than putting an earlier value back, so the next case starts with it unset.
    struct LocalAppData
    {
        explicit LocalAppData (const char* value)
        {
            if (value != nullptr)
                ::setenv ("LOCALAPPDATA", value, 1);
        }
        ~LocalAppData() { ::unsetenv ("LOCALAPPDATA"); }
    };
} // namespace

TEST (AppFolders, LiveBelowTheConfigAndDataFoldersOfTheHome)
{
    const auto home = TempHomeEnvironment::home();
    EXPECT_EQ (appFolder(), home.getChildFile (".config/Zembroline"));
    EXPECT_TRUE (appFolder().isDirectory());
    EXPECT_EQ (logsFolder(), appFolder().getChildFile ("logs"));
    EXPECT_TRUE (logsFolder().isDirectory());
    EXPECT_EQ (sessionsRoot(), appFolder().getChildFile ("sessions"));
    EXPECT_EQ (cacheFolder(), home.getChildFile ("data/Zembroline/Cache"));
    EXPECT_EQ (webViewDataFolder(), home.getChildFile ("data/Zembroline/WebView2"));
    EXPECT_TRUE (cacheFolder().isDirectory());
}

TEST (AppFolders, LocalAppDataWinsOnlyWhenSetAndNotEmpty)
{
    const auto home = TempHomeEnvironment::home();
    // Kept as a named string because the table holds a pointer into it for the whole loop.
    const auto local = home.getChildFile ("local").getFullPathName().toStdString();
    struct Case
    {
        const char* value;
        juce::File expectedCache;
    };
    const Case cases[] = {
        { nullptr, home.getChildFile ("data/Zembroline/Cache") },
        { "", home.getChildFile ("data/Zembroline/Cache") },
        { local.c_str(), home.getChildFile ("local/Zembroline/Cache") },
    };
    for (const auto& c : cases)
    {
        const juce::String value (c.value == nullptr ? "<unset>" : c.value);
        const LocalAppData env (c.value);
        EXPECT_EQ (cacheFolder(), c.expectedCache) << value;
        EXPECT_EQ (webViewDataFolder(), c.expectedCache.getSiblingFile ("WebView2")) << value;
    }
}

TEST (SessionFolder, IsAlwaysADirectChildOfTheSessionsRoot)
{
    const auto root = sessionsRoot();
    struct Case
    {
        const char* id;
        const char* folder;
    };
    // Slashes and colons are dropped, so a/b:c becomes abc, and an id with nothing left becomes
    // unsaved. The names . and .. would mean the root itself or its parent, so their dots turn
    // into dashes. In ../../escape only the slashes go, and ....escape is an ordinary folder name.
    const Case cases[] = {
        { "", "unsaved" },
        { "abc-123", "abc-123" },
        { "a/b:c", "abc" },
        { "..", "--" },
        { ".", "-" },
        { "///", "unsaved" },
        { "../../escape", "....escape" },
    };
    for (const auto& c : cases)
    {
        const auto folder = sessionFolder (c.id);
        EXPECT_EQ (folder, root.getChildFile (c.folder)) << c.id;
        EXPECT_EQ (folder.getParentDirectory(), root) << c.id;
        EXPECT_TRUE (folder.isDirectory()) << c.id;
    }
}

TEST (ManagedPaths, OnlyFilesStrictlyInsideOurFoldersAreManaged)
{
    // A folder chosen by an earlier test would otherwise take the place of the default one in the
    // table.
    forgetChosenDragOutFolder();
    const ScratchFolder elsewhere;
    struct Case
    {
        juce::File file;
        bool managed;
    };
    // The managed roots themselves don't count, but a session's folder does, as it lies inside the
    // sessions root. The app folder isn't such a root, so settings-copy.json directly below it is
    // not managed. A file need not exist: not-yet.wav is judged by its place alone.
    const Case cases[] = {
        { touch (cacheFolder().getChildFile ("a.wav")), true },
        { touch (cacheFolder().getChildFile ("previews/p.mp3")), true },
        { touch (sessionFolder ("s1").getChildFile ("captures/take.wav")), true },
        { touch (dragOutFolder().getChildFile ("Session/loop.wav")), true },
        { sessionFolder ("s1"), true },
        { cacheFolder(), false },
        { sessionsRoot(), false },
        { dragOutFolder(), false },
        { touch (elsewhere.folder.getChildFile ("mine.wav")), false },
        { touch (appFolder().getChildFile ("settings-copy.json")), false },
        { cacheFolder().getChildFile ("not-yet.wav"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isManagedPath (c.file), c.managed) << c.file.getFullPathName();
}

TEST (ManagedPaths, LinksAreJudgedByWhereTheyLead)
{
    forgetChosenDragOutFolder();
    const ScratchFolder elsewhere;
    const auto outside = touch (elsewhere.folder.getChildFile ("private/secret.txt"));
    const auto take = touch (sessionFolder ("s2").getChildFile ("captures/take.wav"));

    // This link lies outside and leads in, so it counts as managed. The three after it lie inside
    // and lead out, so they don't, even where the target is missing.
    link (take, elsewhere.folder.getChildFile ("to-take.wav"));
    link (outside, dragOutFolder().getChildFile ("to-secret.txt"));
    link (outside.getParentDirectory(), cacheFolder().getChildFile ("to-private"));
    link (elsewhere.folder.getChildFile ("missing.txt"), cacheFolder().getChildFile ("dangling.txt"));

    // Chains of dangling links: the last link of each chain points at a file that isn't there.
    // The longest chain that is followed to its end is 8 links; the 9th link outlasts the budget,
    // and its own location, inside the cache, must not stand in for where it leads.
    auto chain = [] (const juce::String& name, int links, const juce::File& end)
    {
        // Builds the chain from its end backwards. With 8 links, in8 points at new.wav, in7 at in8
        // and so on, and in1, made last, is returned, so following it passes through all eight.
        auto next = end;
        for (int i = links; i >= 1; --i)
        {
            const auto at = cacheFolder().getChildFile (name + juce::String (i));
            link (next, at);
            next = at;
        }
        return next;
    };
    const auto eightInside = chain ("in", 8, cacheFolder().getChildFile ("new.wav"));
    const auto nineInside = chain ("long", 9, cacheFolder().getChildFile ("new.wav"));
    const auto nineOutside = chain ("out", 9, elsewhere.folder.getChildFile ("escaped.txt"));

    struct Case
    {
        juce::File file;
        bool managed;
    };
    // A linked folder takes along everything below it, including new.txt, which doesn't exist. The
    // nine-link chain is refused even though its end lies in the cache, because that end is never
    // reached, and a path that continues below such a chain is refused as well.
    const Case cases[] = {
        { elsewhere.folder.getChildFile ("to-take.wav"), true },
        { dragOutFolder().getChildFile ("to-secret.txt"), false },
        { cacheFolder().getChildFile ("to-private/secret.txt"), false },
        { cacheFolder().getChildFile ("to-private/new.txt"), false },
        { cacheFolder().getChildFile ("dangling.txt"), false },
        { eightInside, true },
        { nineInside, false },
        { nineOutside, false },
        { nineOutside.getChildFile ("below.txt"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isManagedPath (c.file), c.managed) << c.file.getFullPathName();
}

TEST (ResolvePath, StopsOnLoopsAndKeepsMissingTails)
{
    const ScratchFolder scratch;
    const auto a = scratch.folder.getChildFile ("a");
    const auto b = scratch.folder.getChildFile ("b");
    // Each link names the other as its target, so following either one never arrives at a file.
    link (b, a);
    link (a, b);
    // A loop ends without hanging, and leads nowhere: not even below the folder it sits in.
    EXPECT_EQ (resolvePath (a), juce::File());
    EXPECT_EQ (resolvePath (a.getChildFile ("below.wav")), juce::File());

    // Nothing below the scratch folder exists here, and the missing parts are kept as they were
    // written.
    EXPECT_EQ (resolvePath (scratch.folder.getChildFile ("x/y/z.wav")), scratch.folder.getChildFile ("x/y/z.wav"));
    // The link is made before its target. By the time it is resolved, real is a folder, and the
    // missing new.wav is added to the place the link leads to.
    link (scratch.folder.getChildFile ("real"), scratch.folder.getChildFile ("alias"));
    scratch.folder.getChildFile ("real").createDirectory();
    EXPECT_EQ (resolvePath (scratch.folder.getChildFile ("alias/new.wav")), scratch.folder.getChildFile ("real/new.wav"));
}

TEST (GrantedPaths, MatchTheExactTextOrTheResolvedPath)
{
    const ScratchFolder scratch;
    const auto picked = touch (scratch.folder.getChildFile ("Picked.wav"));
    const auto alias = scratch.folder.getChildFile ("alias.wav");
    // The alias is never granted itself. It passes later only because it resolves to the granted
    // file.
    link (picked, alias);

    EXPECT_FALSE (isGrantedPath (picked));
    grantPath (picked.getFullPathName());
    // The second grant of the same path must not add a second entry, which the count at the end
    // checks.
    grantPath (picked.getFullPathName());

    EXPECT_TRUE (isGrantedPath (picked));
    EXPECT_TRUE (isGrantedPath (alias));
    // This name differs from the granted one only in its first letter's case, and that is enough
    // to refuse it.
    EXPECT_FALSE (isGrantedPath (scratch.folder.getChildFile ("picked.wav")));

    // The list is shared, so it is read under the lock. It may also hold grants from elsewhere in
    // the process, so only entries equal to this path are counted.
    const juce::ScopedLock sl (pathsLock());
    int count = 0;
    for (const auto& p : grantedPaths())
        count += p == picked.getFullPathName() ? 1 : 0;
    EXPECT_EQ (count, 1);
}

TEST (DragOutFolder, UnsuitableFoldersAreRefused)
{
    const auto home = TempHomeEnvironment::home();
    const ScratchFolder scratch;
    link (home, scratch.folder.getChildFile ("home-alias"));
    link (scratch.folder.getChildFile ("loop-b"), scratch.folder.getChildFile ("loop-a"));
    link (scratch.folder.getChildFile ("loop-a"), scratch.folder.getChildFile ("loop-b"));
    struct Case
    {
        juce::File folder;
        bool suitable;
    };
    // The file system root, the home and folders that contain the app's own, such as .config, are
    // refused, and so are the cache and the logs with what lies below them. The app folder is
    // refused itself, yet exports inside it is accepted. Links are followed first: home-alias
    // counts as the home, and a loop leads nowhere, so it is refused too.
    const Case cases[] = {
        { juce::File ("/"), false },
        { scratch.folder.getChildFile ("loop-a"), false },
        { scratch.folder.getChildFile ("loop-a/inside"), false },
        { home, false },
        { scratch.folder.getChildFile ("home-alias"), false },
        { home.getChildFile (".config"), false },
        { appFolder(), false },
        { cacheFolder(), false },
        { cacheFolder().getParentDirectory(), false },
        { cacheFolder().getChildFile ("mine"), false },
        { cacheFolder().getChildFile ("downloads"), false },
        { logsFolder(), false },
        { logsFolder().getChildFile ("mine"), false },
        { appFolder().getChildFile ("exports"), true },
        { home.getChildFile ("Music/Drag"), true },
        { scratch.folder, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSuitableDragOutFolder (c.folder), c.suitable) << c.folder.getFullPathName();
}

TEST (DragOutFolder, TheSettingIsUsedOnlyWhenAbsoluteAndSuitable)
{
    // A folder chosen in this process outranks the setting, so a leftover choice would be returned
    // in place of the cases' settings.
    forgetChosenDragOutFolder();
    const auto home = TempHomeEnvironment::home();
    const auto defaultFolder = home.getChildFile ("Music/Zembroline");
    struct Case
    {
        juce::String setting;
        juce::File expected;
    };
    // An unsuitable setting isn't reported as an error: the default below Music is used instead.
    // Relative is refused because it has no fixed place on the disk.
    const Case cases[] = {
        { "", defaultFolder },
        { "/", defaultFolder },
        { home.getFullPathName(), defaultFolder },
        { home.getChildFile (".config").getFullPathName(), defaultFolder },
        { appFolder().getFullPathName(), defaultFolder },
        { cacheFolder().getFullPathName(), defaultFolder },
        { cacheFolder().getChildFile ("inside").getFullPathName(), defaultFolder },
        { logsFolder().getFullPathName(), defaultFolder },
        { "Relative", defaultFolder },
        { appFolder().getChildFile ("exports").getFullPathName(), appFolder().getChildFile ("exports") },
        { home.getChildFile ("Drops").getFullPathName(), home.getChildFile ("Drops") },
    };
    for (const auto& c : cases)
    {
        SettingsStore::instance().set ("dragOutFolder", c.setting);
        EXPECT_EQ (dragOutFolder(), c.expected) << c.setting;
        // The folder has to be on disk once dragOutFolder has returned it. Nothing in this test
        // creates Drops or exports itself.
        EXPECT_TRUE (c.expected.isDirectory()) << c.setting;
    }
    // The store outlives this test, so the last case's folder must not stay behind as the setting.
    SettingsStore::instance().set ("dragOutFolder", "");
}

TEST (DragOutFolder, AFolderChosenInThisProcessWinsOverTheSetting)
{
    forgetChosenDragOutFolder();
    const auto home = TempHomeEnvironment::home();
    const auto chosen = home.getChildFile ("Chosen");
    chosen.createDirectory();

    setDragOutFolder (chosen.getFullPathName());
    EXPECT_EQ (SettingsStore::instance().getString ("dragOutFolder", {}), chosen.getFullPathName());
    // Reads the file from disk, not through the store, to show that the choice has already been
    // written when setDragOutFolder returns.
    EXPECT_EQ (readJsonFile (appFolder().getChildFile ("settings.json")).getProperty ("dragOutFolder", {}).toString(), chosen.getFullPathName());

    // Only the setting moves to Other, which would be suitable by itself, so the choice held in
    // memory is what keeps the answer at Chosen.
    SettingsStore::instance().set ("dragOutFolder", home.getChildFile ("Other").getFullPathName());
    EXPECT_EQ (dragOutFolder(), chosen);
    forgetChosenDragOutFolder();
    SettingsStore::instance().set ("dragOutFolder", "");
}
} // namespace zb
