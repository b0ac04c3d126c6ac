/*
 * Checks how zb::parsePlugin reads the manifest, then tests Parameter directly. The manifest tests
 * change a fresh Package, parse its files and compare the error text or the parsed fields;
 * loadFailure and loadParam are the two routes for that. The last two tests build Parameter
 * objects by hand and contrast constrain, which repairs a number, with parseValue, which refuses a
 * value of the wrong kind or range. Where the loader words an error itself, the location in front
 * of it is compared too.
 */
#include "Fixtures.h"

#include "package/LoadError.h"
#include "package/ParsedPlugin.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
using Edit = std::function<void (Package&)>;

Json param (const std::string& text) { return Json::parse (text); }

// Gives the error text for a package, or an empty string when it loads. The package is taken as
// const, so calling this twice on it is harmless.
std::string loadFailure (const Package& p)
{
    return failureOf ([&]
                      { zb::parsePlugin (p.files()); });
}

// Swaps the text in as the first parameter and returns the loaded result by value, since the
// package is local. The graph is not adapted to the new id, so callers depend on the parser not
// matching bindings against parameters.
zb::Parameter loadParam (const std::string& text)
{
    Package p;
    p.manifest["parameters"][0] = param (text);
    return zb::parsePlugin (p.files()).manifest.parameters.at (0);
}
} // namespace

