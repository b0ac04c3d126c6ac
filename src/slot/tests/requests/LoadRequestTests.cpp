/*
 * Tests how a slot answers a request to load a plugin. The request is written to disk for the
 * slot's beacon, a poll makes the slot act on it, and the outcome is read from the slot's record
 * file. The answer is "ok" or a sentence meant for the user, and the wording shows which check
 * stopped the load. The same record also publishes the loaded plugin and the track's name and
 * colour.
 */
#include "slot/tests/support/SlotFixtures.h"

#include "bridge/tests/support/MessagePump.h"
#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/SlotBus/SlotList.h"

#include <gtest/gtest.h>

ZB_TEST_MESSAGE_THREAD;

namespace
{
using slottest::SlotShell;
using slottest::TempFolders;
using slottest::zipOf;

struct LoadRequests : ::testing::Test
{
    TempFolders folders;

    /** Writes a request for the slot as the main product does and lets the beacon take it. */
    juce::var ask (SlotShell& shell, const juce::var& plugin)
    {
        auto* beacon = shell.host.beacon();
        EXPECT_NE (beacon, nullptr);
        // The request is addressed by the beacon's id, so two shells in one test do not take each
        // other's requests. An empty return value means that none was written.
        const auto req = zb::slots::requestLoad (beacon->getId(), plugin);
        EXPECT_TRUE (req.isNotEmpty());
        beacon->poll();
        return zb::slots::readJsonFile (zb::slots::recordFile (beacon->getId()));
    }

    static juce::var plugin (const char* id, const char* version, const char* name = "")
    {
        return zb::slots::makeObject ({ { "pluginId", id }, { "version", version }, { "name", name } });
    }
};

TEST_F (LoadRequests, aPackageInTheLibraryLoadsAndIsPublished)
{
    folders.addPackage ("zbp_synth0001-2.0.0.zb", zipOf (rt::synth()));
    SlotShell shell (true);
    const auto record = ask (shell, plugin ("zbp_synth0001", "2.0.0"));
    EXPECT_EQ (record["result"].toString(), "ok");
    EXPECT_EQ (record["kind"].toString(), "instrument");
    EXPECT_EQ (shell.host.pluginInfo().id, "zbp_synth0001");
    // The answer was in the first record already; the details of the new plugin are checked after
    // a further poll has written the record again.
    shell.host.beacon()->poll();
    const auto next = zb::slots::readJsonFile (zb::slots::recordFile (shell.host.beacon()->getId()));
    EXPECT_EQ (next["pluginId"].toString(), "zbp_synth0001");
    EXPECT_EQ (next["pluginName"].toString(), "Synth");
    EXPECT_EQ (next["version"].toString(), "2.0.0");
}

TEST_F (LoadRequests, answersWithASentenceWhenItCannotLoad)
{
    // This name contains neither id nor version, so the effect can be recognised only by its
    // manifest.
    folders.addPackage ("other-name.zb", zipOf (rt::effect()));
    SlotShell fx (false);
    SlotShell instrument (true);
    // Added after both shells exist, which shows that the library is searched when a request
    // arrives and not once at startup.
    folders.addPackage ("zbp_synth0001-9.zb", zipOf (rt::synth()));

    EXPECT_EQ (ask (instrument, plugin ("", "1.0"))["result"].toString(), "No plugin named");
    EXPECT_EQ (ask (instrument, plugin ("zbp_effect001", "1.2.3"))["result"].toString(),
               juce::String (juce::CharPointer_UTF8 ("That\xe2\x80\x99s an effect: send it to a Zembroline FX")));
    // No file is named after version 2.0.0, so the search by kind finds no effect with this id;
    // the instrument with the same id then leads to the hint about where to send it.
    EXPECT_EQ (ask (fx, plugin ("zbp_synth0001", "2.0.0"))["result"].toString(),
               juce::String (juce::CharPointer_UTF8 ("That\xe2\x80\x99s an instrument: send it to a Zembroline Instrument")));
    EXPECT_FALSE (fx.host.hasPlugin());

    // Found by its file name, refused by the kind check.
    EXPECT_EQ (ask (fx, plugin ("zbp_synth0001", "9"))["result"].toString(), "This is an instrument. Load it in Zembroline Instrument.");
}

TEST_F (LoadRequests, aSignedOutUserIsAskedToSignInForAMissingPackage)
{
    SlotShell shell (true);
    EXPECT_EQ (ask (shell, plugin ("zbp_nothere01", "1.0.0", "Warm Pad"))["result"].toString(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9cWarm Pad\xe2\x80\x9d isn\xe2\x80\x99t in this computer\xe2\x80\x99s Library yet. Sign in to Zembroline to sync it.")));
    // Without a name in the request, the sentence falls back to the plugin id.
    EXPECT_EQ (ask (shell, plugin ("zbp_nothere01", "1.0.0"))["result"].toString(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9czbp_nothere01\xe2\x80\x9d isn\xe2\x80\x99t in this computer\xe2\x80\x99s Library yet. Sign in to Zembroline to sync it.")));
}

TEST_F (LoadRequests, theTrackIsPublishedWithItsColour)
{
    SlotShell shell (true);
    // Spaces around the track name are trimmed, and the colour is published without its alpha, so
    // 0xff0000ff becomes #0000ff.
    shell.host.updateTrackProperties ({ "  Keys  ", juce::Colour (0xff0000ff) });
    shell.host.beacon()->poll();
    auto record = zb::slots::readJsonFile (zb::slots::recordFile (shell.host.beacon()->getId()));
    EXPECT_EQ (record["track"].toString(), "Keys");
    EXPECT_EQ (record["colour"].toString(), "#0000ff");

    // A default colour is fully transparent and stands for no colour, so the text must become
    // empty again and not keep the earlier blue or turn into black.
    shell.host.updateTrackProperties ({ "Bass", juce::Colour() });
    shell.host.beacon()->poll();
    record = zb::slots::readJsonFile (zb::slots::recordFile (shell.host.beacon()->getId()));
    EXPECT_EQ (record["colour"].toString(), "");
}

} // namespace
