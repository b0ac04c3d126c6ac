#pragma once

#include "audio/prepare/OutputFormat.h"
#include "audio/prepare/PrepareOptions.h"

#include <juce_core/juce_core.h>

namespace zb::audiofiles
{
/** The file prepareFile writes for this destination: the destination itself, except that MP3
    output from a source that is not MP3 is converted to WAV beside it (same name, ".wav"), since
    nothing here encodes MP3. */
juce::File preparedFileFor (const juce::File& source, const juce::File& destination, OutputFormat format);

/** Turns the source into the file that is dragged into the DAW: decoded, converted to the target
    rate (the source's own when not above 0), cut, conformed in tempo and key, and written as
    24-bit WAV, AIFF or FLAC with its tags; an MP3 source asked for as MP3 is copied unchanged.
    The file lands at preparedFileFor (source, destination, format), replaced only once the new
    one is complete. Empty on success, else the sentence to show. Sources over an hour are
    refused. May allocate and block; job threads only, several at once. */
juce::String prepareFile (const juce::File& source,
                          const juce::File& destination,
                          OutputFormat format,
                          double targetRate,
                          const Conform& conform,
                          const PrepareOptions& options);
} // namespace zb::audiofiles