// The unedited package is a valid effect without MIDI input, whose parameter gain has slot 1 and
// whose default preset is init. Rows rely on those values: retiring slot 1 collides with gain, and
// turning on midiIn or changing the kind alone breaks their agreement.
TEST (Manifest, EveryRuleHasItsLocatedMessage)
{
    struct Case
    {
        const char* what;
        Edit edit;
        // Once an item has a readable id, its location uses that id, as in manifest.samples.kick.
        // Faults in the retired and presets lists are reported on the list itself.
        std::string expected;
    };

    // The row with 65 parameters fills the array with plain numbers, so it passes only if the
    // count is checked before the entries. Both duplicate rows copy gain and change the other
    // field, slot to 2 or id to trim, so that a single rule is broken. Samples share one id space
    // with parameters, hence the refusal of a sample called gain. An empty presets list is
    // reported through defaultPreset, which can no longer be found in it.
    const Case cases[] = {
        { "format", [] (Package& p)
          { p.manifest["format"] = "zb-plugin/2"; },
          "manifest.format: not zb-plugin/1" },
        { "format missing", [] (Package& p)
          { p.manifest.erase ("format"); },
          "manifest: missing 'format'" },
        { "id", [] (Package& p)
          { p.manifest["id"] = "zbp_short"; },
          "manifest.id: bad plugin id" },
        { "id with a path", [] (Package& p)
          { p.manifest["id"] = "zbp_abcdefgh/../x"; },
          "manifest.id: bad plugin id" },
        { "id not a string", [] (Package& p)
          { p.manifest["id"] = 5; },
          "manifest.id: must be a string" },
        { "leading zero", [] (Package& p)
          { p.manifest["version"] = "1.02.0"; },
          "manifest.version: bad version" },
        { "two parts", [] (Package& p)
          { p.manifest["version"] = "1.0"; },
          "manifest.version: bad version" },
        { "name missing", [] (Package& p)
          { p.manifest.erase ("name"); },
          "manifest: missing 'name'" },
        { "kind", [] (Package& p)
          { p.manifest["kind"] = "synth"; },
          "manifest.kind: must be instrument or effect" },
        { "engine missing", [] (Package& p)
          { p.manifest.erase ("engine"); },
          "manifest: missing 'engine'" },
        { "profile", [] (Package& p)
          { p.manifest["engine"]["profile"] = "rt2"; },
          "manifest.engine.profile: profile 'rt2' is not supported by this engine" },
        { "65 parameters", [] (Package& p)
          { p.manifest["parameters"] = Json::array(); for (int i = 0; i < 65; ++i) p.manifest["parameters"].push_back (p.manifest["parameters"].size()); },
          "manifest.parameters: must be an array of at most 64" },
        { "parameters as an object", [] (Package& p)
          { p.manifest["parameters"] = Json::object(); },
          "manifest.parameters: must be an array of at most 64" },
        { "duplicate id", [] (Package& p)
          { auto q = p.manifest["parameters"][0]; q["slot"] = 2; p.manifest["parameters"].push_back (q); },
          "manifest.parameters.gain: duplicate id" },
        { "duplicate slot", [] (Package& p)
          { auto q = p.manifest["parameters"][0]; q["id"] = "trim"; p.manifest["parameters"].push_back (q); },
          "manifest.parameters.trim: duplicate slot" },
        { "retired id reused", [] (Package& p)
          { p.manifest["retired"] = Json::parse (R"([{"id": "gain"}])"); },
          "manifest.retired: retired id 'gain' is reused" },
        { "retired slot reused", [] (Package& p)
          { p.manifest["retired"] = Json::parse (R"([{"id": "old", "slot": 1}])"); },
          "manifest.retired: retired slot is reused" },
        { "retired without id", [] (Package& p)
          { p.manifest["retired"] = Json::parse (R"([{"slot": 9}])"); },
          "manifest.retired: missing 'id'" },
        { "sample named like a parameter", [] (Package& p)
          { p.manifest["samples"] = Json::parse (R"([{"id": "gain", "name": "G"}])"); },
          "manifest.samples.gain: bad or duplicate id" },
        { "sample twice", [] (Package& p)
          { p.manifest["samples"] = Json::parse (R"([{"id": "kick", "name": "K"}, {"id": "kick", "name": "K"}])"); },
          "manifest.samples.kick: bad or duplicate id" },
        { "sample with a bad id", [] (Package& p)
          { p.manifest["samples"] = Json::parse (R"([{"id": "Kick", "name": "K"}])"); },
          "manifest.samples.Kick: bad or duplicate id" },
        { "sample without a name", [] (Package& p)
          { p.manifest["samples"] = Json::parse (R"([{"id": "kick"}])"); },
          "manifest.samples.kick: missing 'name'" },
        { "default asset absent", [] (Package& p)
          { p.manifest["samples"] = Json::parse (R"([{"id": "kick", "name": "K", "default": "samples/kick.wav"}])"); },
          "manifest.samples.kick: default asset is not in the package" },
        { "bad preset id", [] (Package& p)
          { p.manifest["presets"] = Json::parse (R"(["init", "Warm"])"); },
          "manifest.presets: bad preset id" },
        { "preset id that is a path", [] (Package& p)
          { p.manifest["presets"] = Json::parse (R"(["../init"])"); },
          "manifest.presets: bad preset id" },
        { "presets missing", [] (Package& p)
          { p.manifest.erase ("presets"); },
          "manifest: missing 'presets'" },
        { "default preset unlisted", [] (Package& p)
          { p.manifest["defaultPreset"] = "warm"; },
          "manifest.defaultPreset: not in presets" },
        { "no presets at all", [] (Package& p)
          { p.manifest["presets"] = Json::array(); },
          "manifest.defaultPreset: not in presets" },
        { "io missing", [] (Package& p)
          { p.manifest.erase ("io"); },
          "manifest: missing 'io'" },
        { "effect with midi in", [] (Package& p)
          { p.manifest["io"]["midiIn"] = true; },
          "manifest.io: midiIn must match kind" },
        { "instrument without midi in", [] (Package& p)
          { p.manifest["kind"] = "instrument"; },
          "manifest.io: midiIn must match kind" },
    };
    for (const auto& c : cases)
    {
        // A new package for each row keeps one edit from masking the fault of the next.
        Package p;
        c.edit (p);
        EXPECT_EQ (loadFailure (p), c.expected) << c.what;
    }
}

