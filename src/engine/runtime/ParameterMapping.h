#pragma once

#include "graph/CompiledGraph.h"
#include "package/Manifest.h"

#include <string>

namespace zb
{

/** Conversions of a manifest parameter between normalised (0..1), plain and display forms, and
    the binding curves from a plain value to a node parameter or connection amount.
    Pure functions of the package: safe on either thread. */

/** Normalised to plain: NaN reads as 0; bool at 0.5, enum by equal shares, else by scale. */
double fromNormalized (const Parameter& p, double normalized) noexcept;

/** Plain to normalised; an enum option maps to the centre of its share. */
double toNormalized (const Parameter& p, double plain) noexcept;

/** What a host shows for the value ("1.50 kHz", "-inf dB", "50.0%").
    May allocate: never on the audio thread. */
std::string displayText (const Parameter& p, double plain);

/** A constrained plain value through one binding target's curve, clamped (and rounded for
    non-float targets) to the target's range. Audio thread safe; never allocates. */
double mapToTarget (const Parameter& p, const BindingTarget& target, double plain) noexcept;

} // namespace zb
