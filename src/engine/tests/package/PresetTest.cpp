/*
 * Loads packages through parsePlugin and checks how presets are validated and what the parsed
 * result keeps. Both tests start from withSlots, change the JSON of a preset or the manifest, and
 * only then call files to get the package entries. The first test compares failure messages, which
 * begin with the file and the path inside it; the second reads the presets back from the parsed
 * plugin.
 */
#include "Fixtures.h"

#include "package/LoadError.h"
#include "package/ParsedPlugin.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
// Two sample slots and an enum and a bool parameter beside the float one.
Package withSlots()
{
    Package p;
    p.manifest["samples"] = Json::parse (R"([{"id": "kick", "name": "Kick"}, {"id": "snare", "name": "Snare"}])");
    // Appending keeps the parameters the fixture already has, so "gain" stays available to the
    // cases beside "mode" and "on".
    p.manifest["parameters"].push_back (Json::parse (R"({"id": "mode", "slot": 2, "name": "Mode", "type": "enum", "options": [{"value": "soft", "label": "Soft"}, {"value": "hard", "label": "Hard"}], "default": "soft"})"));
    p.manifest["parameters"].push_back (Json::parse (R"({"id": "on", "slot": 3, "name": "On", "type": "bool", "default": true})"));
    return p;
}
} // namespace

TEST (Presets, EveryRuleHasItsLocatedMessage)
{
    // The location prefix: a fault in the file as a whole follows it after a colon, a fault deeper
    // down adds its path, as in ".values.gain".
    const std::string E = "presets/init.json";
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
        std::string expected;
    };
    const Case cases[] = {
        { "format", [] (Json& j)
          { j["format"] = "zb-preset/2"; },
          E + ": not zb-preset/1" },
        { "id", [] (Json& j)
          { j["id"] = "warm"; },
          E + ": id does not match the file name" },
        { "name", [] (Json& j)
          { j.erase ("name"); },
          E + ": missing 'name'" },
        { "values missing", [] (Json& j)
          { j.erase ("values"); },
          E + ": missing 'values'" },
        { "values as an array", [] (Json& j)
          { j["values"] = Json::array(); },
          E + ".values: must be an object" },
        { "text for a float", [] (Json& j)
          { j["values"]["gain"] = "high"; },
          E + ".values.gain: must be a number" },
        { "outside the range", [] (Json& j)
          { j["values"]["gain"] = 13; },
          E + ".values.gain: is outside the parameter's range" },
        { "enum by label", [] (Json& j)
          { j["values"]["mode"] = "Hard"; },
          E + ".values.mode: 'Hard' is not an option" },
        { "enum by index", [] (Json& j)
          { j["values"]["mode"] = 1; },
          E + ".values.mode: must be an option value" },
        { "bool as a number", [] (Json& j)
          { j["values"]["on"] = 1; },
          E + ".values.on: must be true or false" },
        { "null value", [] (Json& j)
          { j["values"]["gain"] = nullptr; },
          E + ".values.gain: must be a number, bool or string" },
        { "undeclared sample slot", [] (Json& j)
          { j["samples"] = Json::parse (R"({"nope": {}})"); },
          E + ".samples.nope: not a sample slot" },
        { "hash as a number", [] (Json& j)
          { j["samples"] = Json::parse (R"({"snare": {"hash": 5}})"); },
          E + ".samples.snare.hash: must be a string" },
        { "name as a number", [] (Json& j)
          { j["samples"] = Json::parse (R"({"snare": {"hash": "h", "name": 5}})"); },
          E + ".samples.snare.name: must be a string" },
    };
    for (const auto& c : cases)
    {
        // A fresh package for each case, so one broken rule cannot hide behind the edit before it.
        auto p = withSlots();
        c.edit (p.presets["init"]);
        EXPECT_EQ (failureOf ([&]
                              { zb::parsePlugin (p.files()); }),
                   c.expected)
            << c.what;
    }

    // The manifest lists "warm" but no such preset file is added, so the message names the file
    // that was expected.
    auto p = withSlots();
    p.manifest["presets"] = Json::parse (R"(["init", "warm"])");
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (p.files()); }),
               "presets/warm.json: missing");

    // A number where the samples object belongs fails inside the JSON library, and its own
    // exception text comes through. rfind from position 0 returns 0 just when the text starts with
    // the prefix, which leaves the rest of the wording free.
    p.presets["init"]["samples"] = 3;
    p.manifest["presets"] = Json::parse (R"(["init"])");
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (p.files()); })
                   .rfind ("[json.exception.type_error.302]", 0),
               0u);
}

TEST (Presets, KeepRawValuesInFileOrderAndSampleResets)
{
    auto p = withSlots();
    // "retiredKnob" is not a declared parameter: it is dropped without an error, so three of the
    // four values remain. The order on, mode, gain is not alphabetical, so a parser that sorted
    // keys would fail the checks below.
    p.presets["init"]["values"] = Json::parse (R"({"on": false, "retiredKnob": "whatever", "mode": "hard", "gain": -3.5})");
    p.presets["init"]["samples"] = Json::parse (R"({"snare": {"hash": "abc", "name": "Snare.wav"}, "kick": {}})");
    // Copied after the edits, so both presets hold the same values. The id must then change too,
    // since it has to match the file name.
    p.presets["warm"] = p.presets["init"];
    p.presets["warm"]["id"] = "warm";
    // The result follows this list, not the files: "warm" is named twice and gives two presets, at
    // positions 0 and 2, with "init" at 1.
    p.manifest["presets"] = Json::parse (R"(["warm", "init", "warm"])");

    const auto plugin = zb::parsePlugin (p.files());
    ASSERT_EQ (plugin.presets.size(), 3u);
    EXPECT_EQ (plugin.presets[0].id, "warm");
    EXPECT_EQ (plugin.presets[2].id, "warm");

    const auto& values = plugin.presets[1].values;
    ASSERT_EQ (values.size(), 3u);
    EXPECT_EQ (values[0].first, "on");
    EXPECT_EQ (values[0].second.kind, zb::ParamValue::boolean);
    // Values stay as written in the file: the option text rather than its index, and -3.5 rather
    // than a normalized number.
    EXPECT_EQ (values[1].second.str, "hard");
    EXPECT_EQ (values[2].second.num, -3.5);

    const auto& samples = plugin.presets[1].samples;
    ASSERT_EQ (samples.size(), 2u);
    EXPECT_EQ (samples[0].first, "snare");
    EXPECT_FALSE (samples[0].second.reset);
    EXPECT_EQ (samples[0].second.hash, "abc");
    EXPECT_EQ (samples[0].second.name, "Snare.wav");
    // An empty object means that the slot is reset, while an entry with a hash and a name refers
    // to a sample.
    EXPECT_EQ (samples[1].first, "kick");
    EXPECT_TRUE (samples[1].second.reset);
}
