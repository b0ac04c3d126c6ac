#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace zbhost
{
/** Reads the Ogg and WebM audio that the framework's readers do not: Opus in Ogg or WebM,
    Vorbis in WebM. Only those containers are opened, from a local file, and only the first
    audio stream is decoded. Any thread but the audio thread; one decoder per thread. */
class CompressedAudioDecoder
{
public:
    CompressedAudioDecoder();
    ~CompressedAudioDecoder();

    /** False when the file is not such audio or cannot be read. */
    bool open (const juce::File& file);

    double sampleRate() const noexcept;
    int channels() const noexcept;

    /** The next decoded samples, resized to fit; 0 frames at the end, -1 on a decoding error. */
    int read (juce::AudioBuffer<float>& block);

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (CompressedAudioDecoder)
};

} // namespace zbhost
