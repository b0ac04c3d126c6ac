/*
 * Plays library items for the page, local or remote, and switches a streamed one from its first
 * part to the full file. previewPlay checks the request and starts a PreviewPlayJob on the pool,
 * which finds or downloads the file, decodes it and posts a PreviewStart. For an uncached MP3 it
 * may play a downloaded head while PreviewFetchJob gets the whole file and posts a PreviewFetched.
 * The two messages share a StreamHandOver, and whichever arrives second makes the switch.
 * addAudioNatives binds these calls and the capture ones to the page's names.
 */
#include "audio/files/LoadAudio.h"
#include "audio/natives/PreviewCache.h"
#include "audio/prepare/MidiTone.h"
#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "net/downloads/Downloads.h"

namespace zb
{
namespace
{
    const char* const notAvailable = "That file isn't available.";
    const char* const nothingToPlay = "Nothing to play.";
    const char* const couldNotLoad = "Couldn't load the preview.";
    const char* const cannotPlay = "This file can't be played.";

    constexpr double longestPreviewSeconds = 600.0;

    bool hasSamples (const audiofiles::SharedAudio& audio)
    {
        return audio != nullptr && audio->getNumSamples() > 0 && audio->getNumChannels() > 0;
    }

    /** A cut-off MP3 may declare the whole file's length (its Xing header), so its head decodes
        with silence where the missing part would be; the head ends where its sound ends. */
    void trimTrailingSilence (juce::AudioBuffer<float>& audio)
    {
        // end counts the samples kept: with the last sound at index 699 it stops at 700. Silence
        // means exactly 0 in each channel; audio that is silent throughout shrinks to 0 samples,
        // which hasSamples then turns down.
        int end = audio.getNumSamples();
        const auto silentAt = [&] (int i)
        {
            for (int c = 0; c < audio.getNumChannels(); ++c)
                if (audio.getSample (c, i) != 0.0f)
                    return false;
            return true;
        };
        while (end > 0 && silentAt (end - 1))
            --end;
        audio.setSize (audio.getNumChannels(), end, true);
    }

    /** Shared by a streaming preview's start and its full download, both delivered on the
        message thread in either order. Message thread only. */
    struct StreamHandOver
    {
        juce::int64 startNumber = 0; // 0 until the preview has started
        audiofiles::SharedAudio full;
    };

    /** Hands the full audio to the engine when the preview that streamed is still the latest
        one started on this bridge. */
    void switchToFull (Bridge& bridge, const juce::String& id, const StreamHandOver& handOver)
    {
        // previewStarts moves on when another preview starts, so 1 against 2 drops the late file.
        // A null full, from a failed decode or a download still running, changes nothing either.
        if (handOver.startNumber == bridge.previewStarts && hasSamples (handOver.full))
            bridge.processor->getPreviewEngine().completeStreaming (id, handOver.full);
    }
} // namespace

// Starts the prepared preview on the message thread and only then answers the page. If the bridge
// is gone it does neither.
struct Bridge::PreviewStart : juce::CallbackMessage
{
    void messageCallback() override
    {
        if (! alive->load())
            return;
        bridge->processor->getPreviewEngine().play (request, sync, semitones);
        // Counting up before storing makes the first number 1, which leaves 0 free to mean not
        // started.
        handOver->startNumber = ++bridge->previewStarts;
        completion (makeObject ({ { "ok", true }, { "duration", duration } }));
        // The full file may have come in before the start; PreviewFetched then left it in handOver
        // for this line.
        if (request.streaming)
            switchToFull (*bridge, request.id, *handOver);
    }

    Bridge* bridge;
    AliveFlag alive;
    PreviewRequest request;
    bool sync;
    int semitones;
    NativeFunctionCompletion completion;
    double duration;
    std::shared_ptr<StreamHandOver> handOver;
};

struct Bridge::PreviewFetched : juce::CallbackMessage
{
    void messageCallback() override
    {
        if (! alive->load())
            return;
        // Stored even when the preview has not started, since PreviewStart looks for it there.
        handOver->full = audio;
        if (handOver->startNumber != 0)
            switchToFull (*bridge, id, *handOver);
    }

