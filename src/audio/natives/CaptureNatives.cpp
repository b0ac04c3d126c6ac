/*
 * Passes capture requests from the page to the processor and brings finished captures back as
 * "capture" events. The start, stop and cancel calls answer at once; a kept recording comes later,
 * when pollFinishedCapture takes its result, a pool job analyses the file and a CaptureDoneMessage
 * emits the item. A discarded one skips the pool and is reported as idle. The pool job carries the
 * bridge pointer without using it, as the bridge may be gone by then.
 */
#include "audio/clock/CaptureRecords.h"
#include "audio/files/FileAnalysis.h"
#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"

namespace zb
{
namespace
{
    juce::var okResult() { return makeObject ({ { "ok", true } }); }

    /** The library item of a kept capture, properties in the page's order. */
    juce::var captureItem (const CaptureResult& result, const audiofiles::FileAnalysis& analysis)
    {
        const juce::File file (result.file);
        juce::Array<juce::var> sig { result.signature.numerator, result.signature.denominator };
        // The id is random, 12 of the Uuid's 32 hex digits, so the same file handed in twice gets
        // two ids.
        return makeObject ({
            { "id", "cap-" + juce::Uuid().toString().toLowerCase().substring (0, 12) },
            { "path", result.file },
            { "name", result.name },
            { "fileName", file.getFileName() },
            { "kind", "audio" },
            { "source", "capture" },
            { "bars", result.bars },
            { "seconds", result.seconds },
            { "tempo", result.tempo > 0.0 ? juce::var (result.tempo) : juce::var() },
            { "sig", sig },
            { "sampleRate", result.sampleRate },
            { "channels", result.channels },
            { "duration", analysis.duration },
            { "peaks", analysis.peaks },
            { "size", file.getSize() },
            { "mime", "audio/wav" },
            { "overflowed", result.overflowed },
        });
    }
} // namespace

// Brings the item back to the message thread. The alive flag is tested before the bridge pointer
// is touched, because the bridge may have been destroyed while the file was analysed.
struct Bridge::CaptureDoneMessage : juce::CallbackMessage
{
    CaptureDoneMessage (Bridge* b, juce::var i, AliveFlag a)
        : bridge (b), item (std::move (i)), alive (std::move (a)) {}

    void messageCallback() override { deliver(); }

    void deliver()
    {
        if (alive->load())
            bridge->emit ("capture", makeObject ({ { "state", "done" }, { "item", item } }));
    }

    Bridge* bridge;
    juce::var item;
    AliveFlag alive;
};

void Bridge::captureStart (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    // Without an options object the capture gets 0 bars, 0 seconds and the name "capture". An
    // empty error text from the processor means success.
    const auto options = argAt (args, 0);
    const bool isObject = options.isObject();
    const auto name = isObject && options.hasProperty ("name") ? options["name"].toString() : juce::String ("capture");
    const double seconds = isObject ? (double) options.getProperty ("seconds", 0.0) : 0.0;
    const int bars = isObject ? (int) options.getProperty ("bars", 0) : 0;

    const auto error = processor->startCapture (bars, seconds, name);
    completion (error.isEmpty() ? okResult() : errorResult (error));
}

void Bridge::captureStop (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    processor->stopCapture();
    completion (okResult());
}

void Bridge::captureCancel (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    processor->cancelCapture();
    completion (okResult());
}

void Bridge::pollFinishedCapture()
{
    if (processor == nullptr)
        return;

    // Takes at most one result per call.
    auto result = processor->popCaptureResult();
    if (! result.has_value())
        return;

    if (result->discarded)
    {
        emit ("capture", makeObject ({ { "state", "idle" }, { "discarded", true } }));
        return;
    }

    runOnPool ([bridge = this, copy = *result, flag = alive]
               { deliverFinishedCapture (bridge, copy, flag); });
}

// Needs no live bridge, so the pool may run it late. post hands the message to the queue, which
// releases it after delivery.
void Bridge::deliverFinishedCapture (Bridge* bridge, const CaptureResult& result, AliveFlag alive)
{
    const auto analysis = audiofiles::analyseFile (juce::File (result.file));
    (new CaptureDoneMessage (bridge, captureItem (result, analysis), std::move (alive)))->post();
}
} // namespace zb
