// The C-style surface of the slot engine. No exception crosses it: every entry point that can
// throw catches and reports through the result and the last-error text.

#include "zb_engine.h"

#include "package/ParsedPlugin.h"
#include "runtime/Engine.h"
#include "runtime/EngineErrors.h"
#include "runtime/ParameterMapping.h"

#include <cstring>
#include <new>

using zb::Engine;

namespace
{
// Null stands for three cases alike: no engine, nothing loaded, or an index out of range. The
// result points into the loaded plug-in without sharing ownership, so it must not be kept across a
// load. It reads the control side's plain shared_ptr, so callers belong on the control thread.
const zb::Parameter* parameterAt (Engine* e, int index)
{
    if (e == nullptr || e->loadedPlugin() == nullptr)
        return nullptr;
    const auto& params = e->loadedPlugin()->manifest.parameters;
    // With 3 parameters, 0 to 2 give a pointer, while -1 and 3 give null.
    return index >= 0 && (size_t) index < params.size() ? &params[(size_t) index] : nullptr;
}

const zb::Preset* presetAt (Engine* e, int index)
{
    if (e == nullptr || e->loadedPlugin() == nullptr)
        return nullptr;
    const auto& presets = e->loadedPlugin()->presets;
    return index >= 0 && (size_t) index < presets.size() ? &presets[(size_t) index] : nullptr;
}

// Returns a pointer into the plug-in's own string, or to a static "" when the parameter or option
// does not exist, so the caller gets a readable string either way and frees nothing.
const char* optionText (Engine* e, int index, int option, bool label)
{
    const auto* p = parameterAt (e, index);
    if (p == nullptr)
        return "";
    // The range test below runs against the list picked here, so an option that has a value but no
    // label yields "" for its label.
    const auto& list = label ? p->optionLabels : p->optionValues;
    return option >= 0 && (size_t) option < list.size() ? list[(size_t) option].c_str() : "";
}

// Dereferences the engine unchecked: callers test for null first. The text is a plain std::string,
// written without a lock, so this is for control-thread entry points only. Handing the result back
// lets a caller store the text and return in one statement.
int failWith (Engine* e, const std::string& text, int result)
{
    e->lastError = text;
    return result;
}
} // namespace

