/*
 * Fetches the start of a file with one ranged GET and writes it directly to the target, without a
 * temporary file or a retry. HeadSink checks the status, opens the file and stops the transfer
 * once the head is full; downloadHead then closes the file and works out from the headers whether
 * the head was the whole file.
 */
#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"

namespace zb::net
{
namespace
{
    /** Writes at most the head's length of a 2xx body straight into the target. */
    struct HeadSink final : TransportSink
    {
        explicit HeadSink (const juce::File& t)
            : target (t) {}

        bool responseStarted (int statusReceived, const juce::StringPairArray& headersReceived) override
        {
            status = statusReceived;
            headers = headersReceived;
            if (status < 200 || status > 299)
                return false;

            auto folder = target.getParentDirectory();
            if (! folder.isDirectory())
                folder.createDirectory();
            // A FileOutputStream opens an existing file at its end, so without this the head would
            // be appended to the old content. It comes after the status test, so an error answer
            // leaves the old file alone.
            target.deleteFile();

            out = std::make_unique<juce::FileOutputStream> (target, 16384);
            if (! out->openedOk())
            {
                failed = true;
                return false;
            }
            return true;
        }

        bool bodyReceived (const void* data, size_t size) override
        {
            // A server that ignores the range sends the whole file, so the block is cut to what is
            // still wanted: with 786000 bytes written, a block of 16384 gives only 432.
            auto take = (size_t) juce::jmin ((juce::int64) size, downloadLimits::headLength - written);
            if (! out->write (data, take))
            {
                failed = true;
                return false;
            }
            written += (juce::int64) take;
            return written < downloadLimits::headLength; // enough for a preview to start
        }

        const juce::File& target;
        int status = 0;
        juce::StringPairArray headers { true };
        std::unique_ptr<juce::FileOutputStream> out;
        juce::int64 written = 0;
        bool failed = false;
    };
} // namespace

bool downloadHead (const juce::URL& url, const juce::File& target, bool* isComplete, const std::atomic<bool>* cancelFlag)
{
    if (isComplete != nullptr)
        *isComplete = false;

    if (downloadWire::isCancelled (cancelFlag))
        return false;

    auto request = downloadWire::makeRequest (url, "0-" + juce::String (downloadLimits::headLength - 1), 20000, cancelFlag);
    HeadSink sink (target);
    auto result = HttpConnection::create()->perform (request, sink);

    if (sink.out == nullptr || sink.failed)
        return false;

    // The stream buffers up to 16384 bytes, so a full disk may only show at this flush.
    sink.out->flush();
    if (sink.out->getStatus().failed())
        return false;
    sink.out.reset();

    if (result.outcome == TransferOutcome::cancelled || downloadWire::isCancelled (cancelFlag))
        return false;

    juce::int64 total = -1;
    // Content-Range comes first because the Content-Length of a partial answer counts only the
    // part. "bytes 0-786431/5000000" gives 5000000, so the head is not the whole file. A total of
    // "*" parses as 0 and falls back to comparing the bytes written with the head's length.
    auto range = sink.headers["Content-Range"];
    if (range.isNotEmpty())
        total = range.fromLastOccurrenceOf ("/", false, false).trim().getLargeIntValue();
    else if (sink.headers.containsKey ("Content-Length"))
        total = sink.headers["Content-Length"].trim().getLargeIntValue();

    if (isComplete != nullptr)
        *isComplete = total > 0 ? sink.written >= total : sink.written < downloadLimits::headLength;

    return sink.written > 0;
}

} // namespace zb::net
