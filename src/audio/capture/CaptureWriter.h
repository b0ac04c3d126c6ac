#pragma once

#include "audio/capture/SampleFifo.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace zb
{
/** Writes the audio of one capture to a 32-bit float WAV file without ever blocking the audio
    thread.

    The audio thread pushes each block into a lock-free FIFO of 4 seconds; the process-wide
    writer thread drains it into the file on its own wake-ups, so the audio thread never
    signals, locks or waits. A block that does not fit is dropped whole and counted.

    start, finish and destruction: message thread only, and only while the audio thread does
    not write into this writer. write: audio thread only. */
class CaptureWriter
{
public:
    /** The one writer thread of the process, "Zembroline capture writer". */
    class WriterThread : public juce::TimeSliceThread
    {
    public:
        WriterThread();
        ~WriterThread() override;
    };

    CaptureWriter();
    ~CaptureWriter();

    CaptureWriter (const CaptureWriter&) = delete;
    CaptureWriter& operator= (const CaptureWriter&) = delete;

    /** Opens a new capture file (an open one is finished untrimmed first). Channels are clamped
        to 1..8. False when the file or its WAV writer cannot be made. May allocate. */
    bool start (const juce::File& file, double sampleRate, int numChannels, const juce::StringPairArray& metadata);

    /** Audio thread only, wait-free: queues count samples of each channel from offset on.
        False when the block was dropped (the FIFO lacked room for all of it). */
    bool write (const float* const* channels, int offset, int count);

    /** Closes the file; deletes it when discard is set or nothing is to be kept, else cuts it to
        samplesToKeep when it is longer. Returns the path of the kept file, or "". */
    juce::String finish (int64_t samplesToKeep, bool discard);

    /** Samples per channel dropped since the last start. */
    int64_t getDroppedSamples() const { return droppedSamples.load(); }

    const juce::File& getFile() const { return file; }
    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }

    /** The process's writer thread, started (at high priority) when none is alive. */
    static std::shared_ptr<WriterThread> sharedWriterThread();

private:
    class Drain;

    void close();

    std::shared_ptr<WriterThread> thread;
    juce::File file;
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::StringPairArray metadata;
    std::unique_ptr<Drain> drain;
    std::atomic<Drain*> open { nullptr };
    std::atomic<int64_t> droppedSamples { 0 };

    static_assert (std::atomic<int64_t>::is_always_lock_free);
    static_assert (std::atomic<Drain*>::is_always_lock_free);
};
} // namespace zb
