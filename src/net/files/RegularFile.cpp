#include "net/files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::net
{
namespace
{
    struct FileDescriptor
    {
        int fd = -1;
        ~FileDescriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };

    bool isSmallRegularFile (const struct stat& info, std::size_t maxBytes)
    {
        return S_ISREG (info.st_mode) && info.st_size >= 0 && (std::size_t) info.st_size <= maxBytes;
    }
} // namespace

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, std::size_t maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return std::nullopt;

    // Judged before the open as well, so that no device is ever opened: opening some has
    // effects of its own.
    struct stat info;
    if (::stat (path.toRawUTF8(), &info) != 0 || ! isSmallRegularFile (info, maxBytes))
        return std::nullopt;

    // Non-blocking, so a FIFO swapped in after the check can't hold the open; judged again on
    // what was opened, which is what the reads below see.
    FileDescriptor opened { ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
    if (opened.fd < 0 || ::fstat (opened.fd, &info) != 0 || ! isSmallRegularFile (info, maxBytes))
        return std::nullopt;

    // One byte more than allowed is asked for, so a file that grew since fstat shows it.
    juce::MemoryBlock bytes (maxBytes + 1);
    std::size_t got = 0;

    while (got < bytes.getSize())
    {
        const auto n = ::read (opened.fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return std::nullopt;
        }

        got += (std::size_t) n;
    }

    if (got > maxBytes)
        return std::nullopt;

    bytes.setSize (got);
    return bytes;
}
} // namespace zb::net
