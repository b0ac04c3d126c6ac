/*
 * Checks the arithmetic between a parameter and the node it drives. A normalised value from 0 to 1
 * becomes a plain value, a binding's curve or table maps that to the node parameter's range, and
 * runNode combines the smoothed result with control inputs. The conversions are called as plain
 * functions on hand-built parameters, with expected values worked out by hand; the modulation test
 * wires a node directly, without an engine.
 */
#include "graph/EngineProfile.h"
#include "runtime/NodeRunner.h"
#include "runtime/ParameterMapping.h"
#include "runtime/SmoothedValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
zb::Parameter floatParam (double min, double max, int scale = zb::Parameter::scaleLinear, const char* unit = "none", const char* id = "p")
{
    zb::Parameter p;
    p.id = id;
    p.type = zb::Parameter::typeFloat;
    p.min = min;
    p.max = max;
    p.defaultValue = min;
    p.scale = scale;
    p.unit = unit;
    return p;
}

// Plain values of an enum are option indices, so the range runs from 0 to options - 1. Values and
// labels are numbered alike: index 2 has the value "v2" and the label "Label 2".
zb::Parameter enumParam (int options)
{
    zb::Parameter p;
    p.id = "e";
    p.type = zb::Parameter::typeEnum;
    p.min = 0;
    p.max = options - 1;
    for (int i = 0; i < options; ++i)
    {
        p.optionValues.push_back ("v" + std::to_string (i));
        p.optionLabels.push_back ("Label " + std::to_string (i));
    }
    return p;
}

TEST (ParameterConversion, NormalisedToPlainAndBack)
{
    const auto log = floatParam (20, 20000, zb::Parameter::scaleLog, "Hz");
    const auto exp = floatParam (0, 1000, zb::Parameter::scaleExp, "ms");
    const auto lin = floatParam (-10, 10);
    const auto options = enumParam (3);
    zb::Parameter toggle;
    toggle.type = zb::Parameter::typeBool;
    auto stepped = floatParam (0.2, 5);
    // The grid counts from min, not from 0: 0.2, 0.7, 1.2 and so on. The value 0.9 in the table
    // lies 1.4 steps above min, which rounds to one step and gives 0.7.
    stepped.step = 0.5;

    struct Case
    {
        const char* name;
        const zb::Parameter& p;
        double normalized;
        double plain;
    };
    // Log interpolates by ratio, so the centre of 20 to 20000 is their geometric mean, about
    // 632.5. Exp cubes the input: 0.5 * 0.5 * 0.5 * 1000 = 125. An enum splits 0..1 into equal
    // shares: 0.33 * 3 = 0.99 falls to index 0, while 1.0 * 3 = 3 has to be held at the last
    // index, 2.
    const Case from[] = {
        { "log centre", log, 0.5, std::sqrt (20.0 * 20000.0) },
        { "log ends", log, 1.0, 20000 },
        { "exp cube", exp, 0.5, 125 },
        { "linear", lin, 0.25, -5 },
        { "NaN reads as 0", lin, std::nan (""), -10 },
        { "above 1 clamps", lin, 7, 10 },
        { "enum last share", options, 1.0, 2 },
        { "enum first share", options, 0.33, 0 },
        { "bool", toggle, 0.5, 1 },
        { "step snaps", stepped, 0.14583333, 0.7 }, // 0.2 + 0.14583 * 4.8 = 0.9
    };
    for (const auto& c : from)
        EXPECT_NEAR (zb::fromNormalized (c.p, c.normalized), c.plain, 1e-9) << c.name;

    // The way back puts an enum at the centre of its share, (index + 0.5) / count: index 0 of
    // three gives 1/6 and index 1 gives 0.5. A value at the centre survives small rounding errors
    // when it is converted again.
    const Case to[] = {
        { "log", log, 0.5, std::sqrt (20.0 * 20000.0) },
        { "exp", exp, 0.5, 125 },
        { "enum centre", options, 0.5, 1 },
        { "enum first", options, 1.0 / 6, 0 },
        { "bool", toggle, 1, 1 },
        { "clamped", lin, 1, 99 },
    };
    for (const auto& c : to)
        EXPECT_NEAR (zb::toNormalized (c.p, c.plain), c.normalized, 1e-9) << c.name;

    // With min equal to max, dividing by the range would be 0 / 0, so this case needs its own
    // answer.
    const auto empty = floatParam (5, 5);
    EXPECT_EQ (zb::toNormalized (empty, 5), 0.0) << "no range";
}

