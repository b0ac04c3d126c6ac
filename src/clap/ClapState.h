#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zb::clap
{
/** The most a host may hand us as one saved state; a stream that goes on past it is refused
    rather than read until memory runs out. */
constexpr uint64_t maxStateBytes = 64u * 1024u * 1024u;

/** Main thread. Writes the processor's state to the host's stream, which may take it in
    pieces of any size. False when the stream fails or stops taking bytes. */
bool saveState (juce::AudioProcessor& processor, const clap_ostream_t* stream);

/** Main thread. Reads the host's stream to its end, in whatever pieces it delivers, and gives
    the bytes to the processor. False, with the processor untouched, when the stream fails or
    holds more than maxStateBytes; an empty stream restores nothing and succeeds. */
bool loadState (juce::AudioProcessor& processor, const clap_istream_t* stream);
} // namespace zb::clap
