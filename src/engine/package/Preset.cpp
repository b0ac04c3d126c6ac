/*
 * Reads the preset documents a manifest lists and checks them against that manifest, so it needs a
 * finished Manifest. parsePresets calls parsePreset once per listed id, and one bad preset fails
 * the whole load. Values keep their raw scalar form; samples become a hash and name or a reset.
 */
#include "package/Preset.h"

#include "package/LoadError.h"

namespace zb
{
namespace
{
    Preset parsePreset (const PackageFiles& files, const Manifest& manifest, const std::string& presetId)
    {
        const std::string E = "presets/" + presetId + ".json";
        const auto root = readJsonEntry (files, E);
        Preset preset;

        if (readString (root, "format", E) != "zb-preset/1")
            throw LoadError (E, "not zb-preset/1");

        preset.id = readString (root, "id", E);
        if (preset.id != presetId)
            throw LoadError (E, "id does not match the file name");

        preset.name = readString (root, "name", E);

        const auto& values = requireKey (root, "values", E);
        if (! values.is_object())
            throw LoadError (E + ".values", "must be an object");
        for (const auto& [key, v] : values.items())
        {
            // Looked up before the value is read, so an unknown key is dropped whatever its shape,
            // even an array.
            const int index = manifest.findParameter (key);
            if (index < 0)
                continue; // values for parameters this version lacks are dropped
            const auto L = E + ".values." + key;
            auto scalar = readScalar (v, L);
            // Called only for its checks: the result is discarded and the raw scalar kept, which
            // the engine parses again when it builds its starting values.
            manifest.parameters[(size_t) index].parseValue (scalar, L);
            preset.values.emplace_back (key, std::move (scalar));
        }

        if (root.contains ("samples"))
        {
            const auto& samples = root.at ("samples");
            expectObject (samples, true);
            if (samples.is_object())
                for (const auto& [slot, v] : samples.items())
                {
                    const auto L = E + ".samples." + slot;
                    // Unlike an unknown parameter, an unknown sample slot is an error.
                    if (manifest.findSampleSlot (slot) < 0)
                        throw LoadError (L, "not a sample slot");
                    PresetSample entry;
                    // Null, or an object without a hash, leaves reset at true.
                    if (v.is_object() && v.contains ("hash"))
                    {
                        entry.reset = false;
                        entry.hash = readString (v, "hash", L);
                        entry.name = readOptString (v, "name", L, "");
                    }
                    preset.samples.emplace_back (slot, std::move (entry));
                }
        }
        return preset;
    }
} // namespace

std::vector<Preset> parsePresets (const PackageFiles& files, const Manifest& manifest)
{
    std::vector<Preset> presets;
    presets.reserve (manifest.presetIds.size());
    for (const auto& id : manifest.presetIds)
        presets.push_back (parsePreset (files, manifest, id));
    return presets;
}
} // namespace zb
