/*
 * Parses package JSON and pulls typed values out of it, reporting bad input by exceptions.
 * readJsonEntry parses one entry; readString and readNumber build on requireKey, which finds a
 * member or throws, and then check its type. They report a missing key at the given location and a
 * wrong type at the location plus the key.
 */
#include "package/JsonReaders.h"

#include "package/LoadError.h"

namespace zb
{
Json readJsonEntry (const PackageFiles& files, const std::string& name)
{
    const auto it = files.find (name);
    if (it == files.end())
        throw LoadError (name, "missing");

    const auto& bytes = it->second;
    // Checked before parsing, so an oversized entry never reaches the parser.
    if (bytes.size() > kMaxJsonEntryBytes)
        throw LoadError (name, "larger than 256 KB");

    try
    {
        // The last two arguments turn exceptions on, which the catch below depends on, and make
        // comments in the text an error.
        return Json::parse (bytes.begin(), bytes.end(), nullptr, true, false);
    }
    // Number overflow ("1e400") is the library's out_of_range, not a parse_error: it is
    // still bad JSON text and gets the entry's location rather than none.
    catch (const nlohmann::json::exception& e)
    {
        throw LoadError (name, std::string ("not valid JSON: ") + e.what());
    }
}

// Returns a reference into value, so the document must outlive it. A key whose value is null
// counts as present.
const Json& requireKey (const Json& value, const std::string& key, const std::string& location)
{
    if (value.is_object())
    {
        const auto it = value.find (key);
        if (it != value.end())
            return *it;
    }
    throw LoadError (location, "missing '" + key + "'");
}

std::string readString (const Json& value, const std::string& key, const std::string& location)
{
    const auto& member = requireKey (value, key, location);
    if (! member.is_string())
        throw LoadError (location + "." + key, "must be a string");
    return member.get<std::string>();
}

std::string readOptString (const Json& value, const std::string& key, const std::string& location, const std::string& fallback)
{
    if (! value.is_object())
        return fallback;
    const auto it = value.find (key);
    if (it == value.end())
        return fallback;
    // A key that is present with null throws here; the fallback covers a missing key or a value
    // that is no object.
    if (! it->is_string())
        throw LoadError (location + "." + key, "must be a string");
    return it->get<std::string>();
}

double readNumber (const Json& value, const std::string& key, const std::string& location)
{
    const auto& member = requireKey (value, key, location);
    if (! member.is_number())
        throw LoadError (location + "." + key, "must be a number");
    const double v = member.get<double>();
    // Written as a negated range so that NaN fails as well; finite values beyond 1e300 in size are
    // also rejected.
    if (! (v <= 1e300 && v >= -1e300))
        throw LoadError (location + "." + key, "must be finite");
    return v;
}

ParamValue readScalar (const Json& value, const std::string& location)
{
    ParamValue v;
    if (value.is_number())
    {
        v.kind = ParamValue::number;
        // Integers become doubles, so those beyond 2 to the power 53 may be rounded.
        v.num = value.get<double>();
    }
    else if (value.is_boolean())
    {
        v.kind = ParamValue::boolean;
        v.b = value.get<bool>();
    }
    else if (value.is_string())
    {
        v.kind = ParamValue::string;
        v.str = value.get<std::string>();
    }
    else
    {
        throw LoadError (location, "must be a number, bool or string");
    }
    return v;
}

void forEachInSequence (const Json& value, const std::function<void (const Json&)>& visit)
{
    if (value.is_null())
        return;
    if (value.is_array() || value.is_object())
    {
        // For an object this visits the member values and drops the keys.
        for (const auto& element : value)
            visit (element);
        return;
    }
    // A lone scalar is visited as if it were a list of one.
    visit (value);
}

void expectObject (const Json& value, bool nullAllowed)
{
    if (value.is_object() || (nullAllowed && value.is_null()))
        return;
    // This is the library's own type_error and not a LoadError, so it carries no package location.
    throw nlohmann::json::type_error::create (302, std::string ("type must be object, but is ") + value.type_name(), &value);
}

bool isJsonInteger (const Json& value)
{
    return value.is_number_integer(); // true for signed and unsigned literals, false for floats
}
} // namespace zb
