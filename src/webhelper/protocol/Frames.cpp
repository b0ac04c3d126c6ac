/*
 * Packs typed fields into length-prefixed frames, takes them apart again and writes them to a
 * socket. FrameWriter gathers the body, and finish puts the length in front. On the receiving side
 * FrameDecoder cuts the stream into bodies, and a FrameReader takes the fields out in the order
 * they were written. Both stay failed after their first error.
 */
#include "webhelper/protocol/Frames.h"

#include <cerrno>
#include <sys/socket.h>

namespace zb::webhelper
{
namespace
{
    // Shifting makes the result independent of the machine's byte order: 258 in 4 bytes becomes 02
    // 01 00 00.
    void putLittleEndian (std::string& out, std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((char) ((value >> (8 * i)) & 0xff));
    }

    std::uint64_t getLittleEndian (const char* data, int bytes)
    {
        std::uint64_t value = 0;
        // Without the unsigned char step a byte such as 0xff could be sign-extended and set all
        // the higher bits.
        for (int i = 0; i < bytes; ++i)
            value |= (std::uint64_t) (unsigned char) data[i] << (8 * i);
        return value;
    }
} // namespace

FrameWriter::FrameWriter (FrameType type)
{
    body.push_back ((char) type);
}

FrameWriter& FrameWriter::u32 (std::uint32_t value)
{
    putLittleEndian (body, value, 4);
    return *this;
}

FrameWriter& FrameWriter::u64 (std::uint64_t value)
{
    putLittleEndian (body, value, 8);
    return *this;
}

FrameWriter& FrameWriter::text (std::string_view value)
{
    u32 ((std::uint32_t) value.size());
    body.append (value.data(), value.size());
    return *this;
}

std::string FrameWriter::finish() const
{
    std::string frame;
    frame.reserve (body.size() + 4);
    putLittleEndian (frame, body.size(), 4);
    frame += body;
    return frame;
}

FrameReader::FrameReader (std::string_view body)
    : bytes (body)
    , good (! body.empty())
{
    if (good)
        frameType = (FrameType) (std::uint8_t) body[0];
}

// Compares with what is left instead of adding to pos, so a huge count can't wrap around. An empty
// body is already not good, so the subtraction isn't reached with pos past the end.
bool FrameReader::take (std::size_t count)
{
    if (! good || bytes.size() - pos < count)
    {
        good = false;
        return false;
    }
    return true;
}

std::uint32_t FrameReader::u32()
{
    if (! take (4))
        return 0;

    const auto value = (std::uint32_t) getLittleEndian (bytes.data() + pos, 4);
    pos += 4;
    return value;
}

std::uint64_t FrameReader::u64()
{
    if (! take (8))
        return 0;

    const auto value = getLittleEndian (bytes.data() + pos, 8);
    pos += 8;
    return value;
}

std::string FrameReader::text()
{
    const auto size = u32();
    if (! take (size))
        return {};

    std::string value (bytes.substr (pos, size));
    pos += size;
    return value;
}

void FrameDecoder::feed (const char* data, std::size_t size)
{
    if (! broken)
        buffer.append (data, size);
}

std::optional<std::string> FrameDecoder::next()
{
    if (broken || buffer.size() - start < 4)
        return std::nullopt;

    const auto length = (std::uint32_t) getLittleEndian (buffer.data() + start, 4);
    if (length == 0 || length > maxFrameBytes)
    {
        broken = true;
        buffer.clear();
        return std::nullopt;
    }

    // start hasn't moved, so the next call reads the same length again.
    if (buffer.size() - start - 4 < length)
        return std::nullopt;

    std::string body = buffer.substr (start + 4, length);
    start += 4 + length;

    // Drop consumed bytes once they outweigh what is left, so the buffer stays small.
    if (start > buffer.size() / 2)
    {
        buffer.erase (0, start);
        start = 0;
    }
    return body;
}

bool sendAll (int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        const auto sent = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A stream socket may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix ((std::size_t) sent);
    }
    return true;
}
} // namespace zb::webhelper
