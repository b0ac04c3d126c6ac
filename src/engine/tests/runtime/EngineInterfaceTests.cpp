/*
 * Pins the return codes, error sentences and empty answers of the zb_engine functions in three
 * situations: a null handle, an engine with nothing loaded, and an engine with a package. Most
 * checks are tables of calls with expected results. Tests on the fixture get their own 48000 Hz
 * engine, which the destructor releases. A successful load changes what the query functions answer
 * at once, without a render, while the sound follows at a later chunk.
 */
#include "RuntimeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// The call returns double so that functions returning an int code and those returning a parameter
// value fit in one table.
struct NullCase
{
    const char* name;
    std::function<double()> call;
    double expected;
};

TEST (EngineInterface, EveryFunctionAcceptsANullHandle)
{
    zb::ParamInfo info {};
    // Filled with a known text so that the end of the test can tell whether the failed param_text
    // call wrote to it.
    char text[8] = "x";
    float l[4] {}, r[4] {};
    float* out[2] = { l, r };
    const unsigned char note[3] = { 0x90, 60, 100 };
    zb::PackageEntry entry { "manifest.json", "{}", 2 };

    const NullCase cases[] = {
        { "prepare", []
          { return zb_engine_prepare (nullptr, 48000, 512); },
          -2 },
        { "load", [&]
          { return zb_engine_load (nullptr, &entry, 1); },
          -1 },
        { "load_sample", []
          { return zb_engine_load_sample (nullptr, "kick", "RIFF", 4, "k"); },
          -1 },
        { "latency", []
          { return zb_engine_latency (nullptr); },
          0 },
        { "param_count", []
          { return zb_engine_param_count (nullptr); },
          0 },
        { "param_info", [&]
          { return zb_engine_param_info (nullptr, 0, &info); },
          -1 },
        { "param_value", []
          { return zb_engine_param_value (nullptr, 0); },
          0 },
        { "param_to_normalized", []
          { return zb_engine_param_to_normalized (nullptr, 0, 0.5); },
          0 },
        { "param_from_normalized", []
          { return zb_engine_param_from_normalized (nullptr, 0, 0.5); },
          0 },
        { "param_text", [&]
          { return zb_engine_param_text (nullptr, 0, 1.0, text, 8); },
          -1 },
        { "preset_count", []
          { return zb_engine_preset_count (nullptr); },
          0 },
        { "is_instrument", []
          { return zb_engine_is_instrument (nullptr); },
          -1 },
        { "get_state", []
          { return zb_engine_get_state (nullptr, nullptr, 0); },
          -2 },
        { "set_state", []
          { return zb_engine_set_state (nullptr, "{}"); },
          -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.call(), c.expected) << c.name;

    // These calls run while the table is built. The answer has to be an empty string rather than a
    // null pointer, since EXPECT_STREQ treats the two as different.
    const std::pair<const char*, const char*> strings[] = {
        { "option_value", zb_engine_param_option_value (nullptr, 0, 0) },
        { "option_label", zb_engine_param_option_label (nullptr, 0, 0) },
        { "preset_id", zb_engine_preset_id (nullptr, 0) },
        { "preset_name", zb_engine_preset_name (nullptr, 0) },
        { "plugin_id", zb_engine_plugin_id (nullptr) },
        { "plugin_version", zb_engine_plugin_version (nullptr) },
        { "plugin_hash", zb_engine_plugin_hash (nullptr) },
    };
    for (const auto& [name, s] : strings)
        EXPECT_STREQ (s, "") << name;
    // The one text function here that does not answer a null handle with an empty string.
    EXPECT_STREQ (zb_engine_last_error (nullptr), "no engine");

    // No effect, no crash.
    zb_engine_render (nullptr, nullptr, out, 4);
    zb_engine_midi (nullptr, note, 3, 0);
    zb_engine_set_param (nullptr, 0, 0.5, 0);
    zb_engine_select_preset (nullptr, 0, 0);
    zb_engine_transport (nullptr, 120, 0, 1, 0);
    zb_engine_destroy (nullptr);
    EXPECT_STREQ (text, "x");
}

// GoogleTest builds a new object for each test, so no state passes between tests, and the
// destructor also runs when an ASSERT leaves a test early.
struct Engine : ::testing::Test
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    ~Engine() override { zb_engine_destroy (engine); }
};

