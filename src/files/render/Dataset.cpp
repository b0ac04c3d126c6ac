/*
 * Cuts recordings into short mono WAV splits and packs them into a ZIP. buildDataset writes the
 * splits into a work folder and only registers them with the ZIP builder, which opens the files
 * when the archive is written. The work folder must therefore outlive the packing; once it has
 * been made, each way out deletes it. The two small functions bring a model name and a split
 * length into a form that buildDataset can use.
 */
#include "files/render/Dataset.h"

#include "audio/files/LoadAudio.h"
#include "bridge/core/Results.h"
#include "files/imports/FreeName.h"
#include "files/imports/ImportFiles.h"
#include "files/names/AssetNames.h"
#include "files/render/ToneRender.h"

#include <cmath>

namespace zb
{
namespace
{
    constexpr int rate = 48000;
    constexpr double longestSourceSeconds = 3600.0;
    constexpr double silentRms = 0.001;

    juce::String splitName (int number)
    {
        return "split_" + juce::String (number).paddedLeft ('0', 3) + ".wav";
    }

    std::vector<float> mixToMono (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> mono ((size_t) audio.getNumSamples(), 0.0f);
        const int channels = audio.getNumChannels();
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = audio.getReadPointer (c);
            // Dividing by the channel count gives the average, so two full-scale channels don't
            // add up past 1.
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] += in[i] / (float) channels;
        }
        return mono;
    }

    double rms (const float* samples, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) samples[i] * samples[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }
} // namespace

juce::String datasetModelName (const juce::String& modelName)
{
    auto name = juce::File::createLegalFileName (modelName).replaceCharacter (' ', '_');
    // Dots survive createLegalFileName, so ".." has to be caught here. Blanks are underscores by
    // now: ". ." arrives as "._." and is caught by the second test, which is also true of an empty
    // name. "My Model" passes as "My_Model".
    if (isDotsOrBlanks (name.toStdString()) || name.containsOnly ("._"))
        return "model";
    return name;
}

double datasetSplitSeconds (const juce::var& value)
{
    // Only numbers count: a bool or a text such as "12" gets the 10 seconds too.
    if (value.isVoid() || ! (value.isDouble() || value.isInt() || value.isInt64()))
        return 10.0;
    const double seconds = (double) value;
    // NaN and infinity can't be held between limits in a useful way, so they get the default; 2
    // becomes 4 and 90 becomes 30.
    return std::isfinite (seconds) ? juce::jlimit (4.0, 30.0, seconds) : 10.0;
}

juce::var buildDataset (const juce::Array<juce::File>& recordings, const juce::String& modelName, double splitSeconds, const juce::File& folder)
{
    // The random part keeps two builds in the same folder from writing into each other's splits.
    const auto work = folder.getChildFile ("build-" + juce::Uuid().toString().substring (0, 8));
    if (! makeFolder (folder) || ! makeFolder (work))
        return errorResult ("Not enough disk space to build the dataset.");

    // In samples: 10 seconds are 480000. The length must be above zero, or start would not move on
    // in the loop below.
    const int splitLength = (int) (splitSeconds * rate);
    juce::ZipFile::Builder builder;
    int splits = 0;

    for (const auto& recording : recordings)
    {
        const auto audio = audiofiles::loadAudioFile (recording, rate, longestSourceSeconds);
        if (audio == nullptr)
            continue;

        const auto mono = mixToMono (*audio);
        const int total = (int) mono.size();
        // Goes on while at least one second (48000 samples) is left. With 10-second splits, 25.5
        // seconds give splits at 0, 10 and 20, the last one 5.5 seconds long; of 20.5 seconds the
        // final half second is dropped.
        for (int start = 0; total - start >= rate; start += splitLength)
        {
            const int length = juce::jmin (splitLength, total - start);
            if (rms (mono.data() + start, length) < silentRms)
                continue;

            // The number goes up only after a successful write and runs on across recordings, so
            // the names in the archive have no gaps.
            const auto name = splitName (splits);
            const auto file = work.getChildFile (name);
            if (! writeMonoWav (file, mono.data() + start, length))
                continue;

            builder.addFile (file, 9, "dataset/" + modelName + "/" + name);
            ++splits;
        }
    }

    if (splits == 0)
    {
        work.deleteRecursively();
        return errorResult ("These recordings have no usable audio.");
    }

    const auto archive = claimFreeSibling (folder.getChildFile (modelName + "-dataset.zip"));
    const bool written = archive != juce::File()
                         && writeThroughTemporary (archive, [&] (const juce::File& temporary)
                                                   {
                                                       auto out = temporary.createOutputStream();
                                                       // flush comes before the status check, because a
                                                       // full disk may show up only when the buffered bytes
                                                       // go out.
                                                       return out != nullptr && builder.writeToStream (*out, nullptr) && (out->flush(), out->getStatus().wasOk()); });
    work.deleteRecursively();

    if (! written)
    {
        // Nothing may stay behind under the claimed name when the archive wasn't completed.
        if (archive != juce::File())
            archive.deleteFile();
        return errorResult ("Not enough disk space to build the dataset.");
    }

    const auto item = makeObject ({ { "id", newLocalItemId() },
                                    { "path", archive.getFullPathName() },
                                    { "name", nameWithoutExtension (archive) },
                                    { "fileName", archive.getFileName() },
                                    { "kind", "file" },
                                    { "mime", "application/zip" },
                                    { "size", archive.getSize() } });
    return makeObject ({ { "ok", true }, { "path", archive.getFullPathName() }, { "item", item }, { "splits", splits } });
}
} // namespace zb
