#include "slot/download/AudioDownload.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>

namespace zbhost
{
namespace
{
    // A WAV of a header alone holds no audio: an earlier conversion that went wrong.
    constexpr juce::int64 wavHeaderBytes = 44;

    juce::AudioFormatManager& readers()
    {
        static juce::AudioFormatManager formats;
        static std::once_flag registered;
        std::call_once (registered, []
                        { formats.registerBasicFormats(); });
        return formats;
    }
} // namespace

juce::File dawFriendlyFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.hasFileExtension ("wav;aif;aiff;mid;midi"))
        return file;

    const auto wav = file.withFileExtension ("wav");
    if (wav.existsAsFile() && wav.getSize() > wavHeaderBytes)
        return wav;

    std::unique_ptr<juce::AudioFormatReader> reader (readers().createReaderFor (file));
    if (reader == nullptr)
        return file;

    juce::TemporaryFile temporary (wav);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 32768);
    if (! stream->openedOk())
        return file;

    const auto channels = reader->numChannels == 0 ? 1u : (reader->numChannels <= 2 ? reader->numChannels : 2u);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), reader->sampleRate, channels, 24, {}, 0));
    if (writer == nullptr)
        return file;
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioReader (*reader, 0, -1))
        return file;
    writer.reset(); // finishes the header and closes the file
    return temporary.overwriteTargetFileWithTemporary() ? wav : file;
}

} // namespace zbhost
