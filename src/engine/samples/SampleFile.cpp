#include "samples/SampleFile.h"

#include "samples/Resampler.h"
#include "samples/SampleErrors.h"
#include "samples/SoundFileReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zb
{
namespace
{
    [[noreturn]] void refuse (const char* text) { throw std::runtime_error (text); }

    // Denormal-range values would slow every filter they pass through; NaN and infinity would
    // poison a voice's filter states for good. Both become silence.
    void clean (std::vector<float>& channel)
    {
        for (auto& s : channel)
            if (! (std::fabs ((double) s) >= 1.0e-20) || std::isinf (s))
                s = 0.0f;
    }
} // namespace

std::unique_ptr<SampleBuffer> loadSampleFile (const void* bytes,
                                              std::size_t size,
                                              double engineSampleRate,
                                              SampleMemoryBudget* budget)
{
    if (bytes == nullptr || size < 12)
        refuse (sampleerrors::tooSmall);
    if (! (engineSampleRate > 0.0) || ! std::isfinite (engineSampleRate))
        refuse (sampleerrors::engineRate);

    SoundFileReader reader (bytes, size);
    if (! reader.isOpen())
        refuse (sampleerrors::unreadable);
    const int channels = reader.channels();
    if (channels < 1 || channels > 8)
        refuse (sampleerrors::channelCount);
    const double rate = reader.sampleRate();
    if (rate < 8000.0 || rate > 384000.0)
        refuse (sampleerrors::sampleRate);
    const std::int64_t declared = reader.declaredFrames();
    if (declared > maxSampleFrames)
        refuse (sampleerrors::tooLong);

    // Without a package budget one file still may not exceed what a whole package may hold.
    SampleMemoryBudget ownBudget;
    if (budget == nullptr)
        budget = &ownBudget;

    const bool stereo = channels > 1;
    const std::size_t kept = stereo ? 2 : 1;
    auto bufferBytes = [&] (std::int64_t frames)
    { return kept * resampledLength ((std::size_t) frames, rate, engineSampleRate) * sizeof (float); };

    // A header that states its length is charged before decoding; one that doesn't is read
    // up to the frame limit and charged before it is resampled.
    if (declared >= 0 && bufferBytes (declared) > budget->limitBytes() - budget->usedBytes())
        refuse (sampleerrors::overBudget);

    std::vector<std::vector<float>> decoded (kept);
    std::int64_t readLimit = declared;
    if (declared < 0)
    {
        // Read no further than one frame past what the limits allow, so the checks below see it.
        const double room = double (budget->limitBytes() - budget->usedBytes()) / double (kept * sizeof (float));
        const double fitting = std::floor (room * rate / engineSampleRate) + 1.0;
        readLimit = (std::int64_t) std::min (fitting, double (maxSampleFrames)) + 1;
    }
    const std::int64_t frames = reader.read (readLimit, decoded);
    if (frames > maxSampleFrames)
        refuse (sampleerrors::tooLong);

    const std::size_t bytesNeeded = bufferBytes (frames);
    if (! budget->take (bytesNeeded))
        refuse (sampleerrors::overBudget);

    try
    {
        auto buffer = std::make_unique<SampleBuffer>();
        buffer->stereo = stereo;
        for (auto& channel : decoded)
            clean (channel);
        if (stereo)
            resampleSincStereo (decoded[0], decoded[1], rate, engineSampleRate, buffer->left, buffer->right);
        else
            buffer->left = resampleSinc (decoded[0], rate, engineSampleRate);
        return buffer;
    }
    catch (...)
    {
        budget->release (bytesNeeded);
        throw;
    }
}

} // namespace zb
