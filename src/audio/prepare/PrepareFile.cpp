/*
 * Decodes a source file, works on it in memory and writes it out in another format, or copies an
 * MP3 as it is. prepareFile runs its steps in a fixed order: resample, cut, conform, write. The
 * later steps take the target rate, so resampling has to come first. Failures travel up as the
 * text to show, and when converting, the target's old content stays until write replaces it.
 */
#include "audio/prepare/PrepareFile.h"

#include "audio/files/AudioFormats.h"
#include "audio/files/Resample.h"
#include "audio/prepare/ConformAudio.h"
#include "audio/prepare/PrepareMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
namespace
{
    const char* const cantRead = "This file can't be read.";
    const char* const noSamples = "This file can't be played.";
    const char* const tooLong = "This file is longer than an hour, too long to prepare.";
    const char* const cantWrite = "This format can't be written at this sample rate.";
    const char* const noSpace = "Not enough disk space to prepare this file.";

    // The whole source and, while conforming, the whole result are held as 32-bit floats.
    constexpr double longestSourceSeconds = 3600.0;

    // Goes by the format of the reader that opens the file; one that no reader opens counts as not
    // MP3.
    bool isMp3Source (const juce::File& source)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager().createReaderFor (source));
        return reader != nullptr && reader->getFormatName() == juce::MP3AudioFormat().getFormatName();
    }

    juce::String copyUnchanged (const juce::File& source, const juce::File& destination)
    {
        destination.getParentDirectory().createDirectory();
        return source.copyFileTo (destination) ? juce::String() : juce::String (noSpace);
    }

    std::unique_ptr<juce::AudioFormat> writerFormat (OutputFormat format)
    {
        switch (format)
        {
            case OutputFormat::aiff:
                return std::make_unique<juce::AiffAudioFormat>();
            case OutputFormat::flac:
                return std::make_unique<juce::FlacAudioFormat>();
            case OutputFormat::wav:
            case OutputFormat::mp3:
                break;
        }
        return std::make_unique<juce::WavAudioFormat>();
    }

    juce::String write (const juce::AudioBuffer<float>& audio, double rate, OutputFormat format, const PrepareOptions& options, const juce::File& target)
    {
        target.getParentDirectory().createDirectory();
        juce::TemporaryFile temp (target, 0);

        // Declared after temp and so destroyed before it: on an early return the file is closed
        // before temp deletes it.
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
        if (! stream->openedOk())
            return noSpace;

        auto kind = writerFormat (format);
        std::unique_ptr<juce::AudioFormatWriter> writer (kind->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 24, metadataFor (format, options), 0));
        if (writer == nullptr)
            return cantWrite;
        stream.release(); // the writer owns it now

        const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // Destroying the writer finishes the file's header and closes the stream, which must
        // happen before the temporary file takes the target's place.
        writer.reset();
        if (! written)
            return noSpace;

        return temp.overwriteTargetFileWithTemporary() ? juce::String() : juce::String (noSpace);
    }
} // namespace

juce::File preparedFileFor (const juce::File& source, const juce::File& destination, OutputFormat format)
{
    // prepareFile makes the same test, so both must change together or callers look for the wrong
    // file.
    if (format == OutputFormat::mp3 && ! isMp3Source (source))
        return destination.withFileExtension ("wav");
    return destination;
}

juce::String prepareFile (const juce::File& source,
                          const juce::File& destination,
                          OutputFormat format,
                          double targetRate,
                          const Conform& conform,
                          const PrepareOptions& options)
{
    auto target = destination;
    if (format == OutputFormat::mp3)
    {
        if (isMp3Source (source))
            return copyUnchanged (source, destination);
        // From here the job is a WAV one, so metadataFor supplies the WAV tags instead of none.
        format = OutputFormat::wav;
        target = destination.withFileExtension ("wav");
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager().createReaderFor (source));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return cantRead;
    if (reader->lengthInSamples <= 0)
        return noSamples;
    // At 48000 Hz the limit is 172,800,000 samples, which fits the int length used below.
    if ((double) reader->lengthInSamples > reader->sampleRate * longestSourceSeconds)
        return tooLong;

    const double rate = targetRate > 0.0 ? targetRate : reader->sampleRate;
    // Mono stays mono; of more than two channels the first two are kept.
    const int channels = reader->numChannels >= 2 ? 2 : 1;

    juce::AudioBuffer<float> audio (channels, (int) reader->lengthInSamples);
    audio.clear();
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels > 1);
    audio = resample (audio, reader->sampleRate, rate);
    reader.reset();

    // The cut is measured in source time, before the tempo change: 8 s at a factor of 2 ends up as
    // 4 s.
    trimWithFade (audio, conform.lengthSeconds, rate);

    if (needsConform (conform.factor, conform.semitones))
    {
        const auto error = conformAudio (audio, rate, conform.factor, conform.semitones);
        if (error.isNotEmpty())
            return error;
    }

    return write (audio, rate, format, options, target);
}
} // namespace zb::audiofiles
