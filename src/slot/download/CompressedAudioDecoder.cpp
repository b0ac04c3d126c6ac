/*
 * Decodes the audio stream of a local Ogg or WebM file into float blocks with FFmpeg's libavformat
 * and libavcodec. A caller opens a file, asks for its rate and channel count, then calls read
 * until it returns 0 or less; a successful call yields one decoded frame. The FFmpeg objects live
 * in one State that is stored only after every step of opening has succeeded, so a non-null state
 * means an opened codec, and the other methods test just that pointer. The read position is part
 * of State too, so starting over takes another open.
 */
#include "slot/download/CompressedAudioDecoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace zbhost
{
struct CompressedAudioDecoder::State
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    // Set once the end of the file has been passed on to the codec; from then on read only takes
    // out what the codec still holds.
    bool flushed = false;

    // Also runs when open returns early with some pointers still null, which these FFmpeg
    // functions accept.
    ~State()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }
};

namespace
{
    /** Sample i of channel c of the frame as a float, whatever its sample layout. */
    float sampleOf (const AVFrame& f, int c, int i, int channels)
    {
        const auto fmt = (AVSampleFormat) f.format;
        const bool planar = av_sample_fmt_is_planar (fmt) != 0;
        // Planar formats keep a plane per channel, packed ones interleave the channels in plane 0.
        // In stereo, sample 5 of channel 1 is at index 5 of plane 1, or at 5 * 2 + 1 = 11 of plane
        // 0.
        const auto* data = f.extended_data[planar ? c : 0];
        const int index = planar ? i : i * channels + c;
        switch (av_get_packed_sample_fmt (fmt))
        {
            case AV_SAMPLE_FMT_FLT:
                return reinterpret_cast<const float*> (data)[index];
            case AV_SAMPLE_FMT_DBL:
                return (float) reinterpret_cast<const double*> (data)[index];
            case AV_SAMPLE_FMT_S16:
                // Dividing by the size of the negative limit keeps the result within -1 to 1:
                // -32768 gives -1, 32767 about 0.99997.
                return (float) reinterpret_cast<const int16_t*> (data)[index] / 32768.0f;
            case AV_SAMPLE_FMT_S32:
                return (float) ((double) reinterpret_cast<const int32_t*> (data)[index] / 2147483648.0);
            case AV_SAMPLE_FMT_U8:
                // Unsigned samples are silent at 128, so 0 gives -1 and 255 about 0.992.
                return ((float) data[index] - 128.0f) / 128.0f;
            default:
                return 0.0f;
        }
    }
} // namespace

CompressedAudioDecoder::CompressedAudioDecoder() = default;
CompressedAudioDecoder::~CompressedAudioDecoder() = default;

bool CompressedAudioDecoder::open (const juce::File& file)
{
    // Dropped first, so after a failed open the rate and channel count are 0 and read gives -1,
    // not the earlier file's data.
    state.reset();
    if (! file.existsAsFile())
        return false;
    auto s = std::make_unique<State>();
    if (s->packet == nullptr || s->frame == nullptr)
        return false;

    // A named format and the file protocol only: a file that claims to be something else (a
    // playlist, a network address) opens nothing further.
    const auto* container = file.hasFileExtension ("webm") ? av_find_input_format ("matroska,webm") : av_find_input_format ("ogg");
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    av_dict_set (&options, "format_whitelist", "ogg,matroska,webm", 0);
    const int opened = avformat_open_input (&s->format, file.getFullPathName().toRawUTF8(), container, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free (&options);
    if (opened < 0 || avformat_find_stream_info (s->format, nullptr) < 0)
        return false;

    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream (s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s->stream < 0 || decoder == nullptr || (decoder->id != AV_CODEC_ID_OPUS && decoder->id != AV_CODEC_ID_VORBIS))
        return false;
    s->codec = avcodec_alloc_context3 (decoder);
    if (s->codec == nullptr || avcodec_parameters_to_context (s->codec, s->format->streams[s->stream]->codecpar) < 0
        || avcodec_open2 (s->codec, decoder, nullptr) < 0 || s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0)
        return false;
    state = std::move (s);
    return true;
}

double CompressedAudioDecoder::sampleRate() const noexcept
{
    return state != nullptr ? (double) state->codec->sample_rate : 0.0;
}

int CompressedAudioDecoder::channels() const noexcept
{
    return state != nullptr ? state->codec->ch_layout.nb_channels : 0;
}

// Asks the codec for a frame before feeding it, since one packet can yield several frames or none.
// Packets are read from the file only while the codec reports EAGAIN.
int CompressedAudioDecoder::read (juce::AudioBuffer<float>& block)
{
    if (state == nullptr)
        return -1;
    auto& s = *state;
    for (;;)
    {
        const int got = avcodec_receive_frame (s.codec, s.frame);
        if (got == 0)
        {
            const int channels = juce::jmin (s.frame->ch_layout.nb_channels, this->channels());
            const int frames = s.frame->nb_samples;
            // The block keeps the codec's channel count even if a frame has fewer; the clear below
            // leaves those extra channels silent. The last argument lets a reused block keep its
            // memory.
            block.setSize (this->channels(), frames, false, false, true);
            block.clear();
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    block.setSample (c, i, sampleOf (*s.frame, c, i, s.frame->ch_layout.nb_channels));
            av_frame_unref (s.frame);
            return frames;
        }
        if (got == AVERROR_EOF)
            return 0;
        if (got != AVERROR (EAGAIN))
            return -1;
        if (s.flushed)
            return 0;

        const int readResult = av_read_frame (s.format, s.packet);
        if (readResult == AVERROR_EOF)
        {
            s.flushed = true;
            // A null packet starts draining: the next receive calls return the frames still held
            // back, then AVERROR_EOF.
            avcodec_send_packet (s.codec, nullptr);
            continue;
        }
        if (readResult < 0)
            return -1;
        // Packets of other streams, such as WebM video, are not decoded but still have to be
        // unreferenced, as av_read_frame hands over a reference with each one.
        const bool ours = s.packet->stream_index == s.stream;
        const int sent = ours ? avcodec_send_packet (s.codec, s.packet) : 0;
        av_packet_unref (s.packet);
        if (sent < 0 && sent != AVERROR (EAGAIN))
            return -1;
    }
}

} // namespace zbhost
