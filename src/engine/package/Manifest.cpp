/*
 * Turns a package's manifest.json into a checked Manifest and stops with an exception at the first
 * broken rule it meets. Identity and engine profile are read first, then the parameters, whose ids
 * and slots are collected because later sections are checked against them. The presets follow, and
 * the default must be among them. parseParameter runs its defaults through constrain; parseValue,
 * which also serves preset values, refuses what does not fit and constrains other numbers.
 */
#include "package/Manifest.h"

#include "graph/EngineProfile.h"
#include "package/Identifiers.h"
#include "package/LoadError.h"

#include <cmath>
#include <set>

namespace zb
{
double Parameter::constrain (double x) const
{
    // NaN goes first: fmax and fmin return their other argument for a NaN, so the clamp would turn
    // it into min instead of the default.
    if (std::isnan (x))
        x = defaultValue;
    x = std::fmin (std::fmax (x, min), max);

    switch (type)
    {
        case typeInt:
        case typeEnum:
            return std::floor (x + 0.5);
        case typeBool:
            return x >= 0.5 ? 1.0 : 0.0;
        default:
            break;
    }

    // The grid starts at min, not at zero: with min 1 and step 4, 6.9 gives floor (1.475 + 0.5) =
    // 1 step and lands on 5. A step of zero or less leaves the value as clamped.
    if (step > 0.0)
    {
        x = std::floor ((x - min) / step + 0.5) * step + min;
        // Rounding can overshoot: with 0..10 and step 4, 10 rounds to 3 steps, or 12, and comes
        // back to 10. So max stays reachable even off the grid.
        x = std::fmin (std::fmax (x, min), max);
    }
    return x;
}

// Strict where constrain is lenient: the scalar's kind must match the type, and a number out of
// range is an error, not clamped.
double Parameter::parseValue (const ParamValue& value, const std::string& location) const
{
    switch (type)
    {
        case typeBool:
            if (value.kind != ParamValue::boolean)
                throw LoadError (location, "must be true or false");
            return value.b ? 1.0 : 0.0;

        case typeEnum:
            if (value.kind != ParamValue::string)
                throw LoadError (location, "must be an option value");
            // Options match by value, not by label or index; the position found is the plain
            // value, so the second of three options gives 1.0.
            for (size_t i = 0; i < optionValues.size(); ++i)
                if (optionValues[i] == value.str)
                    return (double) i;
            throw LoadError (location, "'" + value.str + "' is not an option");

        default:
            if (value.kind != ParamValue::number)
                throw LoadError (location, "must be a number");
            if (value.num < min || value.num > max)
                throw LoadError (location, "is outside the parameter's range");
            // The value is in range by now, so this only rounds or snaps it: 2.6 for an int in
            // 0..10 becomes 3.
            return constrain (value.num);
    }
}

int Manifest::findParameter (const std::string& wanted) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == wanted)
            return (int) i;
    return -1;
}

int Manifest::findSampleSlot (const std::string& wanted) const
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].id == wanted)
            return (int) i;
    return -1;
}

