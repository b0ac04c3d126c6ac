#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zb::net
{
/** Turns the bytes of a "text/event-stream" body into events, one byte at a time, so an event
    is handed on as soon as its closing empty line has arrived. Lines end in LF or CR LF (a CR
    is dropped wherever it stands); each line is decoded as a whole with decodeForeignText, so
    a multi-byte UTF-8 character split across reads stays intact and malformed bytes become
    U+FFFD. The id and retry fields are not used.

    A line longer than maxLineBytes, or an event whose data grows past maxEventBytes, means the
    server is broken: the parser stops there for good (overflowed() answers true) and takes
    no more bytes, so a server cannot make it hold more than about the two caps.

    Not thread-safe: one stream's thread feeds it. */
class SseParser
{
public:
    /** Event name ("message" when the stream named none, "keepalive" for a comment line) and data. */
    using EventCallback = std::function<void (const juce::String& event, const juce::String& data)>;

    /** Longest line, in bytes without its line end. */
    static constexpr size_t maxLineBytes = 1024 * 1024;

    /** Longest data of one event, in UTF-8 bytes. */
    static constexpr size_t maxEventBytes = 1024 * 1024;

    explicit SseParser (EventCallback onEvent);

    /** Parses one byte; may call the callback. Does nothing once overflowed. */
    void feed (juce::uint8 byte);

    /** Parses a run of bytes. */
    void feed (const void* data, size_t size);

    /** True once a line or an event passed its cap. */
    bool overflowed() const { return full; }

private:
    void line (const juce::String& text);
    void overflow();

    EventCallback onEvent;
    juce::MemoryBlock buffer;
    size_t used = 0;
    juce::String eventName, data;
    size_t dataBytes = 0;
    bool full = false;
};

} // namespace zb::net
