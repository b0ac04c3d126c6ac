#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/** The channel between the editor and its web-view helper process: one AF_UNIX stream socket
    carrying frames. A frame is a 32-bit little-endian length, then that many bytes: a type byte
    and the type's fields in order (32- and 64-bit little-endian integers, and texts as a 32-bit
    length and the bytes). Plain C++: the helper links no JUCE and the editor no GTK. */
namespace zb::webhelper
{
enum class FrameType : std::uint8_t
{
    // Editor to helper.
    init = 1, // userAgent, dataFolder, background 0xRRGGBB, zoom text, sandbox 0/1, script at document start
    load, // url
    evaluate, // script
    resourceAnswer, // request id, status, mime type, body
    navigationAnswer, // request id, allow 0/1
    setZoom, // zoom text
    focus, // nothing
    quit, // nothing

    // Helper to editor.
    plugReady = 64, // X11 window id of the plug
    pageMessage, // text the page posted
    resourceRequest, // request id, uri
    navigationRequest, // request id, uri
    newWindow, // uri
    loadCommitted, // uri of the main frame's new document
    webProcessGone, // reason
};

/** Frames longer than this are refused: a peer that sends one is broken or hostile. */
constexpr std::uint32_t maxFrameBytes = 256u * 1024u * 1024u;

/** The descriptor number the helper finds its end of the socket on. */
constexpr int helperChannelFd = 3;

/** Builds one frame, field by field. */
class FrameWriter
{
public:
    explicit FrameWriter (FrameType type);

    FrameWriter& u32 (std::uint32_t value);
    FrameWriter& u64 (std::uint64_t value);
    FrameWriter& text (std::string_view value);

    /** The frame's bytes, length prefix included. */
    std::string finish() const;

private:
    std::string body;
};

/** Reads the fields of a frame's body in order; a read past the end marks it failed and gives
    zero or an empty text, so a short frame is refused once, at the end. */
class FrameReader
{
public:
    explicit FrameReader (std::string_view body);

    FrameType type() const { return frameType; }
    std::uint32_t u32();
    std::uint64_t u64();
    std::string text();

    /** True when every read so far was inside the frame. */
    bool ok() const { return good; }

private:
    bool take (std::size_t count);

    std::string_view bytes;
    std::size_t pos = 1;
    FrameType frameType {};
    bool good;
};

/** Splits a byte stream into frame bodies (type byte first). */
class FrameDecoder
{
public:
    void feed (const char* data, std::size_t size);

    /** The next whole frame's body, or nothing while it is incomplete. Once a frame is
        malformed (empty, or over maxFrameBytes) the decoder stays failed. */
    std::optional<std::string> next();

    bool failed() const { return broken; }

private:
    std::string buffer;
    std::size_t start = 0;
    bool broken = false;
};

/** Writes every byte to the socket with MSG_NOSIGNAL, so a dead peer is an error value and
    never a SIGPIPE; retries on EINTR. False when the peer is gone. */
bool sendAll (int fd, std::string_view bytes);
} // namespace zb::webhelper
