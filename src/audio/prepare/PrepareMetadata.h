#pragma once

#include "audio/prepare/OutputFormat.h"
#include "audio/prepare/PrepareOptions.h"

namespace zb::audiofiles
{
/** The metadata handed to the writer of the format: ACID and LIST INFO keys for WAV, Apple loop
    keys for AIFF, Vorbis comments for FLAC; nothing for MP3. */
juce::StringPairArray metadataFor (OutputFormat format, const PrepareOptions& options);
} // namespace zb::audiofiles
