#pragma once

#include "samples/SampleBuffer.h"
#include "samples/SampleMemoryBudget.h"

#include <cstddef>
#include <memory>

namespace zb
{

/** Frames a sample file may hold: five minutes at 192 kHz. */
inline constexpr long long maxSampleFrames = 57600000;

/** Decodes a WAV (RIFF, RF64, Wave64) or FLAC file held in memory into a buffer at the
    engine's sample rate.

    Channels, rate and length are checked from the header before anything is decoded, and the
    size of the finished buffer is charged to the budget before decoding, so a tiny file that
    would expand to gigabytes is refused at once. Without a budget the file alone is held to
    one package's limit. Stereo keeps the first
    two channels of a multichannel file. Throws std::runtime_error with one of the sentences
    of SampleErrors.h; the budget is charged only when a buffer is returned.
    May allocate: never on the audio thread.
*/
std::unique_ptr<SampleBuffer> loadSampleFile (const void* bytes,
                                              std::size_t size,
                                              double engineSampleRate,
                                              SampleMemoryBudget* budget = nullptr);

} // namespace zb