// Fields are checked in a fixed order, which lets the rows be short: an object with just id and
// slot already proves the missing name, because nothing later is reached. Moving a check forward
// in the loader changes which message these rows get.
TEST (Manifest, ParameterRulesHaveTheirLocatedMessages)
{
    // Errors within a parameter are located by index, not by id, since the id itself may be absent
    // or bad.
    const std::string L = "manifest.parameters[0]";
    struct Case
    {
        const char* what;
        std::string param;
        std::string expected;
    };
    // Two rows with the unknown type double fix the order of step and type: with step 1 the type
    // is reported, with step true the step is. Slot 3.0 is in range but not an integer literal. A
    // missing bool default has the same message as a wrong one, whereas a missing float default is
    // reported as missing. An enum default must be one of the option values; the label A and the
    // index 0 are both refused.
    const Case cases[] = {
        { "id missing", R"({"slot": 1})", L + ": missing 'id'" },
        { "id not a string", R"({"id": 3, "slot": 1})", L + ".id: must be a string" },
        { "bad id", R"({"id": "Gain", "slot": 1})", L + ": bad parameter id" },
        { "slot as a float literal", R"({"id": "g", "slot": 3.0})", L + ": slot must be 1..64" },
        { "slot 0", R"({"id": "g", "slot": 0})", L + ": slot must be 1..64" },
        { "slot 65", R"({"id": "g", "slot": 65})", L + ": slot must be 1..64" },
        { "slot missing", R"({"id": "g"})", L + ": missing 'slot'" },
        { "name missing", R"({"id": "g", "slot": 1})", L + ": missing 'name'" },
        { "group not a string", R"({"id": "g", "slot": 1, "name": "G", "group": 1})", L + ".group: must be a string" },
        { "type missing", R"({"id": "g", "slot": 1, "name": "G"})", L + ": missing 'type'" },
        { "step not a number", R"({"id": "g", "slot": 1, "name": "G", "type": "float", "step": "x"})", L + ".step: must be a number" },
        { "unknown type after the scale and step", R"({"id": "g", "slot": 1, "name": "G", "type": "double", "step": 1})", L + ": type must be float, int, bool or enum" },
        { "step checked before the type", R"({"id": "g", "slot": 1, "name": "G", "type": "double", "step": true})", L + ".step: must be a number" },
        { "min not below max", R"({"id": "g", "slot": 1, "name": "G", "type": "float", "min": 1, "max": 1, "default": 1})", L + ": min must be below max" },
        { "log scale from 0", R"({"id": "g", "slot": 1, "name": "G", "type": "float", "scale": "log", "min": 0, "max": 1, "default": 1})", L + ": a log scale needs min > 0" },
        { "default outside", R"({"id": "g", "slot": 1, "name": "G", "type": "int", "min": 0, "max": 4, "default": 5})", L + ": default is outside min..max" },
        { "default missing", R"({"id": "g", "slot": 1, "name": "G", "type": "float", "min": 0, "max": 4})", L + ": missing 'default'" },
        { "bool default as a string", R"({"id": "g", "slot": 1, "name": "G", "type": "bool", "default": "true"})", L + ": default must be true or false" },
        { "bool default missing", R"({"id": "g", "slot": 1, "name": "G", "type": "bool"})", L + ": default must be true or false" },
        { "one option", R"({"id": "g", "slot": 1, "name": "G", "type": "enum", "options": [{"value": "a", "label": "A"}], "default": "a"})", L + ": enum needs 2..32 options" },
        { "option without label", R"({"id": "g", "slot": 1, "name": "G", "type": "enum", "options": [{"value": "a"}, {"value": "b", "label": "B"}], "default": "a"})", L + ".options: missing 'label'" },
        { "enum default as a number", R"({"id": "g", "slot": 1, "name": "G", "type": "enum", "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}], "default": 0})", L + ".default: must be an option value" },
        { "enum default naming a label", R"({"id": "g", "slot": 1, "name": "G", "type": "enum", "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}], "default": "A"})", L + ".default: 'A' is not an option" },
        { "enum default null", R"({"id": "g", "slot": 1, "name": "G", "type": "enum", "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}], "default": null})", L + ".default: must be a number, bool or string" },
    };
    for (const auto& c : cases)
    {
        Package p;
        p.manifest["parameters"][0] = param (c.param);
        EXPECT_EQ (loadFailure (p), c.expected) << c.what;
    }
}

