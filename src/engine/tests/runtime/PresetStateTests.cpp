/*
 * Checks how presets and saved state carry parameter values and sample choices in and out of an
 * engine through the C interface. Values are set normalised but read back, saved and restored in
 * plain units: 0.7 on a 0..10 parameter reads as 7. The reported value and the value slots of the
 * playing instance are separate, so the tests look at both. A loaded package gets its instance
 * when a block is rendered, so the order is load, render, then look at the instance. Changes take
 * effect at the start of a 32-sample chunk.
 */
#include "RuntimeFixtures.h"

#include "package/PackageHash.h"
#include "package/ParsedPlugin.h"
#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture object for each test, so no values, samples or packages carry
// over, and the destructor frees the engine even when an ASSERT leaves the body early.
struct PresetsAndState : ::testing::Test
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    ~PresetsAndState() override { zb_engine_destroy (engine); }

    // Asks for the length first, with no buffer, then fetches the text. The returned length leaves
    // out the terminator, hence n + 1 for the buffer and the final resize that drops the extra
    // byte.
    std::string state() const
    {
        const int n = zb_engine_get_state (engine, nullptr, 0);
        std::string s ((size_t) n + 1, '\0');
        EXPECT_EQ (zb_engine_get_state (engine, s.data(), n + 1), n);
        s.resize ((size_t) n);
        return s;
    }

    // Needs a package loaded and at least one block rendered since, because rendering is what
    // installs the instance.
    const zb::PluginInstance& instance() const { return *engine->currentInstance(); }
};

// Gives "kick" a packaged sample of 480 frames and adds preset "fresh" at index 2, after "init"
// and "quiet". Its entry for kick is an empty object, so the preset names the slot without giving
// a hash.
rt::Package withKickDefault (rt::Package p)
{
    p.manifest["samples"][0]["default"] = "samples/kick.wav";
    p.extra["samples/kick.wav"] = rt::wav16 (std::vector<float> (480, 0.5f), 1, 48000);
    p.manifest["presets"].push_back ("fresh");
    p.presets.push_back (rt::preset ("fresh", rt::Json::object(), { { "kick", rt::Json::object() } }));
    return p;
}

TEST_F (PresetsAndState, TheDefaultPresetIsAppliedAtLoad)
{
    auto p = rt::effect();
    p.manifest["defaultPreset"] = "quiet";
    ASSERT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
    EXPECT_EQ (zb_engine_param_value (engine, 0), 0.25);
    rt::renderLeft (engine, 32);
    // A ramp would begin this first chunk at the parameter default of 1.0, so a start of 0.25
    // shows the preset was in place before any sound.
    EXPECT_EQ (instance().valueSlot (1).start, 0.25) << "without a ramp";
}

TEST_F (PresetsAndState, APresetSetsItsValuesAndReturnsTheRestToDefaultsWithRamps)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    zb_engine_set_param (engine, 1, 0.7, 0); // steps 7
    // 20 chunks outlast the 15-chunk ramp, so steps has settled before the preset is selected.
    rt::renderLeft (engine, 32 * 20);
    ASSERT_EQ (zb_engine_param_value (engine, 1), 7.0);

    // Position is 672 here, so offset 3 makes the preset due at 675. The chunk 672..703 has
    // already begun by then, and the preset lands at 704, in the second render below.
    zb_engine_select_preset (engine, 1, 3);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (zb_engine_param_value (engine, 1), 7.0) << "applied at the next chunk start";
    rt::renderLeft (engine, 32);
    EXPECT_EQ (zb_engine_param_value (engine, 0), 0.25);
    // "quiet" lists only amp, so steps falls back from 7 to its default of 3.
    EXPECT_EQ (zb_engine_param_value (engine, 1), 3.0);
    EXPECT_EQ (instance().valueSlot (1).target, 0.25);
    // 10 ms at 48 kHz is 480 samples or 15 chunks; the one just rendered leaves 14.
    EXPECT_EQ (instance().valueSlot (1).remaining, 14) << "ramps like any change";
    EXPECT_EQ (instance().valueSlot (3).target, 9.0); // drive: 3 steps map to 9 dB

    zb_engine_select_preset (engine, 5, 0); // out of range: ignored
    rt::renderLeft (engine, 32);
    EXPECT_EQ (zb_engine_param_value (engine, 0), 0.25);
}

TEST_F (PresetsAndState, APresetWithoutASampleHashPlaysTheDefaultAgain)
{
    ASSERT_EQ (withKickDefault (rt::effect()).loadInto (engine), 0) << zb_engine_last_error (engine);
    rt::renderLeft (engine, 32);
    // Buffers are compared by address, so getting this pointer back means the packaged sample
    // itself plays again, not a copy with equal content.
    const auto* defaultBuffer = instance().activeBuffer (0);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "Mine"), 0);
    rt::renderLeft (engine, 32);
    ASSERT_NE (instance().activeBuffer (0), defaultBuffer);

    zb_engine_select_preset (engine, 2, 0);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (instance().activeBuffer (0), defaultBuffer);
}