Parameter parseParameter (const Json& value, const std::string& L)
{
    Parameter p;

    const auto& id = requireKey (value, "id", L);
    if (! id.is_string())
        throw LoadError (L + ".id", "must be a string");
    p.id = id.get<std::string>();
    if (! isParamId (p.id))
        throw LoadError (L, "bad parameter id");

    const auto& slot = requireKey (value, "slot", L);
    // Compared as a double before the conversion to int, so a huge literal such as 4294967297 is
    // refused instead of wrapping to slot 1.
    if (! isJsonInteger (slot) || slot.get<double>() < 1.0 || slot.get<double>() > 64.0)
        throw LoadError (L, "slot must be 1..64");
    p.slot = slot.get<int>();

    p.name = readString (value, "name", L);
    p.group = readOptString (value, "group", L, "");
    p.description = readOptString (value, "description", L, "");
    p.unit = readOptString (value, "unit", L, "none");

    const auto type = readString (value, "type", L);

    const auto scale = readOptString (value, "scale", L, "linear");
    p.scale = scale == "log" ? Parameter::scaleLog : scale == "exp" ? Parameter::scaleExp
                                                                    : Parameter::scaleLinear;

    if (value.contains ("automatable"))
        p.automatable = value.at ("automatable").get<bool>(); // the library's own error for a non-bool

    // Read whatever the type, though constrain applies it only to floats.
    if (value.contains ("step"))
        p.step = readNumber (value, "step", L);

    if (type == "float" || type == "int")
    {
        p.type = type == "float" ? Parameter::typeFloat : Parameter::typeInt;
        p.min = readNumber (value, "min", L);
        p.max = readNumber (value, "max", L);
        if (! (p.max > p.min))
            throw LoadError (L, "min must be below max");
        if (p.scale == Parameter::scaleLog && ! (p.min > 0.0))
            throw LoadError (L, "a log scale needs min > 0");
        p.defaultValue = readNumber (value, "default", L);
        // Checked before the constrain below, which would otherwise pull a bad default into range
        // unnoticed.
        if (p.defaultValue < p.min || p.defaultValue > p.max)
            throw LoadError (L, "default is outside min..max");
    }
    else if (type == "bool")
    {
        p.type = Parameter::typeBool;
        p.min = 0.0;
        p.max = 1.0;
        // Absent or not a bool: one message, as for the enum's options.
        const auto def = value.find ("default");
        if (def == value.end() || ! def->is_boolean())
            throw LoadError (L, "default must be true or false");
        p.defaultValue = def->get<bool>() ? 1.0 : 0.0;
    }
    else if (type == "enum")
    {
        p.type = Parameter::typeEnum;
        const auto options = value.find ("options");
        if (options == value.end() || ! options->is_array() || options->size() < 2 || options->size() > 32)
            throw LoadError (L, "enum needs 2..32 options");
        for (const auto& option : *options)
        {
            p.optionValues.push_back (readString (option, "value", L + ".options"));
            p.optionLabels.push_back (readString (option, "label", L + ".options"));
        }
        p.min = 0.0;
        p.max = (double) p.optionValues.size() - 1.0;
        // The default is written as an option value and looked up in optionValues, which must be
        // filled by now.
        const auto& def = requireKey (value, "default", L);
        p.defaultValue = p.parseValue (readScalar (def, L + ".default"), L + ".default");
    }
    else
    {
        throw LoadError (L, "type must be float, int, bool or enum");
    }

    // Last, since it needs type, min, max and step: a float default of 0.3 with min 0 and step
    // 0.25 is stored as 0.25.
    p.defaultValue = p.constrain (p.defaultValue);
    return p;
}

namespace
{
    // Converted the JSON library's way (3.7 reads as 3; a non-number raises its own error),
    // but a number outside int range matches no slot instead of overflowing.
    int retiredSlot (const Json& slot)
    {
        if (slot.is_number_float())
        {
            const double d = slot.get<double>();
            // 0 stands for no match, as live slots start at 1. The test also turns away
            // infinities, which must not reach the cast.
            return (d > -1e9 && d < 1e9) ? (int) d : 0;
        }
        if (slot.is_number_unsigned())
            return slot.get<uint64_t>() <= 64 ? (int) slot.get<uint64_t>() : 0;
        if (slot.is_number_integer())
        {
            const auto v = slot.get<int64_t>();
            return (v >= 0 && v <= 64) ? (int) v : 0;
        }
        return slot.get<int>();
    }
} // namespace

