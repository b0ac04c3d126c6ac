#pragma once

#include "nodes/Node.h"

namespace zb
{

/** The engine-wide sources nodes read: MIDI controllers per sample of the current chunk, the
    host input, a record that stays silent and the transport. Owned by the engine; instances
    point at it. Written by the audio thread only. */
struct GlobalSources
{
    float bend[kChunkSize] {};
    float modwheel[kChunkSize] {};
    float pressure[kChunkSize] {};
    float cc[128][kChunkSize] {};
    OutputPort input;
    OutputPort silence; // unconnected sources resolve here; never written
    Transport transport;
};

} // namespace zb