TEST_F (PresetsAndState, StateJsonIsCompactWithKeysInOrder)
{
    // With nothing loaded the state is still valid JSON, an empty object.
    EXPECT_EQ (state(), "{}");
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    const std::string hash = zb_engine_plugin_hash (engine);
    EXPECT_EQ (state(), R"({"plugin":"zbp_effect001","version":"1.2.3","hash":")" + hash + R"(","params":{"amp":1.0,"steps":3.0,"on":true,"shape":"soft"},"samples":{"kick":{"default":true}}})");

    rt::renderLeft (engine, 32);
    zb_engine_set_param (engine, 0, 0.25, 0);
    zb_engine_set_param (engine, 2, 0.0, 0);
    // Two options share the normalised range, and 0.9 picks the second, "tape". No block is
    // rendered before the state is read, so it reports queued changes at once.
    zb_engine_set_param (engine, 3, 0.9, 0);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "My \"Kick\""), 0);
    // The hash covers the bytes of the WAV as handed in, not the decoded samples.
    EXPECT_EQ (state(), R"({"plugin":"zbp_effect001","version":"1.2.3","hash":")" + hash + R"(","params":{"amp":0.25,"steps":3.0,"on":false,"shape":"tape"},"samples":{"kick":{"hash":"sha256:)" + zb::sha256Hex (user.data(), user.size()) + R"(","name":"My \"Kick\""}}})");

    char tooSmall[8] = "x";
    EXPECT_EQ (zb_engine_get_state (engine, tooSmall, 8), (int) state().size());
    EXPECT_STREQ (tooSmall, "x") << "nothing copied when it does not fit";
}

TEST_F (PresetsAndState, SampleNamesAreSavedWhateverTheirBytes)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    // Each pair holds the name handed in and the text expected inside the JSON, so the tab shows
    // up as a backslash and a t.
    const std::pair<const char*, const char*> cases[] = {
        { "Caf\xc3\xa9", "Caf\xc3\xa9" },
        { "Caf\xe9", "Caf\xef\xbf\xbd" }, // Latin-1 from a host: replaced, the state still saves
        { "a\tb", "a\\tb" },
    };
    for (const auto& [name, written] : cases)
    {
        ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), name), 0) << name;
        EXPECT_GT (zb_engine_get_state (engine, nullptr, 0), 0) << name;
        EXPECT_NE (state().find (std::string (R"("name":")") + written + "\""), std::string::npos) << name;
        EXPECT_EQ (zb_engine_set_state (engine, state().c_str()), 0) << name;
    }
}

TEST_F (PresetsAndState, StateRoundTripsIntoTheSamePackage)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    zb_engine_set_param (engine, 0, 0.125, 0);
    zb_engine_set_param (engine, 1, 1.0, 0);
    zb_engine_set_param (engine, 3, 1.0, 0);
    // Holds amp 0.125, steps 10 and shape "tape"; the bool was left at its default, so the
    // comparison below covers changed and untouched values.
    const auto saved = state();

    zb::Engine* other = zb_engine_create (48000, 512);
    ASSERT_EQ (rt::effect().loadInto (other), 0);
    EXPECT_EQ (zb_engine_set_state (other, saved.c_str()), 0) << zb_engine_last_error (other);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (zb_engine_param_value (other, i), zb_engine_param_value (engine, i)) << i;

    rt::renderLeft (other, 32);
    EXPECT_EQ (other->currentInstance()->valueSlot (1).start, 0.125) << "not started yet: no ramp";
    zb_engine_destroy (other);
}

TEST_F (PresetsAndState, RestoringSkipsWhatThePackageNoLongerHas)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    // Only the plugin id has to match: a different version and hash are accepted, and each entry
    // that doesn't fit is skipped on its own while the rest is applied.
    EXPECT_EQ (zb_engine_set_state (engine,
                                    R"({"plugin":"zbp_effect001","version":"0.0.1","hash":"sha256:00",)"
                                    R"("params":{"gone":1,"amp":0.5,"steps":99,"on":"yes","shape":"tape"},"samples":{"nope":{"default":true}}})"),
               0);
    EXPECT_EQ (zb_engine_param_value (engine, 0), 0.5);
    EXPECT_EQ (zb_engine_param_value (engine, 1), 3.0) << "out of range: kept";
    EXPECT_EQ (zb_engine_param_value (engine, 2), 1.0) << "wrong type: kept";
    EXPECT_EQ (zb_engine_param_value (engine, 3), 1.0);

    rt::renderLeft (engine, 32);
    EXPECT_EQ (engine->currentInstance()->valueSlot (1).target, 0.5);
    EXPECT_EQ (engine->currentInstance()->valueSlot (1).remaining, 14) << "a playing instance ramps";
}

TEST_F (PresetsAndState, AnotherPluginsStateChangesNothing)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    // The id is checked before anything is applied, so amp keeps its default of 1.0 even though
    // the text holds a usable value for it.
    EXPECT_EQ (zb_engine_set_state (engine, R"({"plugin":"zbp_someone99","params":{"amp":0.5}})"), -2);
    EXPECT_EQ (zb_engine_set_state (engine, R"({"params":{"amp":0.5}})"), -2) << "no plugin named";
    EXPECT_EQ (zb_engine_param_value (engine, 0), 1.0);
}

TEST_F (PresetsAndState, AStateWithoutASampleHashClearsTheUserSample)
{
    ASSERT_EQ (withKickDefault (rt::effect()).loadInto (engine), 0);
    rt::renderLeft (engine, 32);
    const auto* defaultBuffer = engine->currentInstance()->activeBuffer (0);
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "Mine"), 0);
    const auto withUser = state();

    EXPECT_EQ (zb_engine_set_state (engine, withUser.c_str()), 0);
    EXPECT_TRUE (engine->sampleSlots()[0].user) << "a hashed entry leaves the slot alone";

    EXPECT_EQ (zb_engine_set_state (engine, R"({"plugin":"zbp_effect001","samples":{"kick":{"default":true}}})"), 0);
    // The slot is cleared by the call itself, but the playing instance goes back to the default
    // buffer only with the next render.
    EXPECT_FALSE (engine->sampleSlots()[0].user);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (engine->currentInstance()->activeBuffer (0), defaultBuffer);
    EXPECT_NE (state().find (R"("kick":{"default":true})"), std::string::npos);
}
} // namespace