extern "C"
{
    zb::Engine* zb_engine_create (double sampleRate, int blockSize)
    {
        // Tested before construction because a constructor has no result code to report a bad rate
        // with.
        if (! Engine::isUsableRate (sampleRate))
            return nullptr;
        try
        {
            return new Engine (sampleRate, blockSize);
        }
        catch (...)
        {
            // Null is the whole failure report here: with no engine there is no last-error text to
            // fill.
            return nullptr;
        }
    }

    // Null is allowed, as delete ignores it. No thread may still be inside a call on this engine,
    // and strings lent out by it or by a plug-in only it kept alive end here.
    void zb_engine_destroy (zb::Engine* engine) { delete engine; }

    int zb_engine_prepare (zb::Engine* engine, double sampleRate, int blockSize)
    {
        // A missing engine is -2 here, whereas load, load_sample and set_state answer -1 for it.
        if (engine == nullptr)
            return -2;
        try
        {
            return engine->prepare (sampleRate, blockSize);
        }
        catch (const std::exception& e)
        {
            return failWith (engine, e.what(), -1);
        }
    }

    int zb_engine_load (zb::Engine* engine, const zb::PackageEntry* entries, int count)
    {
        if (engine == nullptr)
            return -1;
        // Null entries with a count of 0 pass, and the engine then judges an empty package.
        if (entries == nullptr && count > 0)
            return failWith (engine, zb::errors::nullEntries, -1);
        try
        {
            zb::PackageFiles files;
            for (int i = 0; i < count; ++i)
            {
                const auto& entry = entries[i];
                // An entry without a name is skipped and does not fail the load.
                if (entry.name == nullptr)
                    continue;
                const auto* first = static_cast<const unsigned char*> (entry.bytes);
                // Looked up by name, so a repeated name lands on the same bytes and the last entry
                // wins. That is why the null branch below clears: it must also empty what an
                // earlier duplicate stored.
                auto& bytes = files[entry.name];
                // Copies, so the caller may release its entries once this call returns.
                if (first != nullptr)
                    bytes.assign (first, first + entry.size);
                else
                    bytes.clear();
            }
            return engine->load (std::move (files));
        }
        catch (const std::exception& e)
        {
            return failWith (engine, e.what(), -1);
        }
    }

    int zb_engine_load_sample (zb::Engine* engine, const char* slotId, const void* bytes, size_t size, const char* displayName)
    {
        if (engine == nullptr)
            return -1;
        // The engine takes the slot id as std::string, which must not be built from null. A
        // missing display name is harmless and becomes "" below.
        if (slotId == nullptr || bytes == nullptr)
            return failWith (engine, zb::errors::nullSample, -1);
        try
        {
            return engine->loadSample (slotId, bytes, size, displayName != nullptr ? displayName : "");
        }
        catch (const std::exception& e)
        {
            return failWith (engine, e.what(), -1);
        }
    }

    // Has no try block because the engine's render is noexcept. With a null engine the output
    // buffers are left untouched, not silenced.
    void zb_engine_render (zb::Engine* engine, const float* const* inputs, float* const* outputs, int count)
    {
        if (engine != nullptr)
            engine->render (inputs, outputs, count);
    }

    void zb_engine_midi (zb::Engine* engine, const unsigned char* bytes, int length, int sampleOffset)
    {
        if (engine != nullptr)
            engine->queueMidi (bytes, length, sampleOffset);
    }

    // Returns nothing, so a dropped change is not reported to the caller. The mapping from
    // normalised to plain value happens inside the engine, against the newest instance handed
    // over.
    void zb_engine_set_param (zb::Engine* engine, int index, double normalizedValue, int sampleOffset)
    {
        if (engine != nullptr)
            engine->queueNormalizedParameter (index, normalizedValue, sampleOffset);
    }

    void zb_engine_select_preset (zb::Engine* engine, int preset, int sampleOffset)
    {
        if (engine != nullptr)
            engine->queuePreset (preset, sampleOffset);
    }

    void zb_engine_transport (zb::Engine* engine, double bpm, double beatPosition, int playing, int sampleOffset)
    {
        if (engine != nullptr)
            engine->queueTransport (bpm, beatPosition, playing != 0, sampleOffset);
    }

    int zb_engine_latency (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? engine->latency() : 0;
    }

    int zb_engine_param_count (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? (int) engine->loadedPlugin()->manifest.parameters.size() : 0;
    }

    int zb_engine_param_info (zb::Engine* engine, int index, zb::ParamInfo* info)
    {
        const auto* p = parameterAt (engine, index);
        if (p == nullptr || info == nullptr)
            return -1;
        info->id = p->id.c_str();
        info->name = p->name.c_str();
        info->group = p->group.c_str();
        info->unit = p->unit.c_str();
        info->type = p->type;
        info->slot = p->slot;
        info->min = p->min;
        info->max = p->max;
        info->defaultValue = p->defaultValue;
        // Zero for other types, so a host looping over options does nothing for them.
        info->optionCount = p->type == zb::Parameter::typeEnum ? (int) p->optionValues.size() : 0;
        info->automatable = p->automatable;
        return 0;
    }

    double zb_engine_param_value (zb::Engine* engine, int index)
    {
        // The bounds match the engine's mirror of 64 values: 63 is passed on, 64 gives 0.0.
        if (engine == nullptr || index < 0 || index > 63)
            return 0.0;
        // Only atomics here: safe from either thread.
        return engine->parameterValue (index);
    }

    // An unknown parameter gives 0.0, which looks the same as a genuine 0.0; the caller must check
    // the index against the count first.
    double zb_engine_param_to_normalized (zb::Engine* engine, int index, double plainValue)
    {
        const auto* p = parameterAt (engine, index);
        return p != nullptr ? zb::toNormalized (*p, plainValue) : 0.0;
    }

    double zb_engine_param_from_normalized (zb::Engine* engine, int index, double normalizedValue)
    {
        const auto* p = parameterAt (engine, index);
        return p != nullptr ? zb::fromNormalized (*p, normalizedValue) : 0.0;
    }

    // Returns the full text length without the terminator, even when the copy was cut, so a result
    // of bufferLength or more means truncation.
    int zb_engine_param_text (zb::Engine* engine, int index, double plainValue, char* buffer, int bufferLength)
    {
        const auto* p = parameterAt (engine, index);
        if (p == nullptr || buffer == nullptr || bufferLength <= 0)
            return -1;
        try
        {
            const auto text = zb::displayText (*p, plainValue);
            // One byte is kept for the terminator. For 10 characters and a buffer of 8, n is 7,
            // buffer[7] ends the text and the result is 10.
            const size_t n = std::min (text.size(), (size_t) bufferLength - 1);
            std::memcpy (buffer, text.data(), n);
            buffer[n] = '\0';
            return (int) text.size();
        }
        catch (const std::exception&)
        {
            // The checks above guarantee at least one byte, so a failure still leaves a valid
            // empty string.
            buffer[0] = '\0';
            return -1;
        }
    }

    const char* zb_engine_param_option_value (zb::Engine* engine, int index, int option) { return optionText (engine, index, option, false); }

    const char* zb_engine_param_option_label (zb::Engine* engine, int index, int option) { return optionText (engine, index, option, true); }

    int zb_engine_preset_count (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? (int) engine->loadedPlugin()->presets.size() : 0;
    }

    // The pointer borrows from the loaded plug-in; copy the text if it has to outlive the next
    // load.
    const char* zb_engine_preset_id (zb::Engine* engine, int preset)
    {
        const auto* p = presetAt (engine, preset);
        return p != nullptr ? p->id.c_str() : "";
    }

    const char* zb_engine_preset_name (zb::Engine* engine, int preset)
    {
        const auto* p = presetAt (engine, preset);
        return p != nullptr ? p->name.c_str() : "";
    }

    const char* zb_engine_plugin_id (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? engine->loadedPlugin()->manifest.id.c_str() : "";
    }

    const char* zb_engine_plugin_version (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? engine->loadedPlugin()->manifest.version.c_str() : "";
    }

    const char* zb_engine_plugin_hash (zb::Engine* engine)
    {
        return engine != nullptr && engine->loadedPlugin() != nullptr ? engine->loadedPlugin()->hash.c_str() : "";
    }

    int zb_engine_is_instrument (zb::Engine* engine)
    {
        // Three answers: -1 nothing loaded, 0 no, 1 yes. Testing for non-zero alone would take -1
        // for an instrument.
        if (engine == nullptr || engine->loadedPlugin() == nullptr)
            return -1;
        return engine->loadedPlugin()->manifest.isInstrument ? 1 : 0;
    }

    // Call once with a null buffer to learn the length, then again with at least one byte more.
    int zb_engine_get_state (zb::Engine* engine, char* buffer, int bufferLength)
    {
        if (engine == nullptr)
            return -2;
        try
        {
            const auto text = engine->getState();
            // All or nothing, since cut JSON would not parse. A state of 10 bytes needs a buffer
            // of 11; with 10 the buffer stays untouched and the result is still 10, so the caller
            // must compare.
            if (buffer != nullptr && bufferLength > 0 && text.size() < (size_t) bufferLength)
                std::memcpy (buffer, text.c_str(), text.size() + 1);
            return (int) text.size();
        }
        catch (const std::exception& e)
        {
            return failWith (engine, e.what(), -1);
        }
    }

    int zb_engine_set_state (zb::Engine* engine, const char* json)
    {
        if (engine == nullptr)
            return -1;
        // Checked here because the engine takes a std::string, which cannot be made from null.
        if (json == nullptr)
            return failWith (engine, zb::errors::nullState, -1);
        try
        {
            return engine->setState (json);
        }
        catch (const std::exception& e)
        {
            return failWith (engine, e.what(), -1);
        }
    }

    // Points into the engine's own string, which the next failure may overwrite or reallocate, so
    // copy it at once. These wrappers never clear it on success: read it only after a failing
    // result.
    const char* zb_engine_last_error (zb::Engine* engine)
    {
        return engine != nullptr ? engine->lastError.c_str() : zb::errors::noEngine;
    }
}
