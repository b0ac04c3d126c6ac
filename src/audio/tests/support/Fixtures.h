#pragma once

// Audio fixtures made by outside tools (sox, ffmpeg), so that what our decoders and writers
// are checked against never comes from our own code.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace zb::testing
{
/** Runs the command, at most timeoutMs; true when it ran and ended with status 0. The output
    (stdout and stderr) goes into output when given. */
inline bool runTool (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 60000)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return false;
    }
    return process.getExitCode() == 0;
}

/** ffmpeg with its banner and questions off; the arguments are split at blanks. */
inline bool ffmpeg (const juce::String& arguments)
{
    auto command = juce::StringArray::fromTokens ("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments, " ", "\"");
    command.removeEmptyStrings();
    for (auto& part : command)
        part = part.unquoted();
    return runTool (command);
}

/** sox; the arguments are split at blanks. */
inline bool sox (const juce::String& arguments)
{
    auto command = juce::StringArray::fromTokens ("sox " + arguments, " ", "\"");
    command.removeEmptyStrings();
    for (auto& part : command)
        part = part.unquoted();
    return runTool (command);
}

/** A folder of its own below the temporary folder, deleted with the object. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zb-audio-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName().quoted(); }

    juce::File folder;
};

/** The file's audio read back whole as float, by JUCE's reader for its extension (not ours). */
inline juce::AudioBuffer<float> readBack (const juce::File& file, double* rate = nullptr, juce::StringPairArray* metadata = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (metadata != nullptr)
        *metadata = reader->metadataValues;
    return audio;
}
} // namespace zb::testing
