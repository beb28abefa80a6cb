/*
 * Opens a movie with FFmpeg, picks its best video stream and runs a multithreaded decoder on it,
 * then hands out decoded frames one at a time. A private State owns the demuxer, decoder, packet
 * and scaler and frees them in reverse order of setup. nextFrame alternates between asking the
 * decoder for a frame and, only when it answers EAGAIN, reading one more packet; at end of file it
 * sends a null packet and keeps receiving until the decoder runs dry. Each frame gets a time in
 * seconds and is passed through or converted to 8-bit 4:4:4 before MovieFrame takes it. rewind
 * resets the same state so the loop starts over.
 */
#include "TamsoEncode/Media/MovieReader.h"

#include "TamsoEncode/Media/FFmpeg.h"

#include <cmath>

namespace tamso {

namespace {

// Layouts handed out as decoded; everything else is converted to 8-bit 4:4:4.
AVPixelFormat passThroughFormat(AVPixelFormat format, bool& fullRange) {
    // The J formats carry full range in the format itself; they become their plain counterpart
    // with `fullRange` raised, so callers see one format per layout. In every other case
    // `fullRange` is left as the caller passed it.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV420P10LE:
    case AV_PIX_FMT_YUV422P10LE:
    case AV_PIX_FMT_YUV444P10LE: return format;
    default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

struct MovieReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    bool draining = false;
    bool finished = false;
    // Starts non-finite so that a frame without a stamp before any stamped frame gets a time that
    // timeOf turns into 0.
    double lastTime = -INFINITY;

    ~State() {
        sws_freeContext(converter);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double timeOf(const AVFrame* frame) {
        // A frame without a stamp takes the previous frame's time.
        const std::int64_t pts = frame->best_effort_timestamp;
        // One division of the exact rational, so that a stamp of 24/600 s reads as 0.04 exactly
        // as 1 / 25.0 does.
        double time = pts == AV_NOPTS_VALUE ? lastTime
                                            : static_cast<double>(pts) * timeBase.num / static_cast<double>(timeBase.den);
        // A zero time-base denominator or a missing first stamp yields infinity or NaN, which is
        // read as 0.
        if (!std::isfinite(time)) time = 0;
        lastTime = time;
        return time;
    }

    // Re-lays a frame the rest of the engine does not read directly into 8-bit 4:4:4.
    AVFrame* normalized(AVFrame* frame) {
        // Starts from the frame's own range; for a J format passThroughFormat raises it, so
        // YUVJ420P comes back as YUV420P with color_range set to JPEG.
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat kept = passThroughFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
        if (kept != AV_PIX_FMT_NONE) {
            frame->format = kept;
            if (fullRange) frame->color_range = AVCOL_RANGE_JPEG;
            return frame;
        }
        // The cached context is reused while size and source format match the previous call, so a
        // movie of one layout builds it once; source and target sizes are equal, so only the
        // layout changes.
        converter = sws_getCachedContext(converter, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                         AV_PIX_FMT_YUV444P, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        AVFrame* converted = av_frame_alloc();
        // normalized owns the decoded frame, so every failure path frees it before throwing;
        // nextFrame does not free it again.
        if (!converter || !converted) {
            av_frame_free(&converted);
            av_frame_free(&frame);
            throw MediaError("Could not convert the movie frame");
        }
        converted->format = AV_PIX_FMT_YUV444P;
        converted->width = frame->width;
        converted->height = frame->height;
        int status = av_frame_get_buffer(converted, 0);
        if (status >= 0) {
            // The source matrix follows the frame's colour space and range; the target is BT.709
            // limited range, with brightness, contrast and saturation at their neutral values.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(converter, ffmpeg::swscaleCoefficients(frame->colorspace),
                                     frame->color_range == AVCOL_RANGE_JPEG, coefficients, 0, 0, 1 << 16, 1 << 16);
            sws_scale(converter, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
            // Copying the properties carries the stamps over, but it also copies the source colour
            // tags, which are overwritten next to match what was written.
            av_frame_copy_props(converted, frame);
            converted->colorspace = AVCOL_SPC_BT709;
            converted->color_range = AVCOL_RANGE_MPEG;
        }
        // The source frame is freed on both the success and the failure path.
        av_frame_free(&frame);
        if (status < 0) {
            av_frame_free(&converted);
            throw MediaError(describeMediaError("Could not convert the movie frame", status));
        }
        return converted;
    }
};

MovieReader::MovieReader(const std::filesystem::path& url) : state_(std::make_unique<State>()) {
    ffmpeg::silenceLogging();
    State& s = *state_;
    int status = avformat_open_input(&s.format, url.c_str(), nullptr, nullptr);
    if (status < 0) throw MediaError(describeMediaError("Could not open the movie", status));
    status = avformat_find_stream_info(s.format, nullptr);
    if (status < 0) throw MediaError(describeMediaError("Could not read the movie", status));

    const AVCodec* decoder = nullptr;
    // Also returns the decoder for that stream, which is checked next.
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.streamIndex == AVERROR_STREAM_NOT_FOUND) throw MissingVideoTrackError();
    if (s.streamIndex < 0 || !decoder)
        throw DecoderStartError(describeMediaError("Could not find a decoder for the movie's video track",
                                                   s.streamIndex < 0 ? s.streamIndex : AVERROR_DECODER_NOT_FOUND));
    AVStream* stream = s.format->streams[s.streamIndex];
    s.timeBase = stream->time_base;
    // Discarding the other streams lets the demuxer skip their packets; nextFrame still filters by
    // stream index.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != s.streamIndex) s.format->streams[i]->discard = AVDISCARD_ALL;

    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    if (!s.codec || !s.packet) throw MediaError("Out of memory while opening the movie.");
    status = avcodec_parameters_to_context(s.codec, stream->codecpar);
    if (status < 0) throw DecoderStartError(describeMediaError("Could not read the movie's video format", status));
    // A thread count of 0 lets libavcodec choose.
    s.codec->thread_count = 0;
    s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Makes best_effort_timestamp come out in the stream's time base, which timeOf divides by.
    s.codec->pkt_timebase = stream->time_base;
    status = avcodec_open2(s.codec, decoder, nullptr);
    if (status < 0) throw DecoderStartError(describeMediaError("Could not start decoding the movie", status));
    if (s.codec->width <= 0 || s.codec->height <= 0)
        throw DecoderStartError("The movie's video track has no pixel size.");
}

MovieReader::~MovieReader() = default;

Size MovieReader::pixelSize() const {
    return {static_cast<double>(state_->codec->width), static_cast<double>(state_->codec->height)};
}

void MovieReader::rewind() {
    State& s = *state_;
    // INT64_MIN with AVSEEK_FLAG_BACKWARD seeks to the earliest position; the flush drops frames
    // still held from before the seek.
    const int status = av_seek_frame(s.format, s.streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    if (status < 0) throw MediaError(describeMediaError("Could not go back to the start of the movie", status));
    avcodec_flush_buffers(s.codec);
    s.draining = false;
    s.finished = false;
    s.lastTime = -INFINITY;
}

std::optional<MovieFrame> MovieReader::nextFrame() {
    State& s = *state_;
    while (!s.finished) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) throw MediaError("Out of memory while decoding the movie.");
        const int received = avcodec_receive_frame(s.codec, frame);
        if (received >= 0) {
            const double time = s.timeOf(frame);
            // The decoder filled `frame`; normalized either returns it retagged or frees it and
            // returns a converted frame.
            return MovieFrame(s.normalized(frame), time);
        }
        av_frame_free(&frame);
        // End of stream is reported only after the null packet, once every buffered frame has come
        // out.
        if (received == AVERROR_EOF) {
            s.finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN)) throw MediaError(describeMediaError("Could not decode the movie", received));

        // Nothing more is buffered and no input remains, so EAGAIN here also means the end.
        if (s.draining) {
            s.finished = true;
            break;
        }
        const int read = av_read_frame(s.format, s.packet);
        if (read == AVERROR_EOF) {
            s.draining = true;
            // The null packet starts draining; looping back receives the frames the decoder still
            // holds.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (read < 0) throw MediaError(describeMediaError("Could not read the movie", read));
        if (s.packet->stream_index == s.streamIndex) {
            const int sent = avcodec_send_packet(s.codec, s.packet);
            av_packet_unref(s.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                throw MediaError(describeMediaError("Could not decode the movie", sent));
        } else {
            av_packet_unref(s.packet);
        }
    }
    return std::nullopt;
}

}  // namespace tamso