Manifest parseManifest (const PackageFiles& files)
{
    const auto root = readJsonEntry (files, "manifest.json");
    const std::string M = "manifest";
    Manifest m;

    if (readString (root, "format", M) != "zb-plugin/1")
        throw LoadError (M + ".format", "not zb-plugin/1");

    m.id = readString (root, "id", M);
    if (! isPluginId (m.id))
        throw LoadError (M + ".id", "bad plugin id");

    m.version = readString (root, "version", M);
    if (! isVersion (m.version))
        throw LoadError (M + ".version", "bad version");

    m.name = readString (root, "name", M);

    const auto kind = readString (root, "kind", M);
    if (kind != "instrument" && kind != "effect")
        throw LoadError (M + ".kind", "must be instrument or effect");
    m.isInstrument = kind == "instrument";

    const auto& engine = requireKey (root, "engine", M);
    m.profile = readString (engine, "profile", M + ".engine");
    if (m.profile != engineProfile().name)
        throw LoadError (M + ".engine.profile", "profile '" + m.profile + "' is not supported by this engine");

    const auto& parameters = requireKey (root, "parameters", M);
    if (! parameters.is_array() || parameters.size() > 64)
        throw LoadError (M + ".parameters", "must be an array of at most 64");

    // Both sets outlive the loop: retired entries are checked against ids and slots, sample slots
    // against ids.
    std::set<std::string> ids;
    std::set<int> slots;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto p = parseParameter (parameters[i], M + ".parameters[" + std::to_string (i) + "]");
        if (! ids.insert (p.id).second)
            throw LoadError (M + ".parameters." + p.id, "duplicate id");
        if (! slots.insert (p.slot).second)
            throw LoadError (M + ".parameters." + p.id, "duplicate slot");
        m.parameters.push_back (std::move (p));
    }

    // Runs after the parameter loop because it needs the full sets. A retired entry may omit its
    // slot, and then only its id is held back.
    if (root.contains ("retired"))
        forEachInSequence (root.at ("retired"), [&] (const Json& retired)
                           {
                const auto id = readString (retired, "id", M + ".retired");
                if (ids.count (id) != 0)
                    throw LoadError (M + ".retired", "retired id '" + id + "' is reused");
                if (retired.contains ("slot") && slots.count (retiredSlot (retired.at ("slot"))) != 0)
                    throw LoadError (M + ".retired", "retired slot is reused"); });

    if (root.contains ("samples"))
    {
        std::set<std::string> sampleIds;
        forEachInSequence (root.at ("samples"), [&] (const Json& sample)
                           {
                SampleSlot s;
                s.id = readString (sample, "id", M + ".samples");
                const auto L = M + ".samples." + s.id;
                // Parameters and sample slots share one namespace: a slot named like a parameter
                // fails here just as a repeated slot does.
                if (! isParamId (s.id) || ids.count (s.id) != 0 || ! sampleIds.insert (s.id).second)
                    throw LoadError (L, "bad or duplicate id");
                s.name = readString (sample, "name", L);
                // A null default counts as none and leaves defaultEntry empty, which makes the
                // engine skip the slot when it decodes defaults.
                if (sample.contains ("default") && ! sample.at ("default").is_null())
                {
                    s.defaultEntry = readString (sample, "default", L);
                    // Only presence is checked; the bytes are decoded when the engine builds an
                    // instance.
                    if (files.count (s.defaultEntry) == 0)
                        throw LoadError (L, "default asset is not in the package");
                }
                m.samples.push_back (std::move (s)); });
    }

    forEachInSequence (requireKey (root, "presets", M), [&] (const Json& preset)
                       {
            // The id becomes part of an entry name in parsePreset, so its form is checked before
            // it is kept. List order is kept as well.
            if (! preset.is_string() || ! isPresetId (preset.get<std::string>()))
                throw LoadError (M + ".presets", "bad preset id");
            m.presetIds.push_back (preset.get<std::string>()); });

    // This also rules out an empty preset list, which passes the loop above.
    m.defaultPreset = readString (root, "defaultPreset", M);
    bool listed = false;
    for (const auto& id : m.presetIds)
        listed = listed || id == m.defaultPreset;
    if (! listed)
        throw LoadError (M + ".defaultPreset", "not in presets");

    const auto& io = requireKey (root, "io", M);
    const bool midiIn = requireKey (io, "midiIn", M + ".io").get<bool>(); // the library's own error for a non-bool
    if (midiIn != m.isInstrument)
        throw LoadError (M + ".io", "midiIn must match kind");

    return m;
}
} // namespace zb
