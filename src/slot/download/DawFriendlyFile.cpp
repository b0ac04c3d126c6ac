#include "slot/download/AudioDownload.h"

#include "slot/download/CompressedAudioDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>

namespace zbhost
{
namespace
{
    // A WAV of a header alone holds no audio: an earlier conversion that went wrong.
    constexpr juce::int64 wavHeaderBytes = 44;
    constexpr int streamBufferBytes = 32768;

    juce::AudioFormatManager& readers()
    {
        static juce::AudioFormatManager formats;
        static std::once_flag registered;
        std::call_once (registered, []
                        { formats.registerBasicFormats(); });
        return formats;
    }

    unsigned outputChannels (int channels)
    {
        return channels <= 0 ? 1u : (channels <= 2 ? (unsigned) channels : 2u);
    }

    /** Writes a 24-bit WAV through a temporary file moved over wav; copy fills the writer. */
    bool writeWav (const juce::File& wav, double rate, int channels, const std::function<bool (juce::AudioFormatWriter&)>& copy)
    {
        juce::TemporaryFile temporary (wav);
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), streamBufferBytes);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, outputChannels (channels), 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        if (! copy (*writer))
            return false;
        writer.reset(); // finishes the header and closes the file
        return temporary.overwriteTargetFileWithTemporary();
    }
} // namespace

juce::File dawFriendlyFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.hasFileExtension ("wav;aif;aiff;mid;midi"))
        return file;

    const auto wav = file.withFileExtension ("wav");
    if (wav.existsAsFile() && wav.getSize() > wavHeaderBytes)
        return wav;

    if (std::unique_ptr<juce::AudioFormatReader> reader (readers().createReaderFor (file)); reader != nullptr)
        return writeWav (wav, reader->sampleRate, (int) reader->numChannels, [&reader] (juce::AudioFormatWriter& w)
                         { return w.writeFromAudioReader (*reader, 0, -1); })
                   ? wav
                   : file;

    // Opus (in Ogg or WebM) and WebM Vorbis, which the framework's readers do not open.
    CompressedAudioDecoder decoder;
    if (! file.hasFileExtension ("opus;ogg;webm") || ! decoder.open (file))
        return file;
    return writeWav (wav, decoder.sampleRate(), decoder.channels(), [&decoder] (juce::AudioFormatWriter& w)
                     {
        juce::AudioBuffer<float> block;
        for (;;)
        {
            const int frames = decoder.read (block);
            if (frames <= 0)
                return frames == 0;
            if (! w.writeFromAudioSampleBuffer (block, 0, frames))
                return false;
        } })
               ? wav
               : file;
}

} // namespace zbhost
