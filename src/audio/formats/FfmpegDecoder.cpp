/*
 * Decodes the first audio stream of a file into planar float with FFmpeg. Packets are read from
 * the container, sent to the decoder and drained at once into a PlanarSink, which converts the
 * frames and appends them per channel. The loop stops at the end of the file or when the sink is
 * full. The caller's buffer and rate are written only at the very end, so a failure leaves both
 * untouched.
 */
#include "audio/formats/FfmpegDecoder.h"

// FFmpeg's headers declare plain C functions, which need C linkage to be found by the linker.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <mutex>
#include <vector>

namespace zb::audiofiles
{
namespace
{
    // At 48000 Hz this caps the audio at 172800000 samples per channel. The cap is tested after a
    // frame is appended, so the result can exceed it by part of a frame.
    constexpr double longestSeconds = 3600.0;

    // The containers these extensions stand for; a file that sniffs as anything else (a
    // playlist, a concat list, an image sequence) is refused rather than followed.
    constexpr const char* allowedContainers = "mov,mp4,m4a,3gp,3g2,mj2,aac";

    // FFmpeg's free functions take the address of a pointer and null it. In these deleters that is
    // the by-value parameter, which unique_ptr no longer needs.
    struct FormatCloser
    {
        void operator() (AVFormatContext* c) const { avformat_close_input (&c); }
    };
    struct CodecCloser
    {
        void operator() (AVCodecContext* c) const { avcodec_free_context (&c); }
    };
    struct PacketCloser
    {
        void operator() (AVPacket* p) const { av_packet_free (&p); }
    };
    struct FrameCloser
    {
        void operator() (AVFrame* f) const { av_frame_free (&f); }
    };
    struct SwrCloser
    {
        void operator() (SwrContext* s) const { swr_free (&s); }
    };

    // The log level is global to the process, so setting it once is enough.
    void quietLibraries()
    {
        static std::once_flag once;
        std::call_once (once, []
                        { av_log_set_level (AV_LOG_QUIET); });
    }

    /** Converts decoded frames to planar float, appended per channel. */
    class PlanarSink
    {
    public:
        PlanarSink (int channels, int rate)
            : planes ((size_t) channels), limit ((int64_t) (rate * longestSeconds))
        {
        }

        // Appends one frame. The first frame fixes the sample format and rate; a later frame that
        // differs in either, or any frame with another channel count, is refused, because the
        // converter was set up for one input only.
        bool add (const AVFrame& frame)
        {
            if (frame.ch_layout.nb_channels != (int) planes.size())
                return false;

            if (swr == nullptr)
            {
                if (! open (frame))
                    return false;
            }
            else if (frame.format != format || frame.sample_rate != rate)
            {
                return false;
            }

            // An upper bound that includes samples held back in the converter. The planes grow by
            // this much and are trimmed once the real count is known.
            const int room = swr_get_out_samples (swr.get(), frame.nb_samples);
            if (room < 0)
                return false;

            const size_t start = planes[0].size();
            std::vector<uint8_t*> out (planes.size());
            for (size_t c = 0; c < planes.size(); ++c)
            {
                planes[c].resize (start + (size_t) room);
                out[c] = reinterpret_cast<uint8_t*> (planes[c].data() + start);
            }

            const int made = swr_convert (swr.get(), out.data(), room, const_cast<const uint8_t**> (frame.extended_data), frame.nb_samples);
            if (made < 0)
                return false;

            // Trimming all planes to the same length matters, since frames, full and the next
            // start position look at plane 0 only.
            for (auto& p : planes)
                p.resize (start + (size_t) made);
            return true;
        }

        bool full() const { return ! planes.empty() && (int64_t) planes[0].size() >= limit; }
        int64_t frames() const { return planes.empty() ? 0 : (int64_t) planes[0].size(); }

        void moveInto (juce::AudioBuffer<float>& destination) const
        {
            const int n = (int) frames();
            destination.setSize ((int) planes.size(), n);
            for (size_t c = 0; c < planes.size(); ++c)
                destination.copyFrom ((int) c, 0, planes[c].data(), n);
        }

