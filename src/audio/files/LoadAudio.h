#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace zb::audiofiles
{
/** Decoded audio shared between players and jobs without copying. */
using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

/** Decodes the file from its start, at most longestSeconds of it, into one or two channels (the
    first two of a wider file) and converts it to the target rate. Null when no decoder opens
    the file or its rate is not above 0. Allocates; any thread but the audio thread. */
SharedAudio loadAudioFile (const juce::File& file, double targetRate, double longestSeconds);

/** The tempo a file declares: the first of "acid tempo", "tempo", "TBPM" and "bpm" whose
    leading number lies strictly between 20 and 400. */
std::optional<double> tempoFromMetadata (const juce::StringPairArray& metadata);
} // namespace zb::audiofiles
