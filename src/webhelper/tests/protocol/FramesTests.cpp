/*
 * Checks the frame code by round trips, by feeding a stream in single bytes, by malformed lengths
 * and by writing to a closed socket. Frames are built with FrameWriter where they can be; the
 * malformed prefixes are spelled out as raw bytes.
 */
#include "webhelper/protocol/Frames.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace zb::webhelper
{
namespace
{
    std::string resourceAnswer (const std::string& body)
    {
        return FrameWriter (FrameType::resourceAnswer).u32 (7).u32 (404).text ("text/plain").text (body).finish();
    }
} // namespace

TEST (Frames, FieldsReadBackInOrderWhateverBytesTheyHold)
{
    // The explicit length of 5 keeps the zero byte, at which a plain C string would end.
    const std::string binary ("a\0b\xff\n", 5);
    FrameDecoder decoder;
    const auto frame = resourceAnswer (binary);
    decoder.feed (frame.data(), frame.size());

    const auto body = decoder.next();
    ASSERT_TRUE (body);
    FrameReader reader (*body);
    EXPECT_EQ (reader.type(), FrameType::resourceAnswer);
    EXPECT_EQ (reader.u32(), 7u);
    EXPECT_EQ (reader.u32(), 404u);
    EXPECT_EQ (reader.text(), "text/plain");
    EXPECT_EQ (reader.text(), binary);
    EXPECT_TRUE (reader.ok());
    EXPECT_FALSE (decoder.next());
}

TEST (Frames, ADecoderFedOneByteAtATimeGivesEveryFrameWhole)
{
    // The middle frame has no fields, so its body is the type byte alone, the shortest body the
    // decoder accepts.
    const auto stream = resourceAnswer ("first") + FrameWriter (FrameType::focus).finish() + resourceAnswer (std::string (100000, 'x'));
    FrameDecoder decoder;
    std::vector<std::string> bodies;
    for (char c : stream)
    {
        decoder.feed (&c, 1);
        while (auto body = decoder.next())
            bodies.push_back (*body);
    }
    ASSERT_EQ (bodies.size(), 3u);
    EXPECT_EQ (FrameReader (bodies[1]).type(), FrameType::focus);
    FrameReader last (bodies[2]);
    last.u32();
    last.u32();
    last.text();
    EXPECT_EQ (last.text().size(), 100000u);
}

TEST (Frames, MalformedInputIsRefusedNotTrusted)
{
    // The second prefix reads as 0x7fffffff, above the limit of 0x10000000. Four bytes are enough
    // in both cases, since the length is judged before the body is awaited.
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "an empty frame", std::string ("\0\0\0\0", 4) },
        { "a length over the limit", std::string ("\xff\xff\xff\x7f", 4) },
    };
    for (const auto& c : cases)
    {
        FrameDecoder decoder;
        decoder.feed (c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (decoder.next()) << c.what;
        EXPECT_TRUE (decoder.failed()) << c.what;
    }

    // A text whose length runs past the frame's end.
    auto body = FrameWriter (FrameType::load).u32 (1000).finish().substr (4);
    // Here 1000 is read as the text's length, with no bytes behind it. The reader only views the
    // body, so body must outlive it.
    FrameReader reader (body);
    EXPECT_EQ (reader.text(), "");
    EXPECT_FALSE (reader.ok());
}

TEST (Frames, WritingToAClosedPeerIsAFailureNotASignal)
{
    int fds[2];
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close (fds[1]);
    // Without MSG_NOSIGNAL the default SIGPIPE would end the test process here.
    EXPECT_FALSE (sendAll (fds[0], std::string (1 << 20, 'x')));
    ::close (fds[0]);
}
} // namespace zb::webhelper