    private:
        // Input and output share layout and rate, so the converter changes only the sample format
        // and never resamples.
        bool open (const AVFrame& frame)
        {
            AVChannelLayout layout {};
            // An unspecified order gives a channel count without speaker positions, so the default
            // layout for that count stands in.
            if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default (&layout, frame.ch_layout.nb_channels);
            else if (av_channel_layout_copy (&layout, &frame.ch_layout) < 0)
                return false;

            SwrContext* made = nullptr;
            const int r = swr_alloc_set_opts2 (&made, &layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &layout, (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr);
            // The converter keeps its own copy of the layout, so the local one is released whether
            // or not the setup worked.
            av_channel_layout_uninit (&layout);
            swr.reset (made);
            if (r < 0 || swr == nullptr || swr_init (swr.get()) < 0)
                return false;

            format = frame.format;
            rate = frame.sample_rate;
            return true;
        }

        std::vector<std::vector<float>> planes;
        int64_t limit;
        std::unique_ptr<SwrContext, SwrCloser> swr;
        int format = -1, rate = 0;
    };

    /** Receives every frame the decoder has ready. False on a decoding error. */
    bool drain (AVCodecContext& codec, AVFrame& frame, PlanarSink& sink)
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (&codec, &frame);
            // Neither code is a failure: the first means the decoder wants another packet, the
            // second that it has been flushed completely.
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;

            const bool added = sink.add (frame);
            // Released before the result is checked, so a refused frame does not keep its buffers.
            av_frame_unref (&frame);
            if (! added)
                return false;
            if (sink.full())
                return true;
        }
    }
} // namespace

bool decodeWithFfmpeg (const juce::File& file, juce::AudioBuffer<float>& destination, double& sampleRate)
{
    quietLibraries();

    // The options limit both the protocol and the container. FFmpeg leaves entries it did not use
    // in the dictionary, so it is freed after opening, whatever the outcome.
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    av_dict_set (&options, "format_whitelist", allowedContainers, 0);

    // "file:" keeps a name with a colon in it from being read as another protocol.
    const auto url = ("file:" + file.getFullPathName()).toStdString();
    AVFormatContext* opened = nullptr;
    const int openResult = avformat_open_input (&opened, url.c_str(), nullptr, &options);
    av_dict_free (&options);
    if (openResult < 0)
        return false;
    // A failed open frees the context itself, so ownership is taken only after success.
    std::unique_ptr<AVFormatContext, FormatCloser> format (opened);

    if (avformat_find_stream_info (format.get(), nullptr) < 0)
        return false;

    int streamIndex = -1;
    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            streamIndex = (int) i;
            break;
        }
    }
    if (streamIndex < 0)
        return false;

    // Lets the demuxer drop the packets of other streams, such as video, early. The read loop
    // still checks the stream index.
    for (unsigned int i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    auto* stream = format->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder (stream->codecpar->codec_id);
    if (decoder == nullptr)
        return false;

    std::unique_ptr<AVCodecContext, CodecCloser> codec (avcodec_alloc_context3 (decoder));
    if (codec == nullptr || avcodec_parameters_to_context (codec.get(), stream->codecpar) < 0)
        return false;
    // Tells the decoder in which unit the packets' timestamps are counted.
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2 (codec.get(), decoder, nullptr) < 0)
        return false;

    // Read after the decoder is opened, since opening it may update these values.
    const int channels = codec->ch_layout.nb_channels;
    const int rate = codec->sample_rate;
    if (channels <= 0 || rate <= 0)
        return false;

    std::unique_ptr<AVPacket, PacketCloser> packet (av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame (av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return false;

    PlanarSink sink (channels, rate);

    while (! sink.full())
    {
        const int r = av_read_frame (format.get(), packet.get());
        // The end of the file leaves the loop normally; any other read error rejects the whole
        // file, and no partial audio is returned.
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            return false;

        if (packet->stream_index != streamIndex)
        {
            av_packet_unref (packet.get());
            continue;
        }

        // The decoder takes its own reference to the data, so the packet can be released right
        // away. Draining after each packet leaves it ready to accept the next.
        const int sent = avcodec_send_packet (codec.get(), packet.get());
        av_packet_unref (packet.get());
        if (sent < 0 || ! drain (*codec, *frame, sink))
            return false;
    }

    // A null packet starts the flush, which brings out frames the decoder was still holding back.
    // A full sink has no use for them.
    if (! sink.full())
    {
        if (avcodec_send_packet (codec.get(), nullptr) < 0 || ! drain (*codec, *frame, sink))
            return false;
    }

    // A stream that decoded without error but gave no samples counts as a failure.
    if (sink.frames() < 1)
        return false;

    sink.moveInto (destination);
    sampleRate = rate;
    return true;
}
} // namespace zb::audiofiles
