#pragma once

#include "nodes/Node.h"

namespace zb
{

/** Runs one node for samples start .. start + count - 1 of the current chunk: refreshes its
    parameter values at an update point (base value plus cv, clamped, rounded for non-floats),
    fills the per-sample values of audio-rate parameters, gathers its inputs (through
    compensation delays, or from the previous chunk for feedback links) and processes.
    Audio thread only; never allocates. */
void runNode (Node& node, int start, int count, bool updatePoint, bool noteOn, const Transport& transport) noexcept;

/** The update-point part alone: parameter values at sample `start`. Used when an instance is
    reset, so nodes start from their compiled values before their first run. */
void computeUpdateValues (Node& node, int start) noexcept;

} // namespace zb
