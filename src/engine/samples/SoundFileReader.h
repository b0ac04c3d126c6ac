#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zb
{

/** Reads WAV, RF64, Wave64 or FLAC audio held in memory, through libsndfile's virtual I/O.

    Opening parses only the header, so channels, rate and length can be checked before a
    single frame is decoded. The format is chosen from the first bytes before libsndfile sees
    any: "RIFF" or "RF64" with "WAVE", the Wave64 GUIDs, or "fLaC". Anything else (AIFF, Ogg,
    a WAV behind an ID3 tag, the rest of what libsndfile could read) is refused unread. The
    bytes must outlive the reader. Control thread only.
*/
class SoundFileReader
{
public:
    SoundFileReader (const void* bytes, std::size_t size);
    ~SoundFileReader();

    SoundFileReader (const SoundFileReader&) = delete;
    SoundFileReader& operator= (const SoundFileReader&) = delete;

    /** False when the header could not be parsed or names a refused format. */
    bool isOpen() const noexcept;

    int channels() const noexcept;
    double sampleRate() const noexcept;

    /** Frames the header declares, or -1 when it does not say (a FLAC stream without a total). */
    std::int64_t declaredFrames() const noexcept;

    /** Decodes up to maxFrames frames as float, keeping the first out.size() channels, each
        appended to its own vector. Stops early at the end of the data. Returns the frames
        read; may allocate.
    */
    std::int64_t read (std::int64_t maxFrames, std::vector<std::vector<float>>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace zb