// Defaults are adjusted when a parameter loads, but an out-of-range default is an error, as the
// parameter rules above require. So only rounding and snapping can be seen here.
TEST (Manifest, DefaultsAreConstrainedAndOptionalFieldsFilled)
{
    // With min 0 and step 0.25, 0.3 is 1.2 steps, which rounds to 1 and gives 0.25. Unit, group
    // and automatable are left out to show their fallback values.
    const auto snapped = loadParam (R"({"id": "g", "slot": 1, "name": "G", "type": "float", "min": 0, "max": 1, "step": 0.25, "default": 0.3})");
    EXPECT_EQ (snapped.defaultValue, 0.25);
    EXPECT_EQ (snapped.unit, "none");
    EXPECT_EQ (snapped.group, "");
    EXPECT_TRUE (snapped.automatable);

    // An int default may be written with a fraction; a half rounds up, so 2.5 becomes 3.
    EXPECT_EQ (loadParam (R"({"id": "g", "slot": 1, "name": "G", "type": "int", "min": 0, "max": 4, "default": 2.5})").defaultValue, 3.0);

    // An enum is stored as an index: three options give a max of 2, and the default c becomes 2.
    // Slot 7 with no other slots used shows that gaps are allowed.
    const auto e = loadParam (R"({"id": "g", "slot": 7, "name": "G", "type": "enum", "automatable": false, "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}, {"value": "c", "label": "C"}], "default": "c"})");
    EXPECT_EQ (e.type, zb::Parameter::typeEnum);
    EXPECT_EQ (e.max, 2.0);
    EXPECT_EQ (e.defaultValue, 2.0);
    EXPECT_EQ (e.optionLabels, (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_FALSE (e.automatable);

    struct ScaleCase
    {
        const char* text;
        int scale;
    };
    // An unknown scale is not an error. Log with a capital letter falls back to linear, so a
    // misspelt scale loads without notice.
    for (const auto& c : { ScaleCase { "log", zb::Parameter::scaleLog }, ScaleCase { "exp", zb::Parameter::scaleExp }, ScaleCase { "Log", zb::Parameter::scaleLinear }, ScaleCase { "linear", zb::Parameter::scaleLinear } })
    {
        // The minimum is 1 because a log scale needs one above 0.
        Json q = param (R"({"id": "g", "slot": 1, "name": "G", "type": "float", "min": 1, "max": 2, "default": 1})");
        q["scale"] = c.text;
        EXPECT_EQ (loadParam (q.dump()).scale, c.scale) << c.text;
    }
}

// These fields are converted by the JSON library without a check of their own, so the message
// carries the library's prefix and no manifest path. Adding a located check in the loader would
// change what is expected here.
TEST (Manifest, LibraryConversionsFailWithoutALocation)
{
    const Edit edits[] = {
        [] (Package& p)
        { p.manifest["parameters"][0]["automatable"] = "yes"; },
        [] (Package& p)
        { p.manifest["io"]["midiIn"] = "no"; },
        [] (Package& p)
        { p.manifest["retired"] = Json::parse (R"([{"id": "old", "slot": "one"}])"); },
    };
    for (const auto& edit : edits)
    {
        Package p;
        edit (p);
        // A result of 0 means the text starts with the prefix. The second call supplies the full
        // text for the failure output.
        EXPECT_EQ (loadFailure (p).rfind ("[json.exception.type_error.302]", 0), 0u) << loadFailure (p);
    }
}

// Lists may come in looser shapes: an object is read through its values, and a single string for
// presets counts as a list of one.
TEST (Manifest, SequencesAndAcceptedShapes)
{
    Package p;
    // The default asset must exist in the package under this exact name. Four bytes are enough, so
    // the content is not checked as audio at this stage.
    p.extra["samples/kick.wav"] = bytesOf ("RIFF");
    p.manifest["samples"] = Json::parse (R"({"a": {"id": "kick", "name": "Kick", "default": "samples/kick.wav"}, "b": {"id": "snare", "name": "Snare", "default": null}})");
    p.manifest["retired"] = Json::parse (R"({"x": {"id": "old", "slot": 9}})");
    p.manifest["presets"] = "init";
    p.manifest["version"] = "10.0.3";
    p.manifest["category"] = 17; // not read
    const auto plugin = zb::parsePlugin (p.files());
    const auto& m = plugin.manifest;
    ASSERT_EQ (m.samples.size(), 2u);
    EXPECT_EQ (m.samples[0].defaultEntry, "samples/kick.wav");
    // A null default is accepted and stored as an empty entry, meaning no asset.
    EXPECT_EQ (m.samples[1].defaultEntry, "");
    EXPECT_EQ (m.presetIds, (std::vector<std::string> { "init" }));
    EXPECT_EQ (m.version, "10.0.3");
    EXPECT_FALSE (m.isInstrument);

    // Reaches both upper limits at once, 64 parameters and slot 64, and shows that an empty
    // bindings list is allowed.
    Package full;
    full.manifest["parameters"] = Json::array();
    full.graph["bindings"] = Json::array();
    for (int i = 0; i < 64; ++i)
    {
        full.manifest["parameters"].push_back (param (R"({"name": "P", "type": "float", "min": 0, "max": 1, "default": 0})"));
        full.manifest["parameters"][(size_t) i]["id"] = "p" + std::to_string (i);
        // Slots run from 1 to 64 while the index starts at 0.
        full.manifest["parameters"][(size_t) i]["slot"] = i + 1;
    }
    // An empty string means that nothing was thrown.
    EXPECT_EQ (failureOf ([&]
                          { zb::parsePlugin (full.files()); }),
               "");
}

TEST (ParameterConstrain, ClampsRoundsAndSnaps)
{
    // The steps are counted from min, not from 0, so the grid is 0.2, 0.7, 1.2 and 1.7. The max of
    // 2.0 lies off the grid but can still be reached.
    zb::Parameter f;
    f.type = zb::Parameter::typeFloat;
    f.min = 0.2;
    f.max = 2.0;
    f.step = 0.5;
    f.defaultValue = 1.2;

    // The copies keep the step of 0.5. For the int it has no visible effect, as 2.5 still ends on
    // a whole number.
    zb::Parameter i = f;
    i.type = zb::Parameter::typeInt;
    i.min = -3;
    i.max = 3;

    zb::Parameter b = f;
    b.type = zb::Parameter::typeBool;
    b.min = 0;
    b.max = 1;

    struct Case
    {
        // Held by reference, so the parameters must outlive the table.
        const zb::Parameter& p;
        double in, out;
    };
    // For 0.9, (0.9 - 0.2) / 0.5 is 1.4, which rounds to 1 and gives 0.7. For 2.0 it is 3.6, which
    // rounds to 4 and gives 2.2, so the value must be clamped again after snapping. NaN becomes
    // the default. Halves round upwards, which takes -2.5 to -2. The bool input 0.49 gives 0,
    // although snapping it to the step of 0.5 first would end at 1.
    const Case cases[] = {
        { f, 0.9, 0.7 },
        { f, 2.0, 2.0 },
        { f, 1.94, 1.7 },
        { f, 9.0, 2.0 },
        { f, -1.0, 0.2 },
        { f, std::nan (""), 1.2 },
        { i, 2.5, 3.0 },
        { i, -2.5, -2.0 },
        { i, 7.0, 3.0 },
        { b, 0.5, 1.0 },
        { b, 0.49, 0.0 },
    };
    // The comparison allows for tiny rounding errors, since sums such as 0.2 + 0.5 need not be
    // exact in binary.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.p.constrain (c.in), c.out) << c.in;
}

// Values keep their JSON kind, and the kind must suit the parameter. No conversion between number,
// bool and string takes place.
TEST (ParameterParseValue, ConvertsPresetScalars)
{
    zb::Parameter e;
    e.type = zb::Parameter::typeEnum;
    e.optionValues = { "a", "b" };
    e.max = 1;

    // The type is not set, so these rows depend on the default type of Parameter being one that
    // takes numbers.
    zb::Parameter f;
    f.min = 0;
    f.max = 10;

    zb::Parameter b;
    b.type = zb::Parameter::typeBool;

    // Each helper sets the kind together with the field that belongs to it.
    const auto num = [] (double v)
    { zb::ParamValue p; p.kind = zb::ParamValue::number; p.num = v; return p; };
    const auto str = [] (const char* s)
    { zb::ParamValue p; p.kind = zb::ParamValue::string; p.str = s; return p; };
    const auto boolean = [] (bool v)
    { zb::ParamValue p; p.kind = zb::ParamValue::boolean; p.b = v; return p; };

    // The option b is second in the list, so it yields index 1. The L argument is the location put
    // in front of an error.
    EXPECT_EQ (e.parseValue (str ("b"), "L"), 1.0);
    EXPECT_EQ (b.parseValue (boolean (true), "L"), 1.0);
    EXPECT_EQ (f.parseValue (num (10), "L"), 10.0);

    struct Case
    {
        const zb::Parameter& p;
        zb::ParamValue v;
        std::string expected;
    };
    // The number 1 is refused for the enum although it would be a valid index, and for the bool
    // although true yields 1. The value 10.5 is an error here, not clamped to 10 as constrain
    // would do.
    const Case cases[] = {
        { e, num (1), "L: must be an option value" },
        { e, str ("B"), "L: 'B' is not an option" },
        { b, num (1), "L: must be true or false" },
        { f, str ("high"), "L: must be a number" },
        { f, num (10.5), "L: is outside the parameter's range" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&]
                              { c.p.parseValue (c.v, "L"); }),
                   c.expected);
}
