/*
 * Converts parameter values between the host's 0 to 1 range, the parameter's own units, display
 * text and the values of bound node parameters. Input is forced into range before it is used, and
 * results for a bound target are clamped to that target's limits. The functions keep no changing
 * state, so each result depends on the arguments alone.
 */
#include "ParameterMapping.h"

#include "math/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zb
{

double fromNormalized (const Parameter& p, double n) noexcept
{
    // Tested first because clamp lets NaN through.
    if (std::isnan (n))
        n = 0.0;
    n = std::clamp (n, 0.0, 1.0);

    if (p.type == Parameter::typeBool)
        return n >= 0.5 ? 1.0 : 0.0;

    if (p.type == Parameter::typeEnum)
    {
        // The range is cut into k equal bands. With 4 options, 0.5 gives 2, and 1.0 gives 4,
        // capped to 3. With no options the outer max yields 0.
        const double k = (double) p.optionValues.size();
        return std::max (0.0, std::min (std::floor (k * n), k - 1.0));
    }

    double v;
    // Needs a nonzero min and a max of the same sign. From 20 to 20000, 0.5 gives about 632.
    if (p.scale == Parameter::scaleLog)
        v = p.min * math::pow (p.max / p.min, n);
    else if (p.scale == Parameter::scaleExp)
        v = p.min + (p.max - p.min) * n * n * n;
    else
        v = p.min + (p.max - p.min) * n;
    return p.constrain (v);
}

double toNormalized (const Parameter& p, double x) noexcept
{
    const double v = p.constrain (x);

    if (p.type == Parameter::typeBool)
        return v;
    if (p.type == Parameter::typeEnum)
        return p.optionValues.empty() ? 0.0 : (v + 0.5) / (double) p.optionValues.size();
    // An empty range would divide by zero below.
    if (p.max <= p.min)
        return 0.0;
    if (p.scale == Parameter::scaleLog)
        return math::log (v / p.min) / math::log (p.max / p.min);
    if (p.scale == Parameter::scaleExp)
    {
        const double c = (v - p.min) / (p.max - p.min);
        return c <= 0.0 ? 0.0 : math::pow (c, 1.0 / 3.0);
    }
    return (v - p.min) / (p.max - p.min);
}

std::string displayText (const Parameter& p, double x)
{
    const double v = p.constrain (x);
    char text[64];

    if (p.type == Parameter::typeEnum)
    {
        const auto i = (size_t) std::max (0, (int) v);
        return i < p.optionLabels.size() ? p.optionLabels[i] : std::string();
    }
    if (p.type == Parameter::typeBool)
        return v >= 0.5 ? "On" : "Off";

    if (p.unit == "Hz" && v >= 1000.0)
    {
        std::snprintf (text, sizeof (text), "%.2f kHz", v / 1000.0);
        return text;
    }
    // The bottom of a dB range reads as silence, but only when the range goes down to -60 or lower
    // or the id contains "level".
    if (p.unit == "dB" && v <= p.min && (p.min <= -60.0 || p.id.find ("level") != std::string::npos))
        return "-inf dB";

    if (p.type == Parameter::typeInt)
    {
        std::snprintf (text, sizeof (text), "%d", (int) v);
        std::string s = text;
        if (p.unit != "none")
            s += " " + p.unit;
        return s;
    }

    const double a = std::abs (v);
    // Fewer decimals for larger values: 440, 44.1, 3.14. The choice is made before rounding, so
    // 99.96 prints as 100.0.
    std::snprintf (text, sizeof (text), a >= 100.0 ? "%.0f" : a >= 10.0 ? "%.1f"
                                                                        : "%.2f",
                   v);
    std::string s = text;
    if (p.unit == "%")
        s += "%";
    else if (p.unit != "none" && p.unit != "linear" && ! p.unit.empty())
        s += " " + p.unit;
    return s;
}

double mapToTarget (const Parameter& p, const BindingTarget& t, double x) noexcept
{
    static const std::string keyTrue = "true";
    static const std::string keyFalse = "false";

    const auto& m = t.map;
    const ParamDef* def = t.target;
    double v = x;

    switch (m.curve)
    {
        case ValueMap::none:
            break;

        case ValueMap::linear:
        case ValueMap::log:
        case ValueMap::exp:
        case ValueMap::db:
        case ValueMap::step:
        {
            // Position of x within the source range, held to 0 to 1. The two ends must differ; a
            // descending range works too.
            const double c = std::clamp ((x - m.from[0]) / (m.from[1] - m.from[0]), 0.0, 1.0);
            const double span = m.to[1] - m.to[0];
            if (m.curve == ValueMap::linear)
            {
                v = m.to[0] + span * c;
            }
            else if (m.curve == ValueMap::log)
            {
                const double ratio = m.to[1] / m.to[0];
                // The start value is returned exactly, and a ratio of 0 is caught before its
                // logarithm is taken.
                v = c == 0.0 ? m.to[0] : ratio == 0.0 ? 0.0
                                                      : m.to[0] * math::exp (c * math::log (ratio));
            }
            else if (m.curve == ValueMap::exp)
            {
                v = m.to[0] + span * c * c * c;
            }
            else if (m.curve == ValueMap::db)
            {
                // Decibels to linear gain: 0 gives 1 and -20 gives 0.1.
                v = math::exp ((m.to[0] + span * c) * 0.11512925464970229);
            }
            else
            {
                const double k = (double) (m.steps - 1);
                // Snaps to evenly spaced levels and needs at least 2 steps. With 5 steps, c = 0.4
                // gives floor (1.6 + 0.5) = 2, so 2 / 4 of the span.
                v = m.to[0] + span * std::floor (k * c + 0.5) / k;
            }
            break;
        }

        case ValueMap::enumTable:
        {
            const std::string* key;
            // Parameters without options look up "true" or "false", split at 0.5.
            if (p.type == Parameter::typeEnum && ! p.optionValues.empty())
                key = &p.optionValues[(size_t) std::clamp ((int) x, 0, (int) p.optionValues.size() - 1)];
            else
                key = x >= 0.5 ? &keyTrue : &keyFalse;

            const auto found = m.table.find (*key);
            if (found == m.table.end())
            {
                // A value missing from the table falls back to the target's default, or to 0
                // without a target.
                v = def != nullptr ? def->def : 0.0;
                break;
            }

            const auto& value = found->second;
            if (def != nullptr && def->type == ParamType::Enum)
            {
                // For an enum target the table holds an option name, which is turned into its
                // index; a name that matches no option leaves the default.
                v = def->def;
                for (size_t i = 0; i < def->options.size(); ++i)
                    if (value.kind == ParamValue::string && def->options[i] == value.str)
                        v = (double) i;
            }
            else if (value.kind == ParamValue::boolean)
            {
                v = value.b ? 1.0 : 0.0;
            }
            else
            {
                v = value.num;
            }
            break;
        }

        default:
            break;
    }

    // Applies to every curve, including none. Without a target the value passes through unclamped.
    if (def != nullptr)
    {
        v = std::clamp (v, def->min, def->max);
        if (def->type != ParamType::Float)
            v = std::floor (v + 0.5);
    }
    return v;
}

} // namespace zb
