#pragma once

#include "nodes/Node.h"

namespace zb
{

/** One stereo chunk: channel 0 then channel 1. */
using ChunkBuffer = float[2][kChunkSize];

} // namespace zb
