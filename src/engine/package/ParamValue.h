#pragma once

#include <string>

namespace zb
{
/** A JSON scalar as read from a package: preset values, node parameter values, map tables.
    Only the field of its kind is meaningful. */
struct ParamValue
{
    enum Kind : int
    {
        number = 0,
        boolean = 1,
        string = 2
    };

    int kind = number;
    double num = 0.0;
    bool b = false;
    std::string str;
};
} // namespace zb