    Bridge* bridge;
    AliveFlag alive;
    juce::String id;
    audiofiles::SharedAudio audio;
    std::shared_ptr<StreamHandOver> handOver;
};

// Runs on the pool with its own copies of what it needs; the bridge pointer is only passed on to
// the message, where alive guards it.
struct Bridge::PreviewFetchJob
{
    void run() const
    {
        const bool fetched = net::downloadToFile (juce::URL (url), full);
        // The head has been decoded into memory by now, so its file goes whether or not the
        // download worked.
        head.deleteFile();
        if (! fetched)
            return; // the preview stays on its head

        auto* message = new PreviewFetched();
        message->bridge = bridge;
        message->alive = alive;
        message->id = id;
        // If this gives no audio the message is posted all the same, and switchToFull leaves the
        // head playing.
        message->audio = audiofiles::loadAudioFile (full, rate, longestPreviewSeconds);
        message->handOver = handOver;
        message->post();
    }

    Bridge* bridge;
    AliveFlag alive;
    juce::String id, url;
    juce::File full, head;
    double rate;
    std::shared_ptr<StreamHandOver> handOver;
};

// Does the slow part of previewPlay on the pool. A failure answers the page from here; success
// leaves the answer to PreviewStart.
struct Bridge::PreviewPlayJob
{
    void run() const
    {
        auto handOver = std::make_shared<StreamHandOver>();
        bool streaming = false;
        juce::File source (path.isNotEmpty() ? juce::File (path) : juce::File());
        audiofiles::SharedAudio audio;
        bool loaded = false;

        if (path.isEmpty())
        {
            const auto files = previewCacheFiles (ensureFolder (cacheFolder().getChildFile ("previews")), id, url, kind, ext);
            source = files.full;

            if (! files.full.existsAsFile())
            {
                const auto extension = files.full.getFileExtension().substring (1);
                bool complete = false;
                // Only MP3 audio is tried by its head, and downloadHead runs only after both tests
                // pass. A false result falls through to the full download.
                if (kind == "audio" && extension == "mp3" && net::downloadHead (juce::URL (url), files.head, &complete))
                {
                    if (complete)
                    {
                        // The head was the whole file: it becomes the cached file as it is.
                        files.head.moveFileTo (files.full);
                    }
                    else
                    {
                        // Decoded before the full download may start, since that deletes the head.
                        audio = audiofiles::loadAudioFile (files.head, rate, longestPreviewSeconds);
                        if (audio != nullptr)
                            trimTrailingSilence (*audio);
                        // loaded stops the shared path below from decoding source, which may not
                        // exist yet while only the head is there.
                        streaming = loaded = hasSamples (audio);
                        if (streaming)
                            runOnPool ([job = PreviewFetchJob { bridge, alive, id, url, files.full, files.head, rate, handOver }]
                                       { job.run(); });
                        else
                            files.head.deleteFile(); // an undecodable head: fetch the whole file
                    }
                }

                // Covers what the head could not: other file types, a failed or undecodable head,
                // and a complete head that could not be moved.
                if (! files.full.existsAsFile() && ! streaming)
                {
                    juce::String error;
                    if (! net::downloadToFile (juce::URL (url), files.full, {}, nullptr, &error))
                    {
                        completion (errorResult (error.isNotEmpty() ? error : juce::String (couldNotLoad)));
                        return;
                    }
                }
            }
        }

        PreviewRequest request;
        request.id = id;
        // MIDI is rendered at the host's tempo, so its tempo is known; audio relies on the bpm the
        // page sent, where 0 or less means unknown.
        if (kind == "midi")
        {
            audio = audiofiles::renderMidiTone (source, hostTempo, rate, false);
            request.tempo = hostTempo;
            request.tempoKnown = true;
        }
        else
        {
            if (! loaded)
                audio = audiofiles::loadAudioFile (source, rate, longestPreviewSeconds);
            request.tempo = bpm;
            request.tempoKnown = bpm > 0.0;
        }

        // No samples is the same failure as no audio: nothing would sound.
        if (! hasSamples (audio))
        {
            completion (errorResult (cannotPlay));
            return;
        }

        request.audio = audio;
        request.previewClass = previewClass (shape);
        request.loop = loop;
        request.streaming = streaming;

        auto* message = new PreviewStart();
        message->bridge = bridge;
        message->alive = alive;
        message->request = request;
        message->sync = sync;
        message->semitones = semitones;
        message->completion = completion;
        // In seconds: 96000 samples at 48000 Hz give 2.0. While streaming it is the length of the
        // trimmed head, not of the whole file.
        message->duration = audio->getNumSamples() / rate;
        message->handOver = handOver;
        message->post();
    }

