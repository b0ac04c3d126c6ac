/*
 * Decides block by block which samples belong to a capture of whole bars or of a number of
 * seconds. Arming sets the goal and clears the counters; each advance then returns a step with the
 * offset and count to take from that block and whether the capture starts or finishes there.
 * advance waits while armed and passes blocks to record once the transport plays. Stop and cancel
 * requests are flags that the next advance acts on, while end and reset change the state at once.
 */
#include "audio/clock/CaptureClock.h"

#include <algorithm>

namespace zb
{
namespace
{
    constexpr double defaultTempo = 120.0;
} // namespace

void CaptureClock::clearCounters()
{
    elapsedQuarters = 0.0;
    samplesWritten = 0;
    samplesAtLastWholeBar = 0;
    wholeBars = 0;
    startTempo = 0.0;
    stopRequested = false;
    cancelRequested = false;
}

void CaptureClock::armBars (int32_t wanted)
{
    barsMode = true;
    bars = std::clamp (wanted, 1, 16);
    clearCounters();
    state = armed;
}

void CaptureClock::armSeconds (double wanted)
{
    barsMode = false;
    seconds = std::clamp (wanted, 1.0, 60.0);
    clearCounters();
    state = armed;
}

// While armed nothing has been recorded yet, so a stop turns into a cancel.
void CaptureClock::requestStop()
{
    if (state == armed)
        cancelRequested = true;
    else if (state == recording)
        stopRequested = true;
}

void CaptureClock::requestCancel()
{
    if (isActive())
        cancelRequested = true;
}

void CaptureClock::reset()
{
    state = idle;
    clearCounters();
}

double CaptureClock::progress() const
{
    if (barsMode)
    {
        const double q = quarterNotesPerBar (signature);
        return q > 0.0 ? elapsedQuarters / q : 0.0;
    }
    return startRate > 0.0 ? (double) samplesWritten / startRate : 0.0;
}

CaptureStep CaptureClock::advance (const CaptureBlock& block)
{
    // Handled before the block is looked at, so a cancel works even with an empty block or a
    // stopped transport.
    if (cancelRequested)
    {
        cancelRequested = false;
        CaptureStep step;
        if (isActive())
        {
            state = idle;
            samplesWritten = 0;
            step.finished = true;
            step.discard = true;
        }
        return step;
    }

    if (block.numSamples <= 0 || ! (block.sampleRate > 0.0))
        return {};

    if (state == armed)
    {
        if (block.offline || ! block.playing)
            return {};

        int32_t offset = 0;
        // Without a position or tempo there is no bar line to wait for, and the capture starts at
        // the block's first sample.
        if (barsMode && block.ppq.has_value() && block.tempo.has_value())
        {
            const auto bar = nextBarOffset (*block.ppq, *block.tempo, block.sampleRate, block.numSamples, block.signature, block.lastBarStart);
            if (! bar.has_value())
                return {};
            offset = *bar;
        }

        state = recording;
        // Kept for the whole capture: a later change of signature in the host doesn't alter the
        // bar length being counted.
        signature = block.signature;
        startTempo = block.tempo.value_or (0.0);
        startRate = block.sampleRate;
        auto step = record (block, offset);
        step.started = true;
        return step;
    }

    if (state == recording)
        return record (block, 0);

    return {};
}

CaptureStep CaptureClock::stopHere (int32_t offset)
{
    stopRequested = false;
    state = done;
    CaptureStep step;
    step.offset = offset;
    step.finished = true;
    // A bar capture stopped early keeps only its whole bars: stopped after 2.5 bars it is 2 bars
    // long, and before the first bar line it is discarded.
    step.length = barsMode ? samplesAtLastWholeBar : samplesWritten;
    step.discard = step.length <= 0;
    return step;
}

CaptureStep CaptureClock::end (bool discard)
{
    if (state == recording && ! discard)
        return stopHere (0);
    if (isActive())
    {
        state = idle;
        samplesWritten = 0;
        CaptureStep step;
        step.finished = true;
        step.discard = true;
        return step;
    }
    return {};
}

CaptureStep CaptureClock::record (const CaptureBlock& block, int32_t offset)
{
    if (stopRequested || ! block.playing || block.offline)
        return stopHere (offset);

    const int32_t available = block.numSamples - offset;
    if (available <= 0)
        return {};

    CaptureStep step;
    step.offset = offset;

    if (! barsMode)
    {
        const int64_t target = roundToSample (seconds * block.sampleRate);
        if (target - samplesWritten <= available)
        {
            step.count = (int32_t) std::max<int64_t> (target - samplesWritten, 0);
            samplesWritten = target;
            state = done;
            step.finished = true;
            step.length = target;
            return step;
        }
        step.count = available;
        samplesWritten += available;
        return step;
    }

    const double tempo = block.tempo.has_value() && *block.tempo > 0.0 ? *block.tempo : defaultTempo;
    const double spq = samplesPerQuarter (tempo, block.sampleRate);
    const double q = quarterNotesPerBar (signature);
    // Worked out again for each block at its current tempo, so a tempo change affects only the
    // quarters still to come. Two bars of 4/4 at 120 BPM and 48 kHz start with 8 * 24000 = 192000
    // samples remaining.
    const int64_t remaining = roundToSample ((bars * q - elapsedQuarters) * spq);

    if (remaining <= available)
    {
        elapsedQuarters = bars * q;
        step.count = (int32_t) std::max<int64_t> (remaining, 0);
        samplesWritten += step.count;
        wholeBars = bars;
        samplesAtLastWholeBar = samplesWritten;
        state = done;
        step.finished = true;
        step.length = samplesWritten;
        step.discard = step.length <= 0;
        return step;
    }

    samplesWritten += available;
    elapsedQuarters += available / spq;
    // The tolerance catches a bar line that summed rounding errors leave just short; max then
    // keeps the overshoot from going negative.
    while (elapsedQuarters + barLineTolerance >= (wholeBars + 1) * q)
    {
        ++wholeBars;
        // The bar line may lie inside this block, so the overshoot is taken off again: 0.01
        // quarters past it at 24000 samples per quarter is 240 samples back.
        samplesAtLastWholeBar = samplesWritten - roundToSample (std::max (elapsedQuarters - wholeBars * q, 0.0) * spq);
    }
    step.count = available;
    return step;
}
} // namespace zb
