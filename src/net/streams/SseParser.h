#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zb::net
{
/** Turns the bytes of a "text/event-stream" body into events, one byte at a time, so an event
    is handed on as soon as its closing empty line has arrived. Lines end in LF or CR LF (a CR
    is dropped wherever it stands); each line is decoded as a whole, so a multi-byte UTF-8
    character split across reads stays intact. The id and retry fields are not used.

    Not thread-safe: one stream's thread feeds it. */
class SseParser
{
public:
    /** Event name ("message" when the stream named none, "keepalive" for a comment line) and data. */
    using EventCallback = std::function<void (const juce::String& event, const juce::String& data)>;

    explicit SseParser (EventCallback onEvent);

    /** Parses one byte; may call the callback. */
    void feed (juce::uint8 byte);

    /** Parses a run of bytes. */
    void feed (const void* data, size_t size);

private:
    void line (const juce::String& text);

    EventCallback onEvent;
    juce::MemoryBlock buffer;
    size_t used = 0;
    juce::String eventName, data;
};

} // namespace zb::net
