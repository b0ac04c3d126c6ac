#include <net/streams/SseParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zb::net
{
namespace
{
    using Events = std::vector<std::pair<std::string, std::string>>;

    Events parse (const std::string& wire, size_t pieceSize = 0)
    {
        Events events;
        SseParser parser ([&] (const juce::String& event, const juce::String& data)
                          { events.emplace_back (event.toStdString(), data.toStdString()); });

        if (pieceSize == 0)
            parser.feed (wire.data(), wire.size());
        else
            for (size_t i = 0; i < wire.size(); i += pieceSize)
                parser.feed (wire.data() + i, std::min (pieceSize, wire.size() - i));
        return events;
    }

    struct WireCase
    {
        const char* what;
        std::string wire;
        Events events;
    };

    const WireCase wireCases[] = {
        { "named event", "event: progress\ndata: {\"step\":1}\n\n", { { "progress", "{\"step\":1}" } } },
        { "two data lines joined by a line feed", "data: a\ndata: b\n\n", { { "message", "a\nb" } } },
        { "all leading blanks of data removed, trailing kept", "data:    x  \n\n", { { "message", "x  " } } },
        { "no blank after the colon", "data:x\n\n", { { "message", "x" } } },
        { "event name trimmed at both ends", "event:   done \t\ndata: 1\n\n", { { "done", "1" } } },
        { "CR LF line ends", "event: progress\r\ndata: {\"step\":1}\r\n\r\n", { { "progress", "{\"step\":1}" } } },
        { "a CR anywhere is dropped", "da\rta: a\rb\n\r\n", { { "message", "ab" } } },
        { "comment gives keepalive at once", ": ping\n", { { "keepalive", "" } } },
        { "comment inside an event", "data: a\n:\ndata: b\n\n", { { "keepalive", "" }, { "message", "a\nb" } } },
        { "empty line without data forgets the name", "event: lost\n\ndata: x\n\n", { { "message", "x" } } },
        { "id and retry fields change nothing", "id: 7\nretry: 100\ndata: x\n\n", { { "message", "x" } } },
        { "field names in other case are ignored", "Data: x\nEVENT: y\n\n", {} },
        { "a leading blank hides the field", " data: x\n\n", {} },
        { "field without colon ignored", "data\n\n", {} },
        { "empty data line adds nothing", "data:\n\n", {} },
        { "unterminated last event is not delivered", "data: a\n\ndata: b\n", { { "message", "a" } } },
        { "several events in order", "event: a\ndata: 1\n\nevent: b\ndata: 2\n\ndata: 3\n\n", { { "a", "1" }, { "b", "2" }, { "message", "3" } } },
        { "name resets after each event", "event: a\ndata: 1\n\ndata: 2\n\n", { { "a", "1" }, { "message", "2" } } },
        { "multi-byte UTF-8 kept whole", "data: caf\xc3\xa9 \xe2\x99\xaa\n\n", { { "message", "caf\xc3\xa9 \xe2\x99\xaa" } } },
    };

    TEST (SseParser, turnsWireTextsIntoEvents)
    {
        for (auto& c : wireCases)
        {
            EXPECT_EQ (parse (c.wire), c.events) << c.what;
            EXPECT_EQ (parse (c.wire, 1), c.events) << c.what << " (one byte at a time)";
            EXPECT_EQ (parse (c.wire, 3), c.events) << c.what << " (split pieces)";
        }
    }

    TEST (SseParser, longLinesGrowTheBuffer)
    {
        std::string big (100000, 'z');
        EXPECT_EQ (parse ("data: " + big + "\n\n"), (Events { { "message", big } }));
    }

} // namespace
} // namespace zb::net
