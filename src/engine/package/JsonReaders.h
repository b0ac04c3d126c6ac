#pragma once

#include "package/PackageFiles.h"
#include "package/ParamValue.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace zb
{
/** Package JSON keeps members in file order; lookups compare keys exactly. */
using Json = nlohmann::ordered_json;

/** Largest JSON entry; exactly this many bytes is accepted. */
constexpr size_t kMaxJsonEntryBytes = 262144;

/** Parses one entry strictly (no comments, nothing after the value); failures are located
    at the entry name: "missing", "larger than 256 KB", "not valid JSON: <parser text>". */
Json readJsonEntry (const PackageFiles& files, const std::string& name);

/** The member, or "missing '<key>'" at location. */
const Json& requireKey (const Json& value, const std::string& key, const std::string& location);

std::string readString (const Json& value, const std::string& key, const std::string& location);
std::string readOptString (const Json& value, const std::string& key, const std::string& location, const std::string& fallback);

/** A JSON number within +-1e300 (out-of-range literals read as infinities and fail as "must be finite"). */
double readNumber (const Json& value, const std::string& key, const std::string& location);

/** A number, bool or string, else "must be a number, bool or string" at location. */
ParamValue readScalar (const Json& value, const std::string& location);

/** Visits a value read as a sequence: array elements, object member values, a lone value
    as one element, null as none. */
void forEachInSequence (const Json& value, const std::function<void (const Json&)>& visit);

/** Raises the JSON library's own type error unless the value is an object (or null, when
    allowed): the few shape errors that carry no location. */
void expectObject (const Json& value, bool nullAllowed);

/** True for a JSON integer literal (signed or unsigned), false for 3.0 and for non-numbers. */
bool isJsonInteger (const Json& value);
} // namespace zb
