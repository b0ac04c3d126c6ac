#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"
#include "net/http/Response.h"

namespace zb::net
{
namespace
{
    /** Writes a 2xx body into a temporary file beside the target as it arrives. */
    struct FileSink final : TransportSink
    {
        FileSink (const juce::File& t, const ProgressCallback& p, const std::atomic<bool>* c)
            : target (t), onProgress (p), cancelFlag (c)
        {
        }

        bool responseStarted (int statusReceived, const juce::StringPairArray& headers) override
        {
            status = statusReceived;
            if (status < 200 || status > 299)
                return false; // an error page is nobody's file

            if (headers.containsKey ("Content-Length"))
                expected = headers["Content-Length"].trim().getLargeIntValue();

            auto folder = target.getParentDirectory();
            if (! folder.isDirectory())
                folder.createDirectory();

            temp = std::make_unique<juce::TemporaryFile> (target);
            out = std::make_unique<juce::FileOutputStream> (temp->getFile(), 16384);
            if (! out->openedOk())
            {
                diskFull = true;
                return false;
            }
            return true;
        }

        bool bodyReceived (const void* data, size_t size) override
        {
            if (downloadWire::isCancelled (cancelFlag))
                return false;

            if (! out->write (data, size))
            {
                diskFull = true;
                return false;
            }
            received += (juce::int64) size;

            if (onProgress && expected > 0)
                onProgress ((double) received / (double) expected);
            return true;
        }

        /** Flushes and closes the file; false when the disk refused the last bytes. */
        bool finish()
        {
            out->flush();
            auto ok = out->getStatus().wasOk();
            out.reset();
            return ok;
        }

        const juce::File& target;
        const ProgressCallback& onProgress;
        const std::atomic<bool>* cancelFlag;

        int status = 0;
        juce::int64 expected = -1, received = 0;
        bool diskFull = false;
        std::unique_ptr<juce::TemporaryFile> temp; // deletes the file unless it was moved
        std::unique_ptr<juce::FileOutputStream> out;
    };

    void setError (juce::String* errorOut, const juce::String& text)
    {
        if (errorOut != nullptr)
            *errorOut = text;
    }

    bool fail (juce::String* errorOut, const juce::String& text)
    {
        setError (errorOut, text);
        return false;
    }
} // namespace

bool downloadStreamed (const juce::URL& url,
                       const juce::File& target,
                       ProgressCallback onProgress,
                       const std::atomic<bool>* cancelFlag,
                       juce::String* errorOut)
{
    constexpr int attempts = 3;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (downloadWire::isCancelled (cancelFlag))
            return fail (errorOut, errors::cancelled);

        auto request = downloadWire::makeRequest (url, {}, 30000, cancelFlag);
        FileSink sink (target, onProgress, cancelFlag);
        auto result = HttpConnection::create()->perform (request, sink);

        if (sink.diskFull)
            return fail (errorOut, downloadErrors::diskFull);

        if (downloadWire::isCancelled (cancelFlag) || result.outcome == TransferOutcome::cancelled)
            return fail (errorOut, errors::cancelled);

        // An answer cut off in its headers never reached the sink, but its status is known.
        const int status = sink.status != 0 ? sink.status : result.status;

        if (status < 200 || status > 299)
        {
            setError (errorOut, status != 0 ? downloadErrors::failedWithStatus (status) : juce::String (downloadErrors::noConnection));
            if (status >= 400 && status <= 499)
                return false;
        }
        else if (sink.out == nullptr)
        {
            setError (errorOut, downloadErrors::interrupted);
        }
        else if (! sink.finish())
        {
            return fail (errorOut, downloadErrors::diskFull);
        }
        // A drop is a failure whether or not the length was announced: a file cut short must
        // never be moved into place.
        else if (result.outcome != TransferOutcome::completed || (sink.expected > 0 && sink.received != sink.expected))
        {
            setError (errorOut, downloadErrors::interrupted);
        }
        else
        {
            // Fetching it again would not help; the temporary file goes, the old target stays.
            if (sink.temp->overwriteTargetFileWithTemporary())
                return true;
            return fail (errorOut, downloadErrors::notSaved);
        }

        sink.temp.reset();
        if (! downloadWire::waitUnlessCancelled (1000 << attempt, cancelFlag))
            return fail (errorOut, errors::cancelled);
    }

    return false;
}

} // namespace zb::net
