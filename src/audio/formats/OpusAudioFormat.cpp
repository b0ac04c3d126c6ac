/*
 * Lets opusfile read through a juce stream and serves the decoded samples as a reader.
 * createReaderFor opens the decoder on three callbacks that forward to the stream, and gives both
 * to an OpusReader once the file proves seekable, with channels and a known length. readSamples
 * then pulls interleaved floats, splits them by channel and fills with silence what the file does
 * not cover. The decoder keeps a raw pointer to the stream, which must outlive it.
 */
#include "audio/formats/OpusAudioFormat.h"

#include "net/text/ForeignText.h"

#include <opusfile.h>

#include <vector>

namespace zb::audiofiles
{
namespace
{
    const char* const opusName = "Opus file";

    int readStream (void* stream, unsigned char* data, int bytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (data, bytes);
    }

    // whence picks the base that offset is added to: with SEEK_END, offset -100 in a 5000 byte
    // stream gives 4900. An unknown length or a negative target answers -1 without moving the
    // stream.
    int seekStream (void* stream, opus_int64 offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = in->getTotalLength();
            if (total < 0)
                return -1;
            target += total;
        }
        return target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    opus_int64 tellStream (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    // Owns the opusfile handle. The base class deletes the stream in its own destructor, which
    // runs after this one, so op_free still finds a live stream.
    class OpusReader : public juce::AudioFormatReader
    {
    public:
        OpusReader (juce::InputStream* source, OggOpusFile* file)
            : juce::AudioFormatReader (source, opusName), opus (file)
        {
            sampleRate = 48000.0;
            numChannels = (unsigned int) op_channel_count (opus, -1);
            lengthInSamples = op_pcm_total (opus, -1);
            bitsPerSample = 32;
            usesFloatingPointData = true;
            interleaved.resize ((size_t) chunk * numChannels);

            if (const auto* tags = op_tags (opus, -1))
            {
                for (int i = 0; i < tags->comments; ++i)
                {
                    const juce::String comment = net::decodeForeignText (tags->user_comments[i], (size_t) juce::jmax (0, tags->comment_lengths[i]));
                    const int equals = comment.indexOfChar ('=');
                    // Splits at the first '=', so "TITLE=a=b" gives "a=b" under "TITLE"; a comment
                    // with no '=' or an empty key is dropped.
                    if (equals > 0)
                        metadataValues.set (comment.substring (0, equals), comment.substring (equals + 1));
                }
            }
        }

        ~OpusReader() override { op_free (opus); }

        bool readSamples (int* const* destChannels,
                          int numDestChannels,
                          int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile,
                          int numSamples) override
        {
            // Positions before the start read as silence.
            int done = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
            // With start -100 and 512 samples, done is 100: that many are cleared and decoding
            // goes on from file sample 0.
            if (done > 0)
                writeSilence (destChannels, numDestChannels, startOffsetInDestBuffer, done);

            if (done < numSamples && startSampleInFile + done < lengthInSamples)
            {
                const auto from = startSampleInFile + done;
                if (from != position)
                {
                    if (op_pcm_seek (opus, from) != 0)
                        return false;
                    position = from;
                }

                while (done < numSamples)
                {
                    const int want = juce::jmin (chunk, numSamples - done);
                    // The buffer size counts floats over all channels, but the result counts
                    // samples per channel and may be less than asked, hence the loop. Zero is the
                    // end and a negative value an error; both leave the rest to the silence below.
                    const int got = op_read_float (opus, interleaved.data(), want * (int) numChannels, nullptr);
                    if (got <= 0)
                        break;

                    const int channels = (int) numChannels;
                    for (int i = 0; i < numDestChannels; ++i)
                    {
                        if (destChannels[i] == nullptr)
                            continue;
                        auto* dest = reinterpret_cast<float*> (destChannels[i]) + startOffsetInDestBuffer + done;
                        // Channels beyond the file's repeat its last one, so a mono file fills
                        // both sides of a stereo buffer.
                        const int c = juce::jmin (i, channels - 1);
                        for (int k = 0; k < got; ++k)
                            dest[k] = interleaved[(size_t) (k * channels + c)];
                    }
                    done += got;
                    position += got;
                }
            }

            if (done < numSamples)
                writeSilence (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
            return true;
        }

    private:
        static void writeSilence (int* const* dest, int count, int offset, int samples)
        {
            for (int i = 0; i < count; ++i)
                if (dest[i] != nullptr)
                    juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[i]) + offset, samples);
        }

        static constexpr int chunk = 5760; // 120 ms, the longest Opus packet
        OggOpusFile* opus;
        // The sample the decoder will deliver next. It must move with each read and seek, or
        // readSamples would skip a seek it needs.
        juce::int64 position = 0;
        std::vector<float> interleaved;
    };
} // namespace

OpusAudioFormat::OpusAudioFormat()
    : ReadOnlyFormat (opusName, ".opus")
{
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source != nullptr)
    {
        // The null close callback leaves the stream to this function and the reader, so opusfile
        // never closes it.
        const OpusFileCallbacks callbacks { readStream, seekStream, tellStream, nullptr };
        int error = 0;
        if (auto* opus = op_open_callbacks (source, &callbacks, nullptr, 0, &error))
        {
            if (op_seekable (opus) && op_channel_count (opus, -1) > 0 && op_pcm_total (opus, -1) >= 0)
                return new OpusReader (source, opus);
            op_free (opus);
        }
    }

    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}
} // namespace zb::audiofiles
