#pragma once

#include "audio/time/MusicalTime.h"

#include <cstdint>
#include <optional>

namespace zb
{
/** One host block as the capture clock sees it. */
struct CaptureBlock
{
    int32_t numSamples = 0;
    double sampleRate = 0.0;
    bool playing = false;
    bool offline = false;
    std::optional<double> ppq;
    std::optional<double> tempo;
    TimeSignature signature;
    std::optional<double> lastBarStart;
};

/** What the clock takes from one block: count samples from offset on, and whether the capture
    started or ended in it. length is the capture's final length in samples once finished. */
struct CaptureStep
{
    int32_t offset = 0;
    int32_t count = 0;
    bool started = false;
    bool finished = false;
    bool discard = false;
    int64_t length = 0;
};

/** Decides block by block where a capture starts (the next bar line in bars mode), which samples
    it takes and when it ends. Audio thread only (or whoever holds the processor's capture gate);
    wait-free and allocation-free. */
class CaptureClock
{
public:
    enum State : int32_t
    {
        idle = 0,
        armed = 1,
        recording = 2,
        done = 3 ///< only inside the block that ends the capture
    };

    /** Arms for bars (clamped to 1..16), counters cleared. */
    void armBars (int32_t bars);
    /** Arms for seconds (clamped to 1..60), counters cleared. */
    void armSeconds (double seconds);
    /** Armed: cancel (nothing was kept); recording: end at the next block. */
    void requestStop();
    /** Armed or recording: discard at the next block. */
    void requestCancel();

    CaptureStep advance (const CaptureBlock& block);

    /** Ends the capture now: a recording one as a stop would (whole bars in bars mode) unless
        discard is set; an armed one discarded. For the message thread when the host stopped
        calling the audio callback. */
    CaptureStep end (bool discard);

    /** Bars elapsed in bars mode; seconds written in seconds mode. */
    double progress() const;

    /** Back to idle with counters cleared; mode, target and start rate stay. */
    void reset();

    bool isActive() const { return state == armed || state == recording; }

    State state = idle;
    bool barsMode = true;
    int32_t bars = 4;
    double seconds = 0.0;
    double startTempo = 0.0;
    double startRate = 48000.0;
    double elapsedQuarters = 0.0;
    int64_t samplesWritten = 0;
    int64_t samplesAtLastWholeBar = 0;
    int32_t wholeBars = 0;
    TimeSignature signature;
    bool stopRequested = false;
    bool cancelRequested = false;

private:
    void clearCounters();
    CaptureStep record (const CaptureBlock& block, int32_t offset);
    CaptureStep stopHere (int32_t offset);
};
} // namespace zb
