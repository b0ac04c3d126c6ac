/*
 * Renders a MIDI file to a tone in memory and saves it as a WAV. renderToneFile claims a free
 * name, writes through writeMonoWav and then analyses the finished file for the duration and peaks
 * of its item. writeMonoWav stands alone, so other code can save mono samples with it, but they
 * must already be at 48000 Hz: it writes that rate into the file and doesn't resample.
 */
#include "files/render/ToneRender.h"

#include "audio/files/FileAnalysis.h"
#include "audio/prepare/MidiTone.h"
#include "bridge/core/Results.h"
#include "files/imports/FreeName.h"
#include "files/imports/ImportFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb
{
namespace
{
    constexpr double toneRate = 48000.0;
}

bool writeMonoWav (const juce::File& target, const float* samples, int numSamples)
{
    return writeThroughTemporary (target, [&] (const juce::File& temporary)
                                  {
                                      auto stream = temporary.createOutputStream();
                                      if (stream == nullptr)
                                          return false;
                                      juce::WavAudioFormat wav;
                                      // The writer takes over the stream only if it can be
                                      // created. Until then the unique_ptr keeps it, so the early
                                      // return below frees it.
                                      std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), toneRate, 1, 16, {}, 0));
                                      if (writer == nullptr)
                                          return false;
                                      stream.release(); // the writer owns it now
                                      const float* channels[] = { samples };
                                      const bool written = writer->writeFromFloatArrays (channels, 1, numSamples);
                                      // Deleting the writer completes the WAV header with the
                                      // final length and closes the stream, so the temporary is
                                      // whole before success is reported.
                                      writer.reset();
                                      return written; });
}

juce::var renderToneFile (const juce::File& midi, double bpm, const juce::File& folder)
{
    const auto audio = audiofiles::renderMidiTone (midi, bpm, toneRate, true);
    // A failed render and one without samples get the same answer, before a name is claimed in the
    // folder.
    if (audio == nullptr || audio->getNumSamples() == 0)
        return errorResult ("This MIDI file has no notes to play.");

    const auto output = claimFreeSibling (folder.getChildFile (nameWithoutExtension (midi) + " (tone).wav"));
    // The empty check comes first, so nothing is written without a claimed name. Only channel 0 is
    // saved.
    if (output == juce::File() || ! writeMonoWav (output, audio->getReadPointer (0), audio->getNumSamples()))
    {
        if (output != juce::File())
            output.deleteFile();
        return errorResult ("Not enough disk space to render this MIDI file.");
    }

    // Must follow the write, since it reads the saved file back: duration and peaks describe what
    // is on disk.
    const auto analysis = audiofiles::analyseFile (output);
    const auto item = makeObject ({ { "id", newLocalItemId() },
                                    { "path", output.getFullPathName() },
                                    { "name", nameWithoutExtension (output) },
                                    { "fileName", output.getFileName() },
                                    { "kind", "audio" },
                                    { "mime", "audio/wav" },
                                    { "size", output.getSize() },
                                    { "duration", analysis.duration },
                                    { "peaks", analysis.peaks } });
    return makeObject ({ { "ok", true }, { "item", item } });
}
} // namespace zb
