/*
 * Builds complete audio files in memory from interleaved float samples, so decoder tests need no
 * files on disk. One path writes WAV bytes by hand through small little-endian helpers; the other
 * lets libsndfile encode, through callbacks that read, write and seek in a growing byte vector.
 */
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zb::test
{

using Bytes = std::vector<unsigned char>;

// Writes the low byte first by shifting, so the result is little-endian on any host.
inline void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((unsigned char) v);
    b.push_back ((unsigned char) (v >> 8));
}

inline void put32 (Bytes& b, std::uint32_t v)
{
    put16 (b, (std::uint16_t) v);
    put16 (b, (std::uint16_t) (v >> 16));
}

// Copies exactly four characters without a terminator; the tag must be at least that long.
inline void putTag (Bytes& b, const char* tag) { b.insert (b.end(), tag, tag + 4); }

/** A canonical RIFF WAV written by hand, so the decoder is checked against bytes it did not
    produce. Frames are interleaved; 16-bit integer or 32-bit float samples. */
inline Bytes makeWav (const std::vector<float>& interleaved, int channels, std::uint32_t rate, bool asFloat = false)
{
    const std::uint16_t bits = asFloat ? 32 : 16;
    const std::uint32_t dataBytes = (std::uint32_t) interleaved.size() * bits / 8;
    Bytes b;
    putTag (b, "RIFF");
    // The RIFF size leaves out its own tag and size field: a 44-byte header minus 8 gives 36, plus
    // the samples.
    put32 (b, 36 + dataBytes);
    putTag (b, "WAVE");
    putTag (b, "fmt ");
    put32 (b, 16);
    // Format code 3 is IEEE float, 1 is integer PCM.
    put16 (b, asFloat ? 3 : 1);
    put16 (b, (std::uint16_t) channels);
    put32 (b, rate);
    // Bytes per second, then bytes per frame: 16-bit stereo at 48000 Hz gives 192000 and 4.
    put32 (b, rate * (std::uint32_t) channels * bits / 8);
    put16 (b, (std::uint16_t) (channels * bits / 8));
    put16 (b, bits);
    putTag (b, "data");
    put32 (b, dataBytes);
    for (float s : interleaved)
    {
        if (asFloat)
        {
            std::uint32_t u;
            std::memcpy (&u, &s, 4);
            put32 (b, u);
        }
        else
        {
            // Clamping comes first because a value outside the 16-bit range would not survive the
            // cast. The scale is symmetric, so -1 becomes -32767, and fractions are cut off: 0.5
            // becomes 16383.
            const float c = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f
                                                        : s;
            put16 (b, (std::uint16_t) (std::int16_t) (c * 32767.0f));
        }
    }
    return b;
}

/** Any container libsndfile can write (FLAC, RF64, Wave64, AIFF, Ogg), encoded to memory. */
inline Bytes encodeWithSndfile (const std::vector<float>& interleaved, int channels, int rate, int format)
{
    struct Sink
    {
        Bytes data;
        sf_count_t pos = 0;
    } sink;
    // libsndfile takes plain C function pointers, so the lambdas capture nothing and get the Sink
    // through the user pointer.
    SF_VIRTUAL_IO io {};
    io.get_filelen = [] (void* u) -> sf_count_t
    { return (sf_count_t) static_cast<Sink*> (u)->data.size(); };
    io.seek = [] (sf_count_t off, int whence, void* u) -> sf_count_t
    {
        auto* s = static_cast<Sink*> (u);
        s->pos = (whence == SEEK_CUR ? s->pos : whence == SEEK_END ? (sf_count_t) s->data.size()
                                                                   : 0)
                 + off;
        return s->pos;
    };
    io.read = [] (void* dst, sf_count_t n, void* u) -> sf_count_t
    {
        auto* s = static_cast<Sink*> (u);
        // The position may lie past the end after a seek; the lower bound of 0 then makes this a
        // read of nothing.
        const sf_count_t avail = std::max<sf_count_t> (0, std::min<sf_count_t> (n, (sf_count_t) s->data.size() - s->pos));
        std::memcpy (dst, s->data.data() + s->pos, (size_t) avail);
        s->pos += avail;
        return avail;
    };
    io.write = [] (const void* src, sf_count_t n, void* u) -> sf_count_t
    {
        auto* s = static_cast<Sink*> (u);
        // Grows the data only when the write passes the end, so going back to update a header
        // overwrites it in place.
        if ((size_t) (s->pos + n) > s->data.size())
            s->data.resize ((size_t) (s->pos + n));
        std::memcpy (s->data.data() + s->pos, src, (size_t) n);
        s->pos += n;
        return n;
    };
    io.tell = [] (void* u) -> sf_count_t
    { return static_cast<Sink*> (u)->pos; };

    SF_INFO info {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open_virtual (&io, SFM_WRITE, &info, &sink);
    // A format, rate or channel count that libsndfile refuses gives an empty result.
    if (f == nullptr)
        return {};
    sf_writef_float (f, interleaved.data(), (sf_count_t) (interleaved.size() / (size_t) channels));
    // Closing flushes pending data and completes the header, so it must happen before the bytes
    // are returned.
    sf_close (f);
    return sink.data;
}

} // namespace zb::test
