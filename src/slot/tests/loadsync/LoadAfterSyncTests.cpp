// A load request for a package this computer lacks, answered after the process-wide sync
// fetched it. Its own executable: it configures the process-wide sign-in.

#include "slot/tests/support/LibraryFixtures.h"
#include "slot/tests/support/SlotFixtures.h"

#include "bridge/tests/support/MessagePump.h"
#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/SlotBus/SlotList.h"

// The sign-in, the sync and the beacon deliver their results through the message loop, which the
// waits in this test pump by hand.
ZB_TEST_MESSAGE_THREAD;

namespace
{
TEST (LoadAfterSync, aPackageMissingHereIsSyncedThenLoaded)
{
    auto& standin = zb::test::Standin::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.startError();
    standin.reset();
    standin.trustCa();
    // The process-wide sign-in keeps its token in memory here, never in a shared keyring.
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("ZEMBROLINE_API_BASE", standin.url ("").toRawUTF8(), 1);
    ::setenv ("ZEMBROLINE_LOGTO_ISSUER", standin.url ("/oidc").toRawUTF8(), 1);
    ::setenv ("ZEMBROLINE_LOGTO_CLIENT_ID", "zbtestclient", 1);
    slottest::TempFolders folders;
    // The token has to be stored before the manager is retained, since nobody signs in by hand
    // here and the wait below ends only once the state is signedIn.
    ASSERT_TRUE (zb::net::storeRefreshToken (standin.control ("auth/issue")["refreshToken"].toString()));
    auto& auth = zb::net::AuthManager::instance();
    auth.retain();
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return auth.getState() == zb::net::AuthState::signedIn; }));

    const auto package = slottest::zipOf (rt::synth());
    // The item's hash is also the key under which the zip is served, so the listing leads the sync
    // to the download. The id and version in the metadata are the ones requested further down.
    slottest::setLibrary (slottest::object (
        { { "items", slottest::array ({ slottest::object ({ { "id", "item-1" }, { "createdAt", "2026-01-01" }, { "mimeType", "application/zip" }, { "blobHash", "sha256:s1" }, { "tags", slottest::array ({ "zb_plugin" }) }, { "metadataJson", slottest::object ({ { "zb_plugin", slottest::object ({ { "plugin_id", "zbp_synth0001" }, { "version", "2.0.0" }, { "name", "Synth" } }) } }) } }) }) },
          { "blobs", slottest::object ({ { "sha256:s1", juce::Base64::toBase64 (package.getData(), package.getSize()) } }) } }));

    {
        // The shell lives in its own scope so that it is destroyed before the remaining messages
        // are pumped and the sign-in is released.
        slottest::SlotShell shell (true);
        auto* beacon = shell.host.beacon();
        ASSERT_NE (beacon, nullptr);
        ASSERT_NE (zb::slots::requestLoad (beacon->getId(), zb::slots::makeObject ({ { "pluginId", "zbp_synth0001" }, { "version", "2.0.0" }, { "name", "Synth" } })), "");
        // Takes the request at once instead of waiting for the beacon's own timer.
        beacon->poll();
        const auto result = [&]
        { return zb::slots::readJsonFile (zb::slots::recordFile (beacon->getId()))["result"].toString(); };
        // "loading" is only an interim answer and an empty result means none was written yet, so
        // the wait goes on until some other text appears.
        ASSERT_TRUE (zb::test::pumpUntil ([&]
                                          { return result() != "loading" && result().isNotEmpty(); },
                                          20000));
        EXPECT_EQ (result(), "ok");
        EXPECT_EQ (shell.host.pluginInfo().id, "zbp_synth0001");
        // The sync names the file after the plugin's name and version, not its id: "Synth" 2.0.0
        // becomes synth-2.0.0.zb.
        EXPECT_TRUE (folders.plugins().getChildFile ("synth-2.0.0.zb").existsAsFile());
    }
    zb::test::pumpPending();
    auth.release();
}

} // namespace
