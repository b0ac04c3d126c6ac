/*
 * Checks how SseParser turns a stream of bytes into named events, and that it stops for good at
 * its size limits. A table pairs wire texts with the events they should give, and each text is fed
 * whole and in small pieces, because the result must not depend on where the network splits it.
 * The limit test drives a parser of its own, since it also has to ask about overflow and keep
 * feeding afterwards.
 */
#include <net/streams/SseParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zb::net
{
namespace
{
    using Events = std::vector<std::pair<std::string, std::string>>;

    // Collects what the parser delivers while it is being fed. Nothing marks the end of the input,
    // so an event without its closing empty line is missing from the result.
    Events parse (const std::string& wire, size_t pieceSize = 0)
    {
        Events events;
        SseParser parser ([&] (const juce::String& event, const juce::String& data)
                          { events.emplace_back (event.toStdString(), data.toStdString()); });

        // A piece size of 0 feeds everything in one call. Otherwise the last piece is shortened to
        // what is left: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
        if (pieceSize == 0)
            parser.feed (wire.data(), wire.size());
        else
            for (size_t i = 0; i < wire.size(); i += pieceSize)
                parser.feed (wire.data() + i, std::min (pieceSize, wire.size() - i));
        return events;
    }

    // The expected events are pairs of name and data in the order of delivery; an empty list means
    // that nothing may be delivered.
    struct WireCase
    {
        const char* what;
        std::string wire;
        Events events;
    };

    // Fields are gathered until an empty line sends them as one event, named "message" if no name
    // was given. A comment doesn't wait for that: in "data: a", ":", "data: b" the keepalive comes
    // first, and the open event still ends up as "a\nb". Text is decoded per line, so a character
    // cut by a line end gives U+FFFD, bytes EF BF BD, on both sides.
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
        { "a lead byte ending the data becomes U+FFFD", "data: arer at-49-token\n\ndata:\xc9\n\n", { { "message", "arer at-49-token" }, { "message", "\xef\xbf\xbd" } } },
        { "a lead byte ending the name becomes U+FFFD", "event: \xcd\ndata: x\n\n", { { "\xef\xbf\xbd", "x" } } },
        { "a character split by the line end is not joined across it", "data: \xe2\x99\ndata: \xaa\n\n", { { "message", "\xef\xbf\xbd\n\xef\xbf\xbd" } } },
    };

    // Single bytes split every CR LF pair and every multi-byte character; pieces of three put the
    // cuts at other places and can hold the end of one line with the start of the next.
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
        // With its field name the line is 100006 bytes, so maxLineBytes can't go below that
        // without failing this test. The parentheses around Events keep the macro from taking the
        // comma inside the braces as an argument separator.
        EXPECT_EQ (parse ("data: " + big + "\n\n"), (Events { { "message", big } }));
    }

    struct CapCase
    {
        const char* what;
        std::string wire;
        bool overflows;
    };

    TEST (SseParser, aLineOrAnEventPastItsCapStopsTheParser)
    {
        // The six bytes taken off are those of "data: ", so the full line is exactly the cap. The
        // comment case has one colon and six more x instead, which makes it one byte too long.
        const std::string line (SseParser::maxLineBytes - 6, 'x');
        // Two halves and the line feed that joins them are one byte over an even cap; dropping one
        // byte from the second half gives exactly the cap. Each half must itself fit on a line, or
        // the line cap would be hit first.
        const std::string half (SseParser::maxEventBytes / 2, 'y');

        const CapCase cases[] = {
            { "a data line of exactly the cap", "data: " + line + "\n\n", false },
            { "one byte more", "data: " + line + "x\n\n", true },
            { "CRs do not count", "data: " + line + "\r\r\n\n", false },
            { "a comment line past the cap", ":" + line + "xxxxxx\n", true },
            { "an unterminated line past the cap", "data: " + line + "x", true },
            { "an event of exactly the cap", "data: " + half + "\ndata: " + half.substr (1) + "\n\n", false },
            { "an event one byte over it", "data: " + half + "\ndata: " + half + "\n\n", true },
        };

        for (auto& c : cases)
        {
            Events events;
            // Keeps the byte count of the data instead of the text, which can be as long as the
            // cap.
            SseParser parser ([&] (const juce::String& event, const juce::String& data)
                              { events.emplace_back (event.toStdString(), std::to_string (data.getNumBytesAsUTF8())); });
            parser.feed (c.wire.data(), c.wire.size());
            EXPECT_EQ (parser.overflowed(), c.overflows) << c.what;

            // Nothing is taken once it has overflowed, not even a well-formed event.
            const std::string after = "data: after\n\n";
            parser.feed (after.data(), after.size());
            const auto delivered = events.size();
            // Two are the case's own event and the one fed after it. With an overflow there are
            // none: the oversized line or event isn't delivered in part, and the later one is
            // ignored.
            EXPECT_EQ (delivered, c.overflows ? 0u : 2u) << c.what;
        }
    }

} // namespace
} // namespace zb::net
