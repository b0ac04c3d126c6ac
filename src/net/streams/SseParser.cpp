#include "net/streams/SseParser.h"

namespace zb::net
{
SseParser::SseParser (EventCallback callback)
    : onEvent (std::move (callback))
    , buffer (256)
{
}

void SseParser::feed (juce::uint8 byte)
{
    if (byte == '\r')
        return;

    if (byte != '\n')
    {
        if (used == buffer.getSize())
            buffer.setSize (buffer.getSize() * 2);
        static_cast<juce::uint8*> (buffer.getData())[used++] = byte;
        return;
    }

    auto text = juce::String::fromUTF8 (static_cast<const char*> (buffer.getData()), (int) used);
    used = 0;
    line (text);
}

void SseParser::feed (const void* bytes, size_t size)
{
    auto* p = static_cast<const juce::uint8*> (bytes);
    for (size_t i = 0; i < size; ++i)
        feed (p[i]);
}

void SseParser::line (const juce::String& text)
{
    if (text.isEmpty())
    {
        if (data.isNotEmpty() && onEvent)
            onEvent (eventName.isNotEmpty() ? eventName : juce::String ("message"), data);

        eventName.clear();
        data.clear();
        return;
    }

    if (text.startsWithChar (':'))
    {
        if (onEvent)
            onEvent ("keepalive", {});
        return;
    }

    if (text.startsWith ("event:"))
    {
        eventName = text.substring (6).trim();
        return;
    }

    if (text.startsWith ("data:"))
    {
        if (data.isNotEmpty())
            data << "\n";
        data << text.substring (5).trimStart();
    }
}

} // namespace zb::net
