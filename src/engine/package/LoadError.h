#pragma once

#include <stdexcept>
#include <string>

namespace zb
{
/** Bad package content, located by a JSON-path-like text: what() is "location: message".

    The only exception of the package reader and graph compiler; it never crosses the engine
    interface, where it becomes a failed load and the last-error text.
*/
class LoadError : public std::runtime_error
{
public:
    LoadError (const std::string& location, const std::string& message)
        : std::runtime_error (location + ": " + message)
    {
    }
};
} // namespace zb
