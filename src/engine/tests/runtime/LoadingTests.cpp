/*
 * Checks how an engine replaces the playing package, rebuilds for a new sample rate and carries
 * user samples along. A load or prepare call reports success or failure at once, but the playing
 * instance changes when rt::renderLeft runs the audio side and takes the queued commands. The
 * tests therefore read error texts, plug-in ids and slot state straight after a call, and look at
 * current() after a render.
 */
#include "RuntimeFixtures.h"

#include "package/ParsedPlugin.h"
#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Gives a test its own engine at 48000 Hz, destroyed with the fixture. current() is null until a
// render has installed a package.
struct Loading : ::testing::Test
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    ~Loading() override { zb_engine_destroy (engine); }

    const zb::PluginInstance* current() const { return engine->currentInstance(); }
};

// Takes the package by value, so the caller's copy keeps its id. The id decides whether a load
// counts as the same plug-in or another one, which matters for user samples.
rt::Package withId (rt::Package p, const std::string& id)
{
    p.manifest["id"] = id;
    return p;
}

/** The effect with two sample slots, each with a default asset. */
rt::Package sampled (const std::string& version = "1.0.0", bool swapSlots = false)
{
    auto p = rt::effect();
    p.manifest["version"] = version;
    rt::Json kick = { { "id", "kick" }, { "name", "Kick" }, { "default", "samples/kick.wav" } };
    rt::Json snare = { { "id", "snare" }, { "name", "Snare" }, { "default", "samples/snare.wav" } };
    p.manifest["samples"] = swapSlots ? rt::Json::array ({ snare, kick }) : rt::Json::array ({ kick, snare });
    // The defaults differ in length, 480 and 960 frames, so a buffer's length alone tells which
    // sample a slot plays.
    p.extra["samples/kick.wav"] = rt::wav16 (std::vector<float> (480, 0.5f), 1, 48000);
    p.extra["samples/snare.wav"] = rt::wav16 (std::vector<float> (960, -0.5f), 1, 48000);
    return p;
}

TEST_F (Loading, OnlyTheLastOfTwoQuickLoadsPlays)
{
    ASSERT_EQ (withId (rt::effect(), "zbp_first0001").loadInto (engine), 0);
    ASSERT_EQ (withId (rt::effect(), "zbp_second001").loadInto (engine), 0);
    // Both loads are still queued here, so this one render meets them together and installs the
    // second.
    rt::renderLeft (engine, 32);
    ASSERT_NE (current(), nullptr);
    EXPECT_EQ (current()->plugin().manifest.id, "zbp_second001");
    EXPECT_EQ (engine->fadingInstance(), nullptr) << "the first never sounded: no crossfade";
}

TEST_F (Loading, ANewPackageTakesOverWithATenMillisecondCrossfade)
{
    ASSERT_EQ (withId (rt::effect(), "zbp_first0001").loadInto (engine), 0);
    rt::renderLeft (engine, 64);
    const auto* old = current();
    ASSERT_EQ (withId (rt::effect(), "zbp_second001").loadInto (engine), 0);

    rt::renderLeft (engine, 32);
    EXPECT_EQ (engine->fadingInstance(), old);
    // At 48000 Hz the fade lasts 480 samples. This render brings the total since the load to 32 +
    // 416 = 448, still inside the fade; the next 64 reach 512 and end it.
    rt::renderLeft (engine, 480 - 64);
    EXPECT_EQ (engine->fadingInstance(), old);
    rt::renderLeft (engine, 64);
    EXPECT_EQ (engine->fadingInstance(), nullptr);
    EXPECT_EQ (current()->plugin().manifest.id, "zbp_second001");
}

TEST_F (Loading, ABadPackageLeavesThePreviousOnePlaying)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    const auto* playing = current();

    struct Case
    {
        const char* name;
        std::function<void (rt::Package&)> bend;
        const char* error;
    };
    const Case cases[] = {
        { "unknown node", [] (rt::Package& p)
          { p.graph["main"]["nodes"][0]["type"] = "osc@2"; },
          "graph.main.g: unknown node type 'osc@2'" },
        { "undecodable default sample",
          [] (rt::Package& p)
          {
              p.manifest["samples"][0]["default"] = "samples/bad.wav";
              p.extra["samples/bad.wav"] = rt::bytesOf ("this is not audio at all");
          },
          "samples/bad.wav: not a readable WAV or FLAC file" },
    };
    for (const auto& c : cases)
    {
        // The id differs from the playing package's, so the id check below would notice if the
        // failed load had replaced it.
        auto p = withId (rt::effect(), "zbp_broken001");
        c.bend (p);
        EXPECT_EQ (p.loadInto (engine), -1) << c.name;
        EXPECT_STREQ (zb_engine_last_error (engine), c.error) << c.name;
        EXPECT_STREQ (zb_engine_plugin_id (engine), "zbp_effect001") << c.name;
    }
    // A render would install anything a failed load had left in the queue, so the unchanged
    // pointer shows that nothing was queued.
    rt::renderLeft (engine, 32);
    EXPECT_EQ (current(), playing);
}

TEST_F (Loading, PrepareAtTheSameRateKeepsTheInstance)
{
    ASSERT_EQ (rt::gateInstrument().loadInto (engine), 0);
    rt::midi (engine, 0x90, 60, 100);
    rt::renderLeft (engine, 64);
    const auto* playing = current();

    EXPECT_EQ (zb_engine_prepare (engine, 48000, 512), 0);
    EXPECT_EQ (zb_engine_prepare (engine, 48000, 128), 0) << "nor does a new block size";
    rt::renderLeft (engine, 64);
    EXPECT_EQ (current(), playing);
    EXPECT_EQ (engine->fadingInstance(), nullptr);
    EXPECT_EQ (current()->voicePool()[0].state, zb::Voice::held) << "the note plays on";
}

