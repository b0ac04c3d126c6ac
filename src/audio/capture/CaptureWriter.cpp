#include "audio/capture/CaptureWriter.h"

#include <thread>

namespace zb
{
namespace
{
    constexpr int fileBufferBytes = 16384;
    constexpr int drainWaitMs = 10;

    std::unique_ptr<juce::AudioFormatWriter> makeWavWriter (const juce::File& f, double rate, int channels, const juce::StringPairArray& metadata)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (f, fileBufferBytes);
        if (! stream->openedOk())
            return nullptr;
        juce::WavAudioFormat wav;
        // JUCE's WAV writer stores 32-bit samples as IEEE floats.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 32, metadata, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        return writer;
    }

    // The holder of the process's writer thread; a spin lock because processors may be created on
    // different threads, and a weak pointer so that the last writer's release stops the thread.
    juce::SpinLock holderLock;
    std::weak_ptr<CaptureWriter::WriterThread> holder;

    void lockHolder()
    {
        for (int i = 0; i < 21; ++i)
            if (holderLock.tryEnter())
                return;
        while (! holderLock.tryEnter())
            std::this_thread::yield();
    }
} // namespace

/** One open capture: its FIFO and file, drained by the writer thread. */
class CaptureWriter::Drain : public juce::TimeSliceClient
{
public:
    Drain (std::unique_ptr<juce::AudioFormatWriter> w, int channels, int fifoSamples)
        : writer (std::move (w))
    {
        fifo.setSize (channels, fifoSamples);
    }

    int useTimeSlice() override
    {
        drainAll();
        return drainWaitMs;
    }

    /** Writes everything queued; the writer thread, or the message thread once the writer
        thread no longer runs this client. */
    void drainAll()
    {
        while (fifo.getNumReady() > 0)
            fifo.pop (fifo.getNumReady(), [this] (const float* const* data, int n)
                      { writer->writeFromFloatArrays (data, fifo.getNumChannels(), n); });
    }

    SampleFifo fifo;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

CaptureWriter::WriterThread::WriterThread()
    : juce::TimeSliceThread ("Zembroline capture writer") {}

CaptureWriter::WriterThread::~WriterThread()
{
    stopThread (4000);
}

std::shared_ptr<CaptureWriter::WriterThread> CaptureWriter::sharedWriterThread()
{
    lockHolder();
    auto t = holder.lock();
    if (t == nullptr)
    {
        t = std::make_shared<WriterThread>();
        t->startThread (juce::Thread::Priority::high);
        holder = t;
    }
    holderLock.exit();
    return t;
}

CaptureWriter::CaptureWriter()
    : thread (sharedWriterThread()) {}

CaptureWriter::~CaptureWriter()
{
    close();
}

void CaptureWriter::close()
{
    if (drain == nullptr)
        return;
    open.store (nullptr);
    // Waits for a slice in progress; afterwards only this thread touches the drain.
    thread->removeTimeSliceClient (drain.get());
    drain->drainAll();
    drain.reset(); // deleting the WAV writer finalises the header and closes the file
}

bool CaptureWriter::start (const juce::File& f, double rate, int channels, const juce::StringPairArray& meta)
{
    close();
    file = f;
    sampleRate = rate;
    numChannels = juce::jlimit (1, 8, channels);
    metadata = meta;
    droppedSamples.store (0);

    file.getParentDirectory().createDirectory();
    file.deleteFile();

    auto writer = makeWavWriter (file, sampleRate, numChannels, metadata);
    if (writer == nullptr)
        return false;

    drain = std::make_unique<Drain> (std::move (writer), numChannels, (int) (sampleRate * 4.0));
    thread->addTimeSliceClient (drain.get());
    open.store (drain.get());
    return true;
}

bool CaptureWriter::write (const float* const* channels, int offset, int count)
{
    auto* d = open.load (std::memory_order_acquire);
    if (d == nullptr || count <= 0)
        return true;
    if (! d->fifo.push (channels, offset, count))
    {
        droppedSamples.fetch_add (count);
        return false;
    }
    return true;
}

juce::String CaptureWriter::finish (int64_t samplesToKeep, bool discard)
{
    close();

    if (discard || samplesToKeep <= 0)
    {
        file.deleteFile();
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    if (samplesToKeep >= reader->lengthInSamples)
        return file.getFullPathName();

    const auto trim = file.getSiblingFile (file.getFileNameWithoutExtension() + ".trim.wav");
    trim.deleteFile();
    {
        auto writer = makeWavWriter (trim, sampleRate, numChannels, metadata);
        if (writer == nullptr)
        {
            trim.deleteFile();
            return file.getFullPathName();
        }
        writer->writeFromAudioReader (*reader, 0, samplesToKeep);
    }
    reader.reset();

    if (! trim.moveFileTo (file))
    {
        // When the capture file could not be deleted it stays untrimmed beside the trim file;
        // when it is gone, the trimmed audio survives only under the trim name.
        return file.existsAsFile() ? file.getFullPathName() : trim.getFullPathName();
    }
    return file.getFullPathName();
}
} // namespace zb
