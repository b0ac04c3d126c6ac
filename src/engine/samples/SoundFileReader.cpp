/*
 * Reads a sound file held in memory through libsndfile and hands back float samples split by
 * channel. The constructor first matches the leading bytes against four containers, and only then
 * opens the library on callbacks that walk the caller's bytes with one shared position. The open
 * handle is the sole success flag: it stays null after any refusal, so isOpen() has to be checked
 * before the header values mean anything. read() then pulls interleaved blocks from where the last
 * call stopped.
 */
#include "samples/SoundFileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace zb
{

// The bytes are borrowed, not copied, so they must outlive the reader. libsndfile keeps this
// object's address as its user pointer, which is why it lives on the heap at a fixed place.
struct SoundFileReader::Impl
{
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
    SNDFILE* file = nullptr;
    SF_INFO info {};

    static Impl& self (void* user) { return *static_cast<Impl*> (user); }

    static sf_count_t length (void* user) { return self (user).size; }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& m = self (user);
        sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? m.size
                                                                               : 0;
        // Landing exactly on the end is allowed, and a refused seek leaves the position as it was.
        sf_count_t target = base + offset;
        if (target < 0 || target > m.size)
            return -1;
        m.position = target;
        return m.position;
    }

    static sf_count_t readBytes (void* dest, sf_count_t count, void* user)
    {
        auto& m = self (user);
        // Clamped to what remains: with size 100 and position 90, a request for 64 bytes yields
        // 10, and the next one 0, which signals the end.
        sf_count_t n = std::max<sf_count_t> (0, std::min (count, m.size - m.position));
        if (n > 0)
            std::memcpy (dest, m.data + m.position, size_t (n));
        m.position += n;
        return n;
    }

    static sf_count_t writeBytes (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return self (user).position; }
};

namespace
{
    bool startsWith (const unsigned char* data, std::size_t size, std::size_t offset, const void* magic, std::size_t length)
    {
        // The length test comes first, so short input never has memcmp read past its end.
        return size >= offset + length && std::memcmp (data + offset, magic, length) == 0;
    }

    // The container the first bytes name, or 0 for anything else. libsndfile would guess from
    // the same bytes, but it knows dozens of formats and even skips leading tags to look
    // further: package data must never reach a decoder other than these four.
    int containerOf (const unsigned char* data, std::size_t size)
    {
        static constexpr unsigned char w64Riff[16] = { 'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00 };
        static constexpr unsigned char w64Wave[16] = { 'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A };

        if (startsWith (data, size, 0, "RIFF", 4) && startsWith (data, size, 8, "WAVE", 4))
            return SF_FORMAT_WAV;
        if (startsWith (data, size, 0, "RF64", 4) && startsWith (data, size, 8, "WAVE", 4))
            return SF_FORMAT_RF64;
        // The second identifier starts at 24 because a 16-byte identifier and an 8-byte size
        // precede it.
        if (startsWith (data, size, 0, w64Riff, sizeof (w64Riff)) && startsWith (data, size, 24, w64Wave, sizeof (w64Wave)))
            return SF_FORMAT_W64;
        if (startsWith (data, size, 0, "fLaC", 4))
            return SF_FORMAT_FLAC;
        return 0;
    }

    bool isOpenedAs (int format, int container)
    {
        const int major = format & SF_FORMAT_TYPEMASK;
        // Both kinds of WAV begin with the same RIFF and WAVE marks, so the first bytes can't tell
        // them apart.
        if (container == SF_FORMAT_WAV)
            return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
        return major == container;
    }
} // namespace

SoundFileReader::SoundFileReader (const void* bytes, std::size_t size)
    : impl (std::make_unique<Impl>())
{
    impl->data = static_cast<const unsigned char*> (bytes);
    impl->size = sf_count_t (size);
    if (bytes == nullptr || size == 0)
        return;

    const int container = containerOf (impl->data, size);
    if (container == 0)
        return;

    SF_VIRTUAL_IO io {};
    io.get_filelen = &Impl::length;
    io.seek = &Impl::seek;
    io.read = &Impl::readBytes;
    io.write = &Impl::writeBytes;
    io.tell = &Impl::tell;

    // The callbacks already run during this call, so data and size must be set before it.
    impl->file = sf_open_virtual (&io, SFM_READ, &impl->info, impl.get());
    if (impl->file == nullptr)
        return;

    if (! isOpenedAs (impl->info.format, container))
    {
        sf_close (impl->file);
        // Cleared so that isOpen() reports failure and the destructor doesn't close the handle
        // twice.
        impl->file = nullptr;
        return;
    }
    // Integer PCM comes out in -1..1, as every other reader of these files gives it.
    sf_command (impl->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

SoundFileReader::~SoundFileReader()
{
    if (impl->file != nullptr)
        sf_close (impl->file);
}

bool SoundFileReader::isOpen() const noexcept { return impl->file != nullptr; }
int SoundFileReader::channels() const noexcept { return impl->info.channels; }
double SoundFileReader::sampleRate() const noexcept { return double (impl->info.samplerate); }

std::int64_t SoundFileReader::declaredFrames() const noexcept
{
    // Here -1 means unknown length, while a WAV stating zero frames is simply empty and returns 0.
    const sf_count_t frames = impl->info.frames;
    const bool flac = (impl->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    // libsndfile reports a FLAC stream without a total as zero or as the largest count.
    if (frames < 0 || frames == SF_COUNT_MAX || (frames == 0 && flac))
        return -1;
    return std::int64_t (frames);
}

// Appends to the vectors in out, whose count decides how many leading channels are kept; surplus
// vectors stay untouched. Returns frames, not samples.
std::int64_t SoundFileReader::read (std::int64_t maxFrames, std::vector<std::vector<float>>& out)
{
    if (impl->file == nullptr || maxFrames <= 0)
        return 0;
    const int channelCount = impl->info.channels;
    const int kept = std::min<int> (int (out.size()), channelCount);
    constexpr sf_count_t blockFrames = 4096;
    // Sized for every channel in the file, kept or not, since libsndfile delivers whole
    // interleaved frames.
    std::vector<float> block (size_t (blockFrames) * size_t (channelCount));

    std::int64_t total = 0;
    while (total < maxFrames)
    {
        // A limit of 10000 asks for 4096, 4096 and then 1808 frames.
        const sf_count_t want = std::min<sf_count_t> (blockFrames, maxFrames - total);
        const sf_count_t got = sf_readf_float (impl->file, block.data(), want);
        if (got <= 0)
            break;
        for (int c = 0; c < kept; ++c)
        {
            auto& dest = out[size_t (c)];
            const size_t start = dest.size();
            // Growing by what actually arrived keeps memory tied to decoded data, not to the
            // requested maximum.
            dest.resize (start + size_t (got));
            for (sf_count_t f = 0; f < got; ++f)
                dest[start + size_t (f)] = block[size_t (f) * size_t (channelCount) + size_t (c)];
        }
        total += got;
        if (got < want)
            break;
    }
    return total;
}

} // namespace zb
