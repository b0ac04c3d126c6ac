#pragma once

#include <string>

namespace zb::errors
{

// The sentences the engine interface leaves in its last-error text. Hosts show them and
// some match on them, so keep them stable.
inline constexpr const char* noEngine = "no engine";
inline constexpr const char* noPlugin = "no plugin loaded";
inline constexpr const char* busy = "engine busy";
inline constexpr const char* loadBusy = "engine busy: the audio thread is not consuming loads";
inline constexpr const char* otherPlugin = "state belongs to a different plugin";
inline constexpr const char* nullEntries = "package entries are missing";
inline constexpr const char* nullSample = "sample slot id and bytes are required";
inline constexpr const char* nullState = "state text is missing";
inline constexpr const char* badRate = "unsupported engine sample rate";
inline constexpr const char* stateNotObject = "state is not a JSON object";

/** "unknown sample slot 'kick'". May allocate. */
inline std::string unknownSlot (const std::string& id)
{
    return "unknown sample slot '" + id + "'";
}

} // namespace zb::errors