TEST_F (Engine, AnswersNothingLoadedWithEmptyResults)
{
    zb::ParamInfo info {};
    char text[16];
    EXPECT_STREQ (zb_engine_last_error (engine), "");
    EXPECT_EQ (zb_engine_param_count (engine), 0);
    EXPECT_EQ (zb_engine_param_info (engine, 0, &info), -1);
    EXPECT_EQ (zb_engine_param_text (engine, 0, 0.0, text, 16), -1);
    EXPECT_EQ (zb_engine_is_instrument (engine), -1);
    EXPECT_EQ (zb_engine_latency (engine), 0);
    EXPECT_STREQ (zb_engine_plugin_id (engine), "");
    // With no buffer the call just reports the length needed, here 2 for "{}", without the
    // terminating zero.
    EXPECT_EQ (zb_engine_get_state (engine, nullptr, 0), 2);

    // Two characters and the terminating zero: the smallest buffer that holds the whole state.
    char state[3];
    EXPECT_EQ (zb_engine_get_state (engine, state, 3), 2);
    EXPECT_STREQ (state, "{}");

    // Code -2 separates a state that has no matching plugin from state text that is itself
    // unusable, which gives -1 in the next test.
    EXPECT_EQ (zb_engine_set_state (engine, "{}"), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "no plugin loaded");
    EXPECT_EQ (zb_engine_load_sample (engine, "kick", "RIFFxxxxWAVE", 12, "k"), -2);
    EXPECT_STREQ (zb_engine_last_error (engine), "no plugin loaded");
}

TEST_F (Engine, RefusesBadArgumentsWithTheirSentences)
{
    // With a package loaded the cases fail on their own arguments; otherwise the sample calls
    // would stop at "no plugin loaded".
    ASSERT_EQ (rt::effect().loadInto (engine), 0) << zb_engine_last_error (engine);

    struct Case
    {
        const char* name;
        std::function<int()> call;
        int result;
        const char* error;
    };
    // Some neighbours differ in one respect. A null pointer with a count of 2 means missing
    // entries, but with a count of 0 it is an empty package that fails for lack of a manifest.
    // Four bytes are too few to be an audio file, while twelve bytes of garbage get as far as the
    // format check.
    const Case cases[] = {
        { "load null entries", [&]
          { return zb_engine_load (engine, nullptr, 2); },
          -1,
          "package entries are missing" },
        { "load empty package", [&]
          { return zb_engine_load (engine, nullptr, 0); },
          -1,
          "manifest.json: missing" },
        { "sample null slot", [&]
          { return zb_engine_load_sample (engine, nullptr, "x", 1, "n"); },
          -1,
          "sample slot id and bytes are required" },
        { "sample unknown slot", [&]
          { return zb_engine_load_sample (engine, "snare", "RIFFxxxxWAVE", 12, "n"); },
          -1,
          "unknown sample slot 'snare'" },
        { "sample too small", [&]
          { return zb_engine_load_sample (engine, "kick", "RIFF", 4, "n"); },
          -1,
          "audio file too small" },
        { "sample garbage", [&]
          { return zb_engine_load_sample (engine, "kick", "0123456789ab", 12, "n"); },
          -1,
          "not a readable WAV or FLAC file" },
        { "state null", [&]
          { return zb_engine_set_state (engine, nullptr); },
          -1,
          "state text is missing" },
        { "state other plugin", [&]
          { return zb_engine_set_state (engine, R"({"plugin":"zbp_someone99"})"); },
          -2,
          "state belongs to a different plugin" },
        { "prepare at 0 Hz", [&]
          { return zb_engine_prepare (engine, 0.0, 512); },
          -1,
          "unsupported engine sample rate" },
        { "prepare at NaN", [&]
          { return zb_engine_prepare (engine, std::nan (""), 512); },
          -1,
          "unsupported engine sample rate" },
        { "state not an object", [&]
          { return zb_engine_set_state (engine, "[1]"); },
          -1,
          "state is not a JSON object" },
    };
    for (const auto& c : cases)
    {
        // The call must come first, because the two checks after it read the error and the plugin
        // id it left behind.
        EXPECT_EQ (c.call(), c.result) << c.name;
        EXPECT_STREQ (zb_engine_last_error (engine), c.error) << c.name;
        ASSERT_STREQ (zb_engine_plugin_id (engine), "zbp_effect001") << c.name << ": nothing changed";
    }

    // The parser words this message itself, so just a fragment is compared.
    EXPECT_EQ (zb_engine_set_state (engine, "{nope"), -1);
    EXPECT_NE (std::string (zb_engine_last_error (engine)).find ("parse error"), std::string::npos);

    // A failed load leaves the previous package in place.
    EXPECT_STREQ (zb_engine_plugin_id (engine), "zbp_effect001");
}

