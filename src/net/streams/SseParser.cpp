/*
 * Collects body bytes into a line buffer, decodes each finished line and folds its field into the
 * event being built, which an empty line hands to the callback. Passing either cap ends in
 * overflow(), after which both feed() overloads ignore their input.
 */
#include "net/streams/SseParser.h"

#include "net/text/ForeignText.h"

#include <algorithm>

namespace zb::net
{
SseParser::SseParser (EventCallback callback)
    : onEvent (std::move (callback))
    , buffer (256)
{
}

void SseParser::overflow()
{
    full = true;
    buffer.reset();
    used = 0;
    eventName.clear();
    data.clear();
    dataBytes = 0;
}

void SseParser::feed (juce::uint8 byte)
{
    if (full || byte == '\r')
        return;

    if (byte != '\n')
    {
        if (used == maxLineBytes)
            return overflow();

        // Capacity doubles from 256 bytes up to the cap; the check above guarantees there is still
        // room to grow.
        if (used == buffer.getSize())
            buffer.setSize (std::min (buffer.getSize() * 2, maxLineBytes));
        static_cast<juce::uint8*> (buffer.getData())[used++] = byte;
        return;
    }

    auto text = decodeForeignText (buffer.getData(), used);
    used = 0;
    line (text);
}

void SseParser::feed (const void* bytes, size_t size)
{
    auto* p = static_cast<const juce::uint8*> (bytes);
    for (size_t i = 0; i < size && ! full; ++i)
        feed (p[i]);
}

void SseParser::line (const juce::String& text)
{
    if (text.isEmpty())
    {
        // An event without data is dropped, but its name is still cleared so it can't label the
        // next one.
        if (data.isNotEmpty() && onEvent)
            onEvent (eventName.isNotEmpty() ? eventName : juce::String ("message"), data);

        eventName.clear();
        data.clear();
        dataBytes = 0;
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
        const auto value = text.substring (5).trimStart();
        // The 1 is the joining line feed: "ab" then "cd" counts 2 + 3 = 5 bytes.
        const auto added = value.getNumBytesAsUTF8() + (data.isNotEmpty() ? 1 : 0);
        if (dataBytes + added > maxEventBytes)
            return overflow();

        if (data.isNotEmpty())
            data << "\n";
        data << value;
        dataBytes += added;
    }
}

} // namespace zb::net