TEST_F (Loading, PrepareAtANewRateRebuildsWithTheCurrentValues)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    zb_engine_set_param (engine, 0, 0.5, 0);
    rt::renderLeft (engine, 32);
    const auto* old = current();

    EXPECT_EQ (zb_engine_prepare (engine, 44100, 256), 0);
    rt::renderLeft (engine, 32);
    ASSERT_NE (current(), old);
    EXPECT_EQ (current()->smoothingChunkCount(), 14);
    // A ramp would start at the package's default of 1.0 and only head for 0.5, so the check is on
    // start rather than on target.
    EXPECT_EQ (current()->valueSlot (1).start, 0.5) << "the mirror's value, without a ramp";
    EXPECT_EQ (engine->transport().sampleRate, 44100.0);
}

TEST_F (Loading, PrepareWithNothingLoadedOnlyRecordsTheRate)
{
    EXPECT_EQ (zb_engine_prepare (engine, 96000, 0), 0);
    EXPECT_EQ (engine->sampleRate(), 96000.0);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (current(), nullptr);
    EXPECT_EQ (engine->transport().sampleRate, 96000.0);
}

TEST_F (Loading, UserSamplesFollowAReloadBySlotId)
{
    ASSERT_EQ (sampled ("1.0.0").loadInto (engine), 0);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_load_sample (engine, "snare", user.data(), user.size(), "My Snare"), 0) << zb_engine_last_error (engine);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (current()->activeBuffer (1)->length(), 100u);

    // Version 2 lists the slots the other way round.
    ASSERT_EQ (sampled ("2.0.0", true).loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    ASSERT_EQ (engine->sampleSlots().size(), 2u);
    EXPECT_EQ (engine->sampleSlots()[0].slotId, "snare");
    EXPECT_TRUE (engine->sampleSlots()[0].user);
    EXPECT_FALSE (engine->sampleSlots()[1].user);
    EXPECT_EQ (current()->activeBuffer (0)->length(), 100u) << "snare keeps the user's sample";
    EXPECT_EQ (current()->activeBuffer (1)->length(), 480u) << "kick plays its default";

    // Another plug-in starts with every slot at its default.
    ASSERT_EQ (withId (sampled(), "zbp_other0001").loadInto (engine), 0);
    // This is the snare slot again, which held the user's sample under the previous id. No render
    // is needed, since the slot state changes with the load call itself.
    EXPECT_FALSE (engine->sampleSlots()[1].user);
}

TEST_F (Loading, ASampleForAReplacedInstanceStillPlaysAfterTheRebuild)
{
    ASSERT_EQ (sampled().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    // The prepare's rebuild is queued after the sample: the sample lands on the old instance,
    // and the new one decodes it again from the slot state.
    ASSERT_EQ (zb_engine_prepare (engine, 44100, 512), 0);
    ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "k"), 0);
    // A prepare at an unchanged rate keeps the instance, which is why the rate goes to 44100
    // first: coming back to 48000 then forces a rebuild. It also leaves the 100 frames
    // unresampled.
    ASSERT_EQ (zb_engine_prepare (engine, 48000, 512), 0);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (current()->activeBuffer (0)->length(), 100u);
}

TEST_F (Loading, AFullRingRefusesWithoutChangingAnything)
{
    // With the audio thread stopped nothing drains the ring: 511 commands fit.
    for (int i = 0; i < 511; ++i)
        ASSERT_EQ (sampled().loadInto (engine), 0) << i;

    // This would be command 512. Its id differs from that of the queued packages, so the id check
    // can tell that the refusal left the loaded one in place.
    EXPECT_EQ (withId (rt::effect(), "zbp_latecomer1").loadInto (engine), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "engine busy: the audio thread is not consuming loads");
    EXPECT_STREQ (zb_engine_plugin_id (engine), "zbp_effect001") << "the loaded package stays";

    EXPECT_EQ (zb_engine_prepare (engine, 44100, 512), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "engine busy");
    EXPECT_EQ (engine->sampleRate(), 48000.0);

    EXPECT_EQ (zb_engine_set_state (engine, R"({"plugin":"zbp_effect001","params":{"amp":0.5}})"), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "engine busy");
    EXPECT_EQ (zb_engine_param_value (engine, 0), 1.0);

    EXPECT_EQ (engine->clearSample ("kick"), -2);

    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    // Unlike the refused load, prepare and state, a refused sample still updates its slot: the
    // call returns -2, yet the slot is marked as the user's.
    EXPECT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "k"), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "engine busy");
    EXPECT_TRUE (engine->sampleSlots()[0].user) << "kept for the next rebuild";

    // One render drains the ring; the last load plays, and the slot state reaches it on rebuild.
    rt::renderLeft (engine, 32);
    EXPECT_EQ (zb_engine_prepare (engine, 44100, 512), 0);
    rt::renderLeft (engine, 32);
    // The user's sample is resampled from 48000 to 44100 Hz: 100 * 44100 / 48000 is 91.875, and
    // the integer division gives 91 frames.
    EXPECT_EQ (current()->activeBuffer (0)->length(), 100u * 44100 / 48000);
}
} // namespace
