/*
 * Saves the loaded package's parameter values and sample slots as JSON text and restores them from
 * it. getState only reads. setState first checks the text against the loaded package and gathers
 * the changes, then makes sure the command ring has room, and only after that touches the mirror
 * and queues the changes for the audio thread, which picks them up at a chunk start.
 */
#include "Engine.h"

#include "package/LoadError.h"
#include "package/ParsedPlugin.h"
#include "runtime/EngineErrors.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zb
{

// The state text is stored in hosts' projects: keep the keys, their order and the value forms.
std::string Engine::getState() const
{
    if (loaded == nullptr)
        return "{}";

    const auto& manifest = loaded->manifest;
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["plugin"] = manifest.id;
    // Version and hash are recorded, but setState compares only the plugin id, so a state saved
    // with another version of the same package is accepted.
    state["version"] = manifest.version;
    state["hash"] = loaded->hash;

    auto params = nlohmann::ordered_json::object();
    for (size_t i = 0; i < manifest.parameters.size(); ++i)
    {
        const auto& p = manifest.parameters[i];
        const double v = parameterValue ((int) i);
        // Enums are stored by option value instead of by index; the clamp keeps a stray index
        // inside the list.
        if (p.type == Parameter::typeEnum && ! p.optionValues.empty())
            params[p.id] = p.optionValues[(size_t) std::clamp ((int) v, 0, (int) p.optionValues.size() - 1)];
        else if (p.type == Parameter::typeBool)
            params[p.id] = v >= 0.5;
        else
            params[p.id] = v; // a double: whole numbers keep their ".0"
    }
    state["params"] = std::move (params);

    auto samples = nlohmann::ordered_json::object();
    for (size_t i = 0; i < manifest.samples.size(); ++i)
    {
        // A slot without an entry in slotStates is written as default.
        const auto* slot = i < slotStates.size() ? &slotStates[i] : nullptr;
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        if (slot != nullptr && slot->user)
        {
            // Only the hash and the name are stored, not the audio itself.
            entry["hash"] = slot->hash;
            entry["name"] = slot->name;
        }
        else
        {
            entry["default"] = true;
        }
        samples[manifest.samples[i].id] = std::move (entry);
    }
    state["samples"] = std::move (samples);

    // A display name arrives from the host as raw bytes: one that is not UTF-8 must not cost
    // the project its whole state, so such bytes become U+FFFD.
    return state.dump (-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns 0 on success, -1 when the text is not a JSON object, and -2 when no plugin is loaded,
// the state belongs to another plugin or the ring lacks room. On failure lastError holds the
// reason and no value has been changed.
int Engine::setState (const std::string& text)
{
    collectGarbage();

    if (loaded == nullptr)
    {
        lastError = errors::noPlugin;
        return -2;
    }

    nlohmann::ordered_json state;
    try
    {
        state = nlohmann::ordered_json::parse (text);
    }
    catch (const std::exception& e)
    {
        lastError = e.what();
        return -1;
    }
    if (! state.is_object())
    {
        lastError = errors::stateNotObject;
        return -1;
    }

    const auto& manifest = loaded->manifest;
    // The type is checked first because get would throw on a value that is not a string, and this
    // line is outside the try block.
    const auto plugin = state.contains ("plugin") && state["plugin"].is_string() ? state["plugin"].get<std::string>() : std::string();
    if (plugin != manifest.id)
    {
        lastError = errors::otherPlugin;
        return -2;
    }

    std::vector<std::pair<int, double>> accepted;
    if (const auto params = state.find ("params"); params != state.end() && params->is_object())
    {
        for (const auto& [key, value] : params->items())
        {
            const int index = manifest.findParameter (key);
            // Unknown keys are skipped, so a state with parameters this package lacks still
            // restores the others.
            if (index < 0)
                continue;

            ParamValue scalar;
            if (value.is_string())
            {
                scalar.kind = ParamValue::string;
                scalar.str = value.get<std::string>();
            }
            else if (value.is_boolean())
            {
                scalar.kind = ParamValue::boolean;
                scalar.b = value.get<bool>();
            }
            else if (value.is_number())
            {
                scalar.kind = ParamValue::number;
                scalar.num = value.get<double>();
            }
            else
            {
                continue;
            }

            try
            {
                accepted.emplace_back (index, manifest.parameters[(size_t) index].parseValue (scalar, "state"));
            }
            catch (const LoadError&)
            {
                // A value the parameter no longer accepts keeps the current one.
            }
        }
    }

    std::vector<int> clears;
    if (const auto samples = state.find ("samples"); samples != state.end() && samples->is_object())
    {
        for (const auto& [key, value] : samples->items())
        {
            const int slot = manifest.findSampleSlot (key);
            if (slot < 0 || (value.is_object() && value.contains ("hash")))
                continue; // the host hands hashed samples back through loadSample
            // Only a slot that holds a user sample needs a command. Slots the state does not
            // mention stay as they are.
            if ((size_t) slot < slotStates.size() && slotStates[(size_t) slot].user)
                clears.push_back (slot);
        }
    }

    // All or nothing: a state that half reached the audio thread would be worse than none.
    if (commands.freeSpace() < accepted.size() + clears.size())
    {
        lastError = errors::busy;
        return -2;
    }

    for (const auto& [index, value] : accepted)
    {
        // The mirror must be written here, since the audio thread's setValue case updates only the
        // instance.
        setMirror (index, value);
        EngineCommand c;
        c.kind = EngineCommand::setValue;
        c.index = index;
        c.value = value;
        commands.push (c);
    }
    // Each clear was counted as one command in the space check above.
    for (int slot : clears)
        clearSample (manifest.samples[(size_t) slot].id);

    return 0;
}

} // namespace zb