TEST (ParameterConversion, DisplayTexts)
{
    auto level = floatParam (-60, 6, zb::Parameter::scaleLinear, "dB", "out_level");
    auto trim = floatParam (-24, 24, zb::Parameter::scaleLinear, "dB", "trim");
    auto count = floatParam (0, 16, zb::Parameter::scaleLinear, "voices");
    count.type = zb::Parameter::typeInt;
    auto plainInt = count;
    plainInt.unit = "none";
    zb::Parameter toggle;
    toggle.type = zb::Parameter::typeBool;

    struct Case
    {
        const zb::Parameter p;
        double value;
        const char* text;
    };
    // The lowest value of a dB range reads "-inf dB" for the ranges starting at -60 and -100, but
    // trim, which starts at -24, shows its number. Integer parameters round the value first, so
    // 4.4 reads as 4 voices.
    const Case cases[] = {
        { floatParam (20, 20000, 1, "Hz"), 1500, "1.50 kHz" },
        { floatParam (20, 20000, 1, "Hz"), 440, "440 Hz" },
        { level, -60, "-inf dB" },
        { level, -12.5, "-12.5 dB" },
        { trim, -24, "-24.0 dB" },
        { floatParam (-100, -24, 0, "dB"), -100, "-inf dB" },
        { floatParam (0, 100, 0, "%"), 50, "50.0%" },
        { floatParam (0, 1, 0, "linear"), 0.5, "0.50" },
        { floatParam (0, 10, 0, "none"), 3.14159, "3.14" },
        { floatParam (-200, 200, 0, "ms"), -150, "-150 ms" },
        { count, 4.4, "4 voices" },
        { plainInt, 7, "7" },
        { enumParam (3), 2, "Label 2" },
        { toggle, 1, "On" },
        { toggle, 0, "Off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zb::displayText (c.p, c.value), c.text) << c.text;
}

// Builds a binding from its curve and its two ranges. Leaving def null means that no node
// parameter limits the result, so it is neither clamped to a range nor rounded.
zb::BindingTarget target (int curve, double from0, double from1, double to0, double to1, const zb::ParamDef* def = nullptr)
{
    zb::BindingTarget t;
    t.map.curve = curve;
    t.map.from[0] = from0;
    t.map.from[1] = from1;
    t.map.to[0] = to0;
    t.map.to[1] = to1;
    t.target = def;
    return t;
}

TEST (ParameterConversion, BindingCurves)
{
    const auto p = floatParam (0, 1);
    zb::ParamDef intDef;
    intDef.type = zb::ParamType::Int;
    intDef.min = -3;
    intDef.max = 3;
    zb::ParamDef floatDef;
    floatDef.min = 0;
    floatDef.max = 100;

    auto step = target (zb::ValueMap::step, 0, 1, 0, 10);
    // Three steps give the outputs 0, 5 and 10, and the input goes to the nearest: 0.26 * 2 = 0.52
    // rounds to step 1, while 0.24 * 2 = 0.48 rounds to step 0.
    step.map.steps = 3;

    struct Case
    {
        const char* name;
        zb::BindingTarget t;
        double x;
        double expected;
    };
    // The input is first turned into a position c within from, held to 0..1. A descending range
    // works the same way: (0.25 - 1) / (0 - 1) = 0.75, which gives 7.5 on 0..10. The db curve
    // interpolates in decibels and returns a gain, so -6 dB becomes about 0.501. For the int
    // target, -3 + 0.6 * 6 = 0.6 is rounded to 1.
    const Case cases[] = {
        { "none passes through", target (0, 0, 1, 0, 1), 0.3, 0.3 },
        { "none clamps to the target", target (0, 0, 1, 0, 1, &floatDef), 250, 100 },
        { "linear", target (1, 0, 1, 10, 20), 0.25, 12.5 },
        { "linear clamps c", target (1, 0, 1, 10, 20), 3, 20 },
        { "descending from", target (1, 1, 0, 0, 10), 0.25, 7.5 },
        { "log", target (2, 0, 1, 20, 20000), 0.5, 632.4555320336759 },
        { "log at 0", target (2, 0, 1, 20, 20000), 0, 20 },
        { "exp", target (3, 0, 1, 0, 1000), 0.5, 125 },
        { "db", target (4, 0, 1, -6, 0), 0, 0.5011872336272722 },
        { "step middle", step, 0.26, 5 },
        { "step low", step, 0.24, 0 },
        { "rounded for int targets", target (1, 0, 1, -3, 3, &intDef), 0.6, 1 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (zb::mapToTarget (p, c.t, c.x), c.expected, 1e-9) << c.name;
}

TEST (ParameterConversion, EnumTables)
{
    const auto options = enumParam (3);
    zb::ParamDef wave;
    wave.type = zb::ParamType::Enum;
    wave.options = { "sine", "saw", "square" };
    wave.max = 2;
    wave.def = 1;

    auto t = target (zb::ValueMap::enumTable, 0, 1, 0, 1, &wave);
    zb::ParamValue square;
    square.kind = zb::ParamValue::string;
    square.str = "square";
    zb::ParamValue pulse = square;
    pulse.str = "pulse";
    t.map.table["v0"] = square;
    // "v2" is left out of the table on purpose, for the missing key below.
    t.map.table["v1"] = pulse;

    EXPECT_EQ (zb::mapToTarget (options, t, 0), 2.0) << "option index of the table's text";
    EXPECT_EQ (zb::mapToTarget (options, t, 1), 1.0) << "not an option: the target's default";
    EXPECT_EQ (zb::mapToTarget (options, t, 2), 1.0) << "key missing: the target's default";
    // Index 9 is held at 2, whose key "v2" has no entry, so this too ends at the default.
    EXPECT_EQ (zb::mapToTarget (options, t, 9), 1.0) << "index clamped to the last option";

    zb::Parameter toggle;
    toggle.type = zb::Parameter::typeBool;
    auto amount = target (zb::ValueMap::enumTable, 0, 1, 0, 1);
    zb::ParamValue half;
    half.num = 0.5;
    zb::ParamValue yes;
    yes.kind = zb::ParamValue::boolean;
    yes.b = true;
    // A bool parameter looks up its table by the words "true" and "false" rather than by an option
    // value.
    amount.map.table["true"] = half;
    EXPECT_EQ (zb::mapToTarget (toggle, amount, 1), 0.5);
    EXPECT_EQ (zb::mapToTarget (toggle, amount, 0), 0.0) << "a connection amount defaults to 0";
    amount.map.table["false"] = yes;
    EXPECT_EQ (zb::mapToTarget (toggle, amount, 0), 1.0) << "bool table values are 1 or 0";
}

// Processing does nothing, so the parameter values checked after runNode come from runNode alone.
struct TestNode : zb::Node
{
    void process (int, int) override {}
};

TEST (Modulation, OctaveCvMultipliesOtherUnitsAdd)
{
    zb::ParamDef cutoff;
    cutoff.min = 20;
    cutoff.max = 20000;
    cutoff.cvUnit = zb::CvUnit::Oct;
    zb::ParamDef level;
    level.min = -60;
    level.max = 6;
    level.cvUnit = zb::CvUnit::DB;
    level.audioRate = true;
    zb::ParamDef semis;
    semis.type = zb::ParamType::Int;
    semis.min = -12;
    semis.max = 12;

    zb::SmoothedValue base, amount, ramp, steps;
    base.start = base.end = 1000;
    amount.start = amount.end = 1;
    ramp.start = -12;
    ramp.end = -6;
    steps.start = steps.end = 2.6;
    float source[zb::kChunkSize];
    // A constant -1 at an amount of 1 shifts by one unit: an octave down halves the cutoff, while
    // the level drops by 1 dB.
    std::fill (std::begin (source), std::end (source), -1.0f);

    TestNode node;
    node.params.resize (3);
    node.params[0].def = &cutoff;
    node.params[0].smoothed = &base;
    node.params[0].cvInputs.push_back ({ source, &amount });
    node.params[1].def = &level;
    node.params[1].smoothed = &ramp;
    node.params[1].cvInputs.push_back ({ source, &amount });
    node.params[2].def = &semis;
    node.params[2].smoothed = &steps;

    zb::Transport transport;
    zb::runNode (node, 0, zb::kChunkSize, true, false, transport);
    EXPECT_FLOAT_EQ (node.params[0].value, 500.0f) << "1000 Hz one octave down";
    EXPECT_FLOAT_EQ (node.params[2].value, 3.0f) << "rounded for non-float types";
    // Audio rate: a ramp across the whole chunk, plus cv per sample.
    EXPECT_FLOAT_EQ (node.params[1].samples[0], -13.0f);
    // Halfway through the 32 samples the ramp from -12 to -6 has reached -9, and the control input
    // takes off 1.
    EXPECT_FLOAT_EQ (node.params[1].samples[16], -10.0f);

    // A marker value: if runNode treated the second half as an update point, it would overwrite
    // the -1.
    node.updateIndex = -1;
    zb::runNode (node, 16, 16, false, false, transport);
    EXPECT_EQ (node.updateIndex, -1) << "no update point mid-chunk";
    EXPECT_FLOAT_EQ (node.params[1].samples[16], -10.0f) << "the ramp does not restart at a sub-block";
}
} // namespace
