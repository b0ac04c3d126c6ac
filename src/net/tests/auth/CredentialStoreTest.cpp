/*
 * Checks the behaviour that the credential stores share: one entry, replaced by a later write and
 * reported as none once it is removed or empty. The parameterised tests run against the in-memory
 * store and the real Secret Service; the others look at the Secret Service from outside, through
 * secret-tool, the keyring files and a changed environment. The keyring entry outlives a test, so
 * tests remove what they wrote, and they skip where the service is needed but can't be reached.
 */
#include "AuthTestSupport.h"

#include <net/auth/CredentialStore.h>

using namespace zb;
using Status = net::StoredToken::Status;

namespace
{
struct StoreKind
{
    const char* name;
    // Called from SetUp, not at registration, so the keyring is touched only when a test that uses
    // it runs.
    std::function<std::shared_ptr<net::CredentialStore>()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo (const StoreKind& kind, std::ostream* os)
{
    *os << kind.name;
}

class EveryStore : public ::testing::TestWithParam<StoreKind>
{
protected:
    void SetUp() override
    {
        store = GetParam().make();

        if (store == nullptr)
            GTEST_SKIP() << "no Secret Service here";

        // An entry left behind by an earlier run would break the tests, which expect to start
        // empty.
        store->clear();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skip in SetUp too, and then there is no store to
        // clear.
        if (store != nullptr)
            store->clear();
    }

    std::shared_ptr<net::CredentialStore> store;
};

TEST_P (EveryStore, keepsOneEntryThatALaterWriteReplacesAndClearRemoves)
{
    EXPECT_EQ (store->load().status, Status::none);

    ASSERT_TRUE (store->store ("rt-first"));
    auto first = store->load();
    EXPECT_EQ (first.status, Status::found);
    EXPECT_TRUE (first.token == "rt-first");

    // The bytes c3 a9 are one character in UTF-8, so this also checks that the encoding survives
    // the round trip.
    ASSERT_TRUE (store->store (juce::String::fromUTF8 ("rt-zweit\xc3\xa9")));
    EXPECT_TRUE (store->load().token == juce::String::fromUTF8 ("rt-zweit\xc3\xa9"));

    EXPECT_TRUE (store->clear());
    EXPECT_EQ (store->load().status, Status::none);
    EXPECT_TRUE (store->clear()) << "deleting a missing entry is no error";
}

TEST_P (EveryStore, anEntryOfZeroBytesCountsAsNone)
{
    store->store ("");
    auto read = store->load();
    EXPECT_EQ (read.status, Status::none);
    EXPECT_TRUE (read.token.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Stores,
                          EveryStore,
                          ::testing::Values (StoreKind { "memory", []
                                                         { return std::make_shared<net::MemoryCredentialStore>(); } },
                                             StoreKind { "secretService", []
                                                         { return zb::test::secretStoreOrSkip(); } }),
                          [] (const auto& info)
                          { return std::string (info.param.name); });

// Reads until the tool closes its output, then waits up to 10 s for its exit. A tool that can't
// start yields a text that equals no token, so the caller's comparison fails.
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;

    if (! tool.start (args, juce::ChildProcess::wantStdOut))
        return "(could not start)";

    auto out = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (10000);
    return out;
}

TEST (SecretServiceStore, writesTheEntryThatEveryOtherProcessFindsByTargetAndUser)
{
    auto store = zb::test::secretStoreOrSkip();

    if (store == nullptr)
        GTEST_SKIP();

    ASSERT_TRUE (store->store ("rt-shared-entry"));
    const auto seen = runTool ({ "secret-tool", "lookup", "target", "Zembroline Plugin", "user", "refresh_token" });
    EXPECT_TRUE (seen == "rt-shared-entry") << "another process must read the same entry";

    runTool ({ "secret-tool", "clear", "target", "Zembroline Plugin", "user", "refresh_token" });
    EXPECT_EQ (store->load().status, Status::none) << "and its deletion by another process is seen";
}

TEST (SecretServiceStore, neverLeavesTheTokenInTheClearInTheKeyringFiles)
{
    auto store = zb::test::secretStoreOrSkip();
    const auto home = net::getEnv ("ZB_KEYRING_HOME");

    if (store == nullptr || home.isEmpty())
        GTEST_SKIP() << "needs scripts/with-keyring";

    const juce::String token = "rt-must-not-be-on-disk-5c1e";
    ASSERT_TRUE (store->store (token));

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (home), true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        EXPECT_FALSE (bytes.toString().contains (token)) << entry.getFile().getFileName();
    }

    store->clear();
}

TEST (SecretServiceStore, isNotReachableWithoutASessionBusAndStartsNoBusOfItsOwn)
{
    const auto address = net::getEnv ("DBUS_SESSION_BUS_ADDRESS");
    const auto runtime = net::getEnv ("XDG_RUNTIME_DIR");
    unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    // Without an address a D-Bus client can still find a bus socket in this directory, so it must
    // point nowhere as well.
    setenv ("XDG_RUNTIME_DIR", "/nonexistent-zb-runtime", 1);

    EXPECT_FALSE (net::SecretServiceStore::isReachable());

    if (address.isNotEmpty())
        setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);

    // The environment belongs to the whole process, so later tests need the old values back.
    if (runtime.isNotEmpty())
        setenv ("XDG_RUNTIME_DIR", runtime.toRawUTF8(), 1);
    else
        unsetenv ("XDG_RUNTIME_DIR");
}

} // namespace