    Bridge* bridge;
    AliveFlag alive;
    juce::String id, url, path, kind, ext, shape;
    double bpm;
    bool loop, sync;
    int semitones;
    double rate, hostTempo;
    NativeFunctionCompletion completion;
};

void Bridge::previewPlay (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto item = argAt (args, 0);
    const auto options = argAt (args, 1);
    const auto text = [] (const juce::var& object, const char* key, const juce::String& fallback)
    { return object.isObject() && object.hasProperty (key) ? object[key].toString() : fallback; };

    // The page's values and the processor's rate and tempo are copied here, so the job on the pool
    // reads neither source.
    PreviewPlayJob job;
    job.bridge = this;
    job.alive = alive;
    job.id = text (item, "id", {});
    job.url = text (item, "url", {});
    job.path = text (item, "path", {});
    job.kind = text (item, "kind", "audio");
    job.ext = cleanPreviewExtension (text (item, "ext", {}));
    // These defaults build on each other, so their order counts: kind "midi" gives shape "loop",
    // and shape "loop" turns loop on unless the item sets it.
    job.shape = text (item, "shape", job.kind == "midi" ? "loop" : "song");
    job.bpm = item.isObject() ? (double) item.getProperty ("bpm", 0.0) : 0.0;
    job.loop = item.isObject() && item.hasProperty ("loop") ? (bool) item["loop"] : job.shape == "loop";
    job.sync = options.isObject() ? (bool) options.getProperty ("sync", true) : true;
    job.semitones = options.isObject() ? (int) options.getProperty ("semitones", 0) : 0;

    const double processorRate = processor->currentSampleRate.load();
    // The duration is divided by this rate, so a rate of 0 gives way to 48000.
    job.rate = processorRate > 0.0 ? processorRate : 48000.0;
    const auto context = processor->getHostContext();
    job.hostTempo = context.hasTempo && context.tempo > 0.0 ? context.tempo : 120.0;
    job.completion = std::move (completion);

    if (job.path.isNotEmpty())
    {
        // Tested before the File is made, because juce::File asserts on a relative path. A path
        // wins over a URL, and must name an existing file that is managed or granted.
        const bool absolute = juce::File::isAbsolutePath (job.path);
        const juce::File file (absolute ? juce::File (job.path) : juce::File());
        if (! absolute || ! file.existsAsFile() || ! (isManagedPath (file) || isGrantedPath (file)))
        {
            job.completion (errorResult (notAvailable));
            return;
        }
    }
    else if (! job.url.startsWithIgnoreCase ("https://"))
    {
        job.completion (errorResult (nothingToPlay));
        return;
    }

    runOnPool ([job = std::move (job)]
               { job.run(); });
}

void Bridge::previewStop (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    processor->getPreviewEngine().stop();
    completion (makeObject ({ { "ok", true } }));
}

void Bridge::previewSet (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto values = argAt (args, 0);
    auto& engine = processor->getPreviewEngine();
    // Only the properties present are changed; the other setting stays.
    if (values.isObject() && values.hasProperty ("semitones"))
        engine.setSemitones ((int) values["semitones"]);
    if (values.isObject() && values.hasProperty ("sync"))
        engine.setSync ((bool) values["sync"]);
    completion (makeObject ({ { "ok", true } }));
}

void Bridge::addAudioNatives()
{
    using Native = void (Bridge::*) (const juce::Array<juce::var>&, NativeFunctionCompletion);
    const std::pair<const char*, Native> natives[] = {
        { "capture_start", &Bridge::captureStart },
        { "capture_stop", &Bridge::captureStop },
        { "capture_cancel", &Bridge::captureCancel },
        { "preview_play", &Bridge::previewPlay },
        { "preview_stop", &Bridge::previewStop },
        { "preview_set", &Bridge::previewSet },
    };
    // native is a member pointer, called on this bridge; a further native of this signature needs
    // just a row in the table.
    for (const auto& [name, native] : natives)
        add (name, [this, native] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
             { (this->*native) (args, std::move (completion)); });
}
} // namespace zb
