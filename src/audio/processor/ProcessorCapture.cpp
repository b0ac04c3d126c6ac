// The processor's capture operations: commands from the message thread, the clock and the
// writer on the audio thread, and the finished capture back.

#include "audio/processor/ZembrolineProcessor.h"

#include "bridge/folders/AppFolders.h"

namespace zb
{
namespace
{
    // The time stamp keeps captures of the same name apart, down to the second.
    juce::String captureFileName (const juce::String& name)
    {
        return juce::File::createLegalFileName (name.isEmpty() ? juce::String ("capture") : name) + " "
               + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + ".wav";
    }

    bool isArmCommand (int command)
    {
        return command == 1 || command == 2;
    }
} // namespace

// Returns an empty string on success, else the message to show. The writer is started before the
// arm command is posted, so the file is ready by the time the audio thread acts on the command.
juce::String ZembrolineProcessor::startCapture (int bars, double seconds, const juce::String& name)
{
    const auto status = getCaptureStatus();
    if (status.state == "armed" || status.state == "recording")
        return "A capture is already running";

    // A capture that has ended keeps captureBusy set until its result is collected, which would
    // refuse the new one below.
    collectFinishedCapture();
    // The audio thread may have taken the arm command without publishing "armed" yet.
    if (captureBusy)
        return "A capture is already running";

    const auto file = sessionFolder (getLocalSessionId()).getChildFile ("captures").getChildFile (captureFileName (name));
    juce::StringPairArray metadata;
    metadata.set ("ISFT", "Zembroline plugin");

    // The file keeps this rate for its whole length; processCapture cancels the capture when the
    // current rate moves more than 0.5 Hz away from it.
    captureSampleRate.store (currentSampleRate.load());
    const int channels = juce::jmax (1, getTotalNumInputChannels());
    if (! captureWriter.start (file, captureSampleRate.load(), channels, metadata))
        return "Couldn't create the capture file";

    captureName = name;
    captureBusy = true;
    if (bars > 0)
    {
        // Stored before the command, because the audio thread reads the count as soon as it takes
        // the command.
        armBars.store (bars);
        captureCommand.exchange (armBarsCommand);
    }
    else
    {
        // Zero or negative seconds fall back to 10.
        armSeconds.store (seconds > 0.0 ? seconds : 10.0);
        captureCommand.exchange (armSecondsCommand);
    }
    return {};
}

void ZembrolineProcessor::stopCapture()
{
    // An arm command the audio thread has not taken yet is withdrawn instead. Overwriting it with
    // a stop would keep the clock from ever being armed for this capture.
    if (! withdrawPendingCapture())
        captureCommand.exchange (stopCommand);
}

void ZembrolineProcessor::cancelCapture()
{
    if (! withdrawPendingCapture())
        captureCommand.exchange (cancelCommand);
}

// Takes back an arm command before the audio thread sees it and reports the capture as discarded.
// Returns false when no arm command was waiting, and the caller then posts its own command.
bool ZembrolineProcessor::withdrawPendingCapture()
{
    // A failed exchange reloads command, so the loop retries a spurious failure and ends once the
    // audio thread has taken the command. After a successful one, command still holds the arm
    // value, which the test below relies on.
    int command = captureCommand.load();
    while (isArmCommand (command))
        if (captureCommand.compare_exchange_weak (command, noCommand))
            break;
    if (! isArmCommand (command))
        return false;

    CaptureResult result;
    result.file = captureWriter.finish (0, true);
    result.name = captureName;
    result.sampleRate = captureSampleRate.load();
    result.channels = 2;
    result.discarded = true;
    pushCaptureResult (std::move (result));
    return true;
}

CaptureStatus ZembrolineProcessor::getCaptureStatus() const
{
    static const char* const names[] = { "idle", "armed", "recording" };
    const int state = juce::jlimit (0, 2, publishedState.load());

    CaptureStatus status;
    // A waiting arm command already counts as armed, so the status does not read idle until the
    // next block.
    status.state = isArmCommand (captureCommand.load()) ? "armed" : names[state];
    status.bars = publishedBars.load();
    status.barsMode = publishedBarsMode.load();
    status.progress = publishedProgress.load();
    return status;
}

void ZembrolineProcessor::processCapture (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The clock is used here and in endStalledCapture, and the gate admits one of them at a time.
    // The audio thread skips the block rather than wait.
    int expected = gateFree;
    if (! captureGate.compare_exchange_strong (expected, gateAudio))
        return; // the message thread is ending a stalled capture

    // There is a single command slot: a cancel posted after a stop within the same block replaces
    // it. The exchange makes each command act once.
    const int command = captureCommand.exchange (noCommand);
    if (isArmCommand (command))
        endStartTempo.store (0.0); // a capture that never starts has no tempo, not the last one's
    switch (command)
    {
        case armBarsCommand:
            captureClock.armBars (armBars.load());
            break;
        case armSecondsCommand:
            captureClock.armSeconds (armSeconds.load());
            break;
        case stopCommand:
            captureClock.requestStop();
            break;
        case cancelCommand:
            captureClock.requestCancel();
            break;
        default:
            break;
    }

    // A new rate, or fewer channels than the file has, cannot continue the same file.
    if (captureClock.isActive()
        && (std::abs (currentSampleRate.load() - captureSampleRate.load()) > 0.5 || buffer.getNumChannels() < captureWriter.getNumChannels()))
        captureClock.requestCancel();

    if (captureClock.isActive())
    {
        const auto transport = hostTransport();
        CaptureBlock block;
        block.numSamples = numSamples;
        block.sampleRate = currentSampleRate.load();
        block.playing = transport.playing;
        block.offline = isNonRealtime();
        block.ppq = transport.ppq;
        block.tempo = transport.tempo;
        block.signature = transport.signature;
        block.lastBarStart = transport.lastBarStart;

        const auto step = captureClock.advance (block);
        if (step.started)
            endStartTempo.store (captureClock.startTempo);
        // The clock picks the part of the block that belongs to the capture, so recording can
        // begin or end in the middle of a block.
        if (step.count > 0)
            captureWriter.write (buffer.getArrayOfReadPointers(), step.offset, step.count);
        // Must follow the write: once the end is published, the message thread may close the file.
        if (step.finished)
            publishCaptureEnd (step);
    }

    // Reads the clock, so it has to run before the gate opens.
    publishCaptureStatus();
    captureGate.store (gateFree);
}

// Called with the gate held. captureEnded is set after the length and the discard flag, because
// collectFinishedCapture reads them as soon as it sees it.
void ZembrolineProcessor::publishCaptureEnd (const CaptureStep& step)
{
    endLength.store (step.length);
    endDiscard.store (step.discard);
    captureEnded.store (true);
    captureClock.reset();
}

void ZembrolineProcessor::publishCaptureStatus()
{
    publishedState.store (captureClock.state);
    publishedRecording.store (captureClock.state == CaptureClock::recording);
    publishedBarsMode.store (captureClock.barsMode);
    publishedBars.store (captureClock.bars);
    publishedProgress.store (captureClock.progress());
}

void ZembrolineProcessor::endStalledCapture()
{
    // The clock advances only inside processCapture, so a capture would never end once the host
    // stops sending blocks. This takes over after the timeout.
    if (! captureBusy || (juce::int64) juce::Time::getMillisecondCounter() - lastBlockTime.load() < captureStallTimeoutMs)
        return;

    int expected = gateFree;
    if (! captureGate.compare_exchange_strong (expected, gateMessage))
        return; // the audio thread is inside: the host is processing after all

    // A recording capture ends as a stop would and keeps its whole bars; an armed one, which
    // may still start when the host comes back, ends only when the page asked to stop.
    int command = captureCommand.load();
    const bool asked = command == stopCommand || command == cancelCommand;
    if (captureClock.state == CaptureClock::recording || (captureClock.state == CaptureClock::armed && asked))
    {
        // Removes the request so that it does not reach the clock again when blocks resume. On
        // success command keeps its value, which the next call still compares.
        if (asked)
            captureCommand.compare_exchange_strong (command, noCommand);
        publishCaptureEnd (captureClock.end (command == cancelCommand));
        publishCaptureStatus();
    }
    captureGate.store (gateFree);
}

void ZembrolineProcessor::collectFinishedCapture()
{
    // The exchange lets each ended capture be collected once, however often this is called.
    if (! captureEnded.exchange (false))
        return;

    const auto length = endLength.load();
    const bool discard = endDiscard.load();
    const bool overflowed = captureWriter.getDroppedSamples() > 0;
    const auto file = captureWriter.finish (length, discard);

    CaptureResult result;
    result.file = file;
    result.name = captureName;
    result.tempo = endStartTempo.load();
    result.signature = { snapshot.numerator.load(), snapshot.denominator.load() };
    result.sampleRate = captureSampleRate.load();
    result.channels = captureWriter.getNumChannels();
    result.seconds = result.sampleRate > 0.0 ? (double) length / result.sampleRate : 0.0;
    // Recovers the bar count from the length: at 120 BPM, 48000 Hz and 4/4 a bar has 96000
    // samples, so 384000 make 4 bars. An unknown tempo counts as 120.
    if (publishedBarsMode.load())
    {
        const double spq = samplesPerQuarter (result.tempo > 0.0 ? result.tempo : 120.0, result.sampleRate);
        const double barLength = spq * quarterNotesPerBar (result.signature);
        result.bars = barLength > 0.0 ? (int) roundToSample ((double) length / barLength) : 0;
    }
    // An empty file name from the writer also counts as discarded.
    result.discarded = discard || file.isEmpty();
    result.overflowed = overflowed;
    pushCaptureResult (std::move (result));
}

// When the queue is full the oldest result is dropped. Clearing captureBusy is what allows the
// next capture to start.
void ZembrolineProcessor::pushCaptureResult (CaptureResult result)
{
    if (captureResults.size() >= maxCaptureResults)
        captureResults.pop_front();
    captureResults.push_back (std::move (result));
    captureBusy = false;
}

std::optional<CaptureResult> ZembrolineProcessor::popCaptureResult()
{
    if (captureResults.empty())
        return std::nullopt;
    // Moved out first, since pop_front destroys the element.
    auto result = std::move (captureResults.front());
    captureResults.pop_front();
    return result;
}
} // namespace zb