TEST_F (Engine, ParamValueAnswersOnlyForTheLoadedPackage)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0);
    // Rendering makes the effect the playing package, so the next load has something to replace.
    rt::renderLeft (engine, 32);
    auto gates = rt::gateInstrument();
    // A default of its own, so that reading -6 shows the value comes from the new package.
    gates.manifest["parameters"][0]["default"] = -6;
    ASSERT_EQ (gates.loadInto (engine), 0); // one parameter; the effect plays until the next chunk
    zb_engine_set_param (engine, 1, 0.5, 0); // the new package has no index 1: nothing is queued
    rt::renderLeft (engine, 32);

    // The effect has four parameters and the new package one. Indices 1 and 3 were valid before
    // the change, so anything but 0 there would be a value left over from the effect.
    const std::pair<int, double> cases[] = { { 0, -6.0 }, { 1, 0.0 }, { 3, 0.0 }, { 63, 0.0 }, { 64, 0.0 }, { -1, 0.0 } };
    for (const auto& [index, value] : cases)
        EXPECT_EQ (zb_engine_param_value (engine, index), value) << index;
}

TEST (EngineInterface, CreateRefusesAnUnusableRate)
{
    // NaN needs its own case because ordered comparisons with it are false, so a plain "rate <= 0"
    // test lets it through. Refusal returns null, which leaves nothing to destroy.
    for (double rate : { 0.0, -48000.0, std::nan (""), HUGE_VAL })
        EXPECT_EQ (zb_engine_create (rate, 512), nullptr) << rate;
}

TEST_F (Engine, DescribesTheLoadedPackage)
{
    ASSERT_EQ (rt::effect().loadInto (engine), 0) << zb_engine_last_error (engine);

    EXPECT_EQ (zb_engine_is_instrument (engine), 0);
    EXPECT_EQ (zb_engine_param_count (engine), 4);
    EXPECT_STREQ (zb_engine_plugin_version (engine), "1.2.3");
    EXPECT_EQ (std::string (zb_engine_plugin_hash (engine)).rfind ("sha256:", 0), 0u);
    // Seven characters of "sha256:" and 64 hex digits.
    EXPECT_EQ (std::strlen (zb_engine_plugin_hash (engine)), 71u);
    EXPECT_EQ (zb_engine_preset_count (engine), 2);
    EXPECT_STREQ (zb_engine_preset_id (engine, 1), "quiet");
    EXPECT_STREQ (zb_engine_preset_name (engine, 1), "quiet sound");
    // One past the last preset; an index out of range gives an empty string, as it does for
    // options and parameters below.
    EXPECT_STREQ (zb_engine_preset_id (engine, 2), "");
    EXPECT_STREQ (zb_engine_param_option_value (engine, 3, 1), "tape");
    EXPECT_STREQ (zb_engine_param_option_label (engine, 3, 1), "Tape");
    EXPECT_STREQ (zb_engine_param_option_label (engine, 3, 2), "");
    EXPECT_STREQ (zb_engine_param_option_value (engine, 9, 0), "");

    zb::ParamInfo info {};
    ASSERT_EQ (zb_engine_param_info (engine, 3, &info), 0);
    EXPECT_STREQ (info.id, "shape");
    EXPECT_EQ (info.type, 3);
    // The slot comes from the manifest and is not the index: this parameter sits at index 3 and
    // has slot 4.
    EXPECT_EQ (info.slot, 4);
    EXPECT_EQ (info.optionCount, 2);
    // An enum's value is its option index, so two options run from 0 to 1.
    EXPECT_EQ (info.max, 1.0);
    EXPECT_EQ (zb_engine_param_info (engine, 4, &info), -1);
    EXPECT_EQ (zb_engine_param_info (engine, 0, nullptr), -1);

    EXPECT_EQ (zb_engine_param_value (engine, 1), 3.0);
    EXPECT_EQ (zb_engine_param_value (engine, 64), 0.0);
    EXPECT_EQ (zb_engine_param_from_normalized (engine, 1, 0.5), 5.0);
    // An option maps to the middle of its share of the range: with two options, index 1 covers 0.5
    // to 1 and gives (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ (zb_engine_param_to_normalized (engine, 3, 1.0), 0.75);
    EXPECT_EQ (zb_engine_param_to_normalized (engine, 7, 1.0), 0.0);

    char text[4];
    // The return value is the full length, not the length written, so a caller can detect the cut:
    // four bytes hold "Tap" and the terminating zero.
    EXPECT_EQ (zb_engine_param_text (engine, 3, 1.0, text, 4), 4); // "Tape" cut to fit
    EXPECT_STREQ (text, "Tap");
    EXPECT_EQ (zb_engine_param_text (engine, 3, 1.0, text, 0), -1);
}
} // namespace
