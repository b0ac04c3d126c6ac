#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
/** The process-wide decoders, in the order a file is tried: WAV (the default), AIFF, FLAC, Ogg
    Vorbis, Opus, MP3, then MP4/M4A/AAC. Built once on first use, thread-safely, and only read
    afterwards; lives until the process ends. Any thread. */
juce::AudioFormatManager& formatManager();
} // namespace zb::audiofiles
