/*
 * Decodes the start of a file into memory and passes it through resample, so callers receive audio
 * at their own rate. Also finds a tempo in a file's metadata by trying a fixed list of keys in
 * order.
 */
#include "audio/files/LoadAudio.h"

#include "audio/files/AudioFormats.h"
#include "audio/files/Resample.h"

namespace zb::audiofiles
{
SharedAudio loadAudioFile (const juce::File& file, double targetRate, double longestSeconds)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager().createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return nullptr;

    const int channels = reader->numChannels < 2 ? (int) reader->numChannels : 2;
    juce::int64 samples = reader->lengthInSamples;
    // The limit is counted at the file's own rate: 10 seconds at 44100 Hz is 441000 samples.
    const auto span = (juce::int64) (reader->sampleRate * longestSeconds);
    if (span < samples)
        samples = span;
    // Buffer lengths are int, so the 64-bit count must be brought into that range before the cast.
    samples = juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), samples);

    juce::AudioBuffer<float> decoded (channels, (int) samples);
    decoded.clear();
    if (channels > 0 && samples > 0)
        reader->read (&decoded, 0, (int) samples, 0, true, channels > 1);

    return std::make_shared<juce::AudioBuffer<float>> (resample (decoded, reader->sampleRate, targetRate));
}

std::optional<double> tempoFromMetadata (const juce::StringPairArray& metadata)
{
    for (const char* key : { "acid tempo", "tempo", "TBPM", "bpm" })
    {
        // Only the leading number counts, so "128 BPM" gives 128; a value out of range moves on to
        // the next key.
        const double value = metadata.getValue (key, {}).getDoubleValue();
        if (value > 20.0 && value < 400.0)
            return value;
    }
    return std::nullopt;
}
} // namespace zb::audiofiles
