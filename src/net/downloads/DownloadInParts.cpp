#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"
#include "net/http/Response.h"

#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zb::net
{
namespace
{
    /** What every part's thread shares: the flags, the byte counter and one buffer per part. */
    struct Shared
    {
        juce::URL url;
        juce::int64 totalSize = 0, partSize = 0;
        const std::atomic<bool>* cancelFlag = nullptr;

        std::atomic<bool> failed { false };
        std::atomic<juce::int64> downloaded { 0 };
        std::vector<juce::MemoryBlock> buffers;

        /** Signalled when a part ends, so the progress loop notices at once. */
        juce::WaitableEvent partEnded;
    };

    /** Receives one part's bytes into its buffer; never writes past the bytes it is owed. */
    struct PartSink final : TransportSink
    {
        PartSink (Shared& s, juce::MemoryBlock& b)
            : shared (s), buffer (b) {}

        bool responseStarted (int statusReceived, const juce::StringPairArray&) override
        {
            status = statusReceived;
            return status == 206;
        }

        bool bodyReceived (const void* data, size_t size) override
        {
            if (shared.failed.load())
                return false;

            if (downloadWire::isCancelled (shared.cancelFlag))
            {
                cancelled = true;
                return false;
            }

            if (received + (juce::int64) size > (juce::int64) buffer.getSize())
            {
                overrun = true; // a server that sends more than the range is wrong, not generous
                return false;
            }

            std::memcpy (static_cast<char*> (buffer.getData()) + received, data, size);
            received += (juce::int64) size;
            shared.downloaded += (juce::int64) size; // progress covers bytes still in memory
            return true;
        }

        Shared& shared;
        juce::MemoryBlock& buffer;
        int status = 0;
        juce::int64 received = 0;
        bool cancelled = false, overrun = false;
    };

    void fetchPart (Shared& shared, int index)
    {
        const auto first = (juce::int64) index * shared.partSize;
        const auto last = juce::jmin ((juce::int64) (index + 1) * shared.partSize, shared.totalSize) - 1;
        const auto length = last - first + 1;
        auto& buffer = shared.buffers[(size_t) index];

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (shared.failed.load())
                return;

            if (downloadWire::isCancelled (shared.cancelFlag))
                break;

            try
            {
                buffer.setSize ((size_t) length, false);
            }
            catch (const std::bad_alloc&)
            {
                break; // no memory for the parts: the streamed download writes to disk instead
            }

            auto request = downloadWire::makeRequest (shared.url, juce::String (first) + "-" + juce::String (last), 30000, shared.cancelFlag);
            request.maxBodyBytes = length;

            PartSink sink (shared, buffer);
            auto result = HttpConnection::create()->perform (request, sink);

            if (sink.cancelled || result.outcome == TransferOutcome::cancelled)
                break;

            const bool sentMore = sink.overrun || result.outcome == TransferOutcome::tooLarge;
            if (sink.status == 206 && ! sentMore && sink.received == length)
                return;

            shared.downloaded -= sink.received;
            buffer.reset();
        }

        shared.failed = true;
        shared.partEnded.signal();
    }

    /** Writes the parts in order through a temporary file, then moves it over the target. */
    bool writeParts (const std::vector<juce::MemoryBlock>& buffers, const juce::File& target)
    {
        auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            folder.createDirectory();

        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile(), 16384);
            if (! out.openedOk())
                return false;

            for (auto& part : buffers)
                if (! out.write (part.getData(), part.getSize()))
                    return false;

            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }
} // namespace

bool downloadInParts (const juce::URL& url,
                      const juce::File& target,
                      juce::int64 totalSize,
                      ProgressCallback onProgress,
                      const std::atomic<bool>* cancelFlag,
                      juce::String* errorOut)
{
    if (totalSize <= 0)
        return false;

    const int parts = downloadLimits::partCount (totalSize);

    Shared shared;
    shared.url = url;
    shared.totalSize = totalSize;
    shared.partSize = downloadLimits::partSize (totalSize);
    shared.cancelFlag = cancelFlag;
    shared.buffers.resize ((size_t) parts);

    std::vector<std::thread> threads;
    try
    {
        for (int i = 0; i < parts; ++i)
            threads.emplace_back ([&shared, i]
                                  {
                fetchPart (shared, i);
                shared.partEnded.signal(); });
    }
    catch (const std::system_error&)
    {
        shared.failed = true; // no thread to be had: the streamed download tries instead
    }

    for (;;)
    {
        // One reading for the report and the test, so a finished download always reports 1.
        auto done = shared.downloaded.load();
        if (onProgress)
            onProgress ((double) done / (double) totalSize);

        if (done >= totalSize || shared.failed.load())
            break;

        if (downloadWire::isCancelled (cancelFlag))
        {
            shared.failed = true;
            break;
        }

        shared.partEnded.wait (100);
    }

    for (auto& t : threads)
        t.join();

    if (shared.failed.load() || shared.downloaded.load() != totalSize)
    {
        if (errorOut != nullptr && downloadWire::isCancelled (cancelFlag))
            *errorOut = errors::cancelled;
        return false;
    }

    return writeParts (shared.buffers, target);
}

} // namespace zb::net
