#include "TamsoEncode/Media/MovieWriter.h"

#include "TamsoEncode/Media/FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace tamso {

namespace {

AVRational rationalFrameRate(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return {30, 1};
    return av_d2q(rate, 100000);
}

}  // namespace

struct MovieWriter::State {
    Settings settings;
    std::filesystem::path url;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    bool headerWritten = false;
    bool failed = false;
    bool finished = false;
    // Stamp (codec time base) of the oldest packet handed to the muxer and not yet in the file.
    std::optional<std::int64_t> fragmentStart;
    // Stamps of the frames sent to the encoder that it has not yet given back as packets.
    std::deque<std::int64_t> heldFrames;
    // The first and the latest stamps appended, and the latest packet's decoding stamp.
    std::optional<std::int64_t> firstStamp;
    std::int64_t lastStamp = 0;
    std::optional<std::int64_t> lastDecodingStamp;
    const AVCodec* encoderKind = nullptr;

    ~State() {
        // A writer that failed leaves the file as it is: what was written stays readable, and a
        // trailer after a torn write would only add more to cut away.
        if (headerWritten && !finished && !failed) av_write_trailer(format);
        sws_freeContext(converter);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    [[noreturn]] void fail(const std::string& what, int status) {
        failed = true;
        throw MediaError(describeMediaError(what, status));
    }

    void check(const char* what, int status) {
        if (status < 0) fail(what, status);
    }

    bool cutsFragments() const { return settings.fragmented && settings.fragmentDuration > 0; }

    void openEncoder(const AVCodec* encoder) {
        encoderKind = encoder;
        codec = avcodec_alloc_context3(encoder);
        if (!codec) throw MediaError("Out of memory while creating the movie.");
        const bool h264 = settings.codec == Codec::h264;
        AVCodecContext* c = codec;
        c->width = settings.width;
        c->height = settings.height;
        c->pix_fmt = settings.chroma == Chroma::yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        c->time_base = {1, settings.timeBase};
        c->framerate = rationalFrameRate(settings.frameRate);
        c->sample_aspect_ratio = {1, 1};
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->thread_count = 0;
        if (settings.averageBitRate > 0) c->bit_rate = settings.averageBitRate;
        if (settings.maxBFrames >= 0) c->max_b_frames = settings.maxBFrames;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", settings.preset.c_str(), 0);
        if (h264) {
            if (settings.frameThreads > 0) c->thread_count = settings.frameThreads;
        } else {
            // Quiet encoder; B-frames only when asked for.
            std::string params = "log-level=error";
            if (settings.maxBFrames >= 0) params += ":bframes=" + std::to_string(settings.maxBFrames);
            if (settings.threads.frames > 0) {
                params += ":frame-threads=" + std::to_string(settings.threads.frames) + ":pools=" +
                          (settings.threads.rowWorkers > 0 ? std::to_string(settings.threads.rowWorkers) : "none");
            }
            if (!settings.lookAhead) params += ":rc-lookahead=0";
            if (settings.effort == Effort::light) params += ":rd=1:merange=16:max-merge=1";
            av_dict_set(&options, "x265-params", params.c_str(), 0);
        }
        const int opened = avcodec_open2(c, encoder, &options);
        av_dict_free(&options);
        check("Could not start the movie encoder", opened);
    }

    // Moves every packet the encoder has ready into the file; with `fragmentDuration`, cuts a
    // fragment once the packets held back span that long.
    void drain() {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check("Could not encode the movie", received);
            const std::int64_t stamp = packet->pts;
            while (!heldFrames.empty() && heldFrames.front() <= stamp) heldFrames.pop_front();
            soundenDecodingStamp();
            if (cutsFragments() && fragmentStart &&
                stamp - *fragmentStart >= std::llround(settings.fragmentDuration * settings.timeBase))
                writeFragment();
            if (!fragmentStart) fragmentStart = stamp;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            check("Could not write the movie", written);
        }
    }

    // x265 learns how far its B-frames delay decoding from the frames that come: in a movie that
    // ends before it did, the first packets carry whatever decoding stamp its memory held, which
    // the muxer refuses. A decoding stamp is sound when it follows the previous packet's, is not
    // after the packet's own stamp, and lies no further before the first frame than the frames
    // sent so far span; any other is replaced by the earliest sound one (the first packet's by
    // its own stamp).
    void soundenDecodingStamp() {
        const std::int64_t earliest = lastDecodingStamp ? *lastDecodingStamp + 1 : 2 * firstStamp.value_or(0) - lastStamp;
        if (packet->dts == AV_NOPTS_VALUE || packet->dts > packet->pts || packet->dts < earliest)
            packet->dts = std::min(packet->pts, lastDecodingStamp ? earliest : packet->pts);
        lastDecodingStamp = packet->dts;
    }

    // Takes every frame out of the encoder and lets it go; the next frame opens a new one.
    void closeEncoder() {
        if (!codec) return;
        check("Could not finish encoding the movie", avcodec_send_frame(codec, nullptr));
        drain();
        avcodec_free_context(&codec);
        heldFrames.clear();
    }

    void writeFragment() {
        if (!fragmentStart) return;
        check("Could not write the movie", av_write_frame(format, nullptr));
        avio_flush(format->pb);
        check("Could not write the movie", format->pb->error);
        fragmentStart.reset();
    }
};

MovieWriter::MovieWriter(const std::filesystem::path& url, const Settings& settings) : MovieWriter(settings) {
    open(url);
}

MovieWriter::MovieWriter(const Settings& settings) : state_(std::make_unique<State>()) {
    ffmpeg::silenceLogging();
    State& s = *state_;
    s.settings = settings;
    if (settings.width <= 0 || settings.height <= 0) throw MediaError("The movie's pixel size is invalid.");
    const bool h264 = settings.codec == Codec::h264;
    if (settings.chroma == Chroma::yuv420 && (settings.width % 2 || settings.height % 2))
        throw MediaError("A 4:2:0 movie needs an even width and height.");

    const char* muxer = h264 ? "mp4" : "mov";
    s.check("Could not create the movie", avformat_alloc_output_context2(&s.format, nullptr, muxer, nullptr));
    const AVCodec* encoder = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
    if (!encoder) throw MediaError(h264 ? "No H.264 encoder is available." : "No HEVC encoder is available.");

    s.stream = avformat_new_stream(s.format, nullptr);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.stream || !s.frame || !s.packet) throw MediaError("Out of memory while creating the movie.");
    s.openEncoder(encoder);
    AVCodecContext* c = s.codec;

    s.check("Could not configure the movie", avcodec_parameters_from_context(s.stream->codecpar, c));
    s.stream->time_base = c->time_base;
    s.stream->avg_frame_rate = c->framerate;
    if (!h264) s.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    s.frame->format = c->pix_fmt;
    s.frame->width = c->width;
    s.frame->height = c->height;
    s.check("Could not allocate a movie frame", av_frame_get_buffer(s.frame, 0));

    s.converter = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt,
                                 SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!s.converter) throw MediaError("Could not prepare the movie's colour conversion.");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s.converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

void MovieWriter::open(const std::filesystem::path& url) {
    State& s = *state_;
    if (s.format->pb || s.failed || s.finished) throw MediaError("The movie has already been created.");
    s.url = url;
    // The muxer reads the file back by its name to move the index to the front (faststart).
    av_free(s.format->url);
    s.format->url = av_strdup(url.c_str());
    if (!s.format->url) throw MediaError("Out of memory while creating the movie.");
    s.check("Could not create the movie file", avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE));
    AVDictionary* muxerOptions = nullptr;
    std::string flags;
    if (s.settings.fastStart) flags += "+faststart";
    if (s.settings.fragmented)
        flags += s.settings.fragmentDuration > 0 ? "+frag_custom+empty_moov+default_base_moof"
                                                 : "+frag_keyframe+empty_moov+default_base_moof";
    if (!flags.empty()) av_dict_set(&muxerOptions, "movflags", flags.c_str(), 0);
    const int header = avformat_write_header(s.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    s.check("Could not write the movie header", header);
    s.headerWritten = true;
}

MovieWriter::~MovieWriter() = default;

void MovieWriter::append(const std::uint8_t* bgra, std::size_t bytesPerRow, std::int64_t stamp) {
    State& s = *state_;
    if (s.failed || s.finished || !s.headerWritten) throw MediaError("The movie writer can take no more frames.");
    // The encoder may still hold the previous frame's buffers.
    s.check("Could not allocate a movie frame", av_frame_make_writable(s.frame));
    const std::uint8_t* source[4] = {bgra, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(bytesPerRow), 0, 0, 0};
    sws_scale(s.converter, source, sourceStride, 0, s.settings.height, s.frame->data, s.frame->linesize);
    s.frame->pts = stamp;
    // After `drainEncoder`, a new encoder with the same settings takes over, from a key frame.
    if (!s.codec) s.openEncoder(s.encoderKind);
    s.check("Could not encode the movie", avcodec_send_frame(s.codec, s.frame));
    if (!s.firstStamp) s.firstStamp = stamp;
    s.lastStamp = stamp;
    s.heldFrames.push_back(stamp);
    s.drain();
}

void MovieWriter::finish() {
    State& s = *state_;
    if (s.finished) return;
    if (s.failed) throw MediaError("The movie writer failed earlier.");
    if (!s.headerWritten) throw MediaError("The movie has not been created.");
    if (s.codec) {
        s.check("Could not finish encoding the movie", avcodec_send_frame(s.codec, nullptr));
        s.drain();
    }
    s.finished = true;
    const int trailer = av_write_trailer(s.format);
    if (trailer < 0) {
        s.failed = true;
        throw MediaError(describeMediaError("Could not finish the movie", trailer));
    }
    const int closed = avio_closep(&s.format->pb);
    if (closed < 0) {
        s.failed = true;
        throw MediaError(describeMediaError("Could not finish the movie", closed));
    }
}

std::optional<std::int64_t> MovieWriter::pendingFragmentStart() const { return state_->fragmentStart; }

std::optional<std::int64_t> MovieWriter::oldestHeldFrame() const {
    if (state_->heldFrames.empty()) return std::nullopt;
    return state_->heldFrames.front();
}

void MovieWriter::drainEncoder() {
    State& s = *state_;
    if (s.failed || s.finished || s.heldFrames.empty()) return;
    s.closeEncoder();
}

void MovieWriter::restartEncoder(Effort effort) {
    State& s = *state_;
    if (s.failed || s.finished) return;
    s.closeEncoder();
    s.settings.effort = effort;
}

MovieWriter::Effort MovieWriter::effort() const { return state_->settings.effort; }

void MovieWriter::writeFragment() {
    State& s = *state_;
    if (s.failed || s.finished || !s.cutsFragments()) return;
    s.writeFragment();
}

std::int64_t MovieWriter::bytesWritten() const {
    const AVIOContext* io = state_->format ? state_->format->pb : nullptr;
    if (!io) {
        std::error_code error;
        const auto size = std::filesystem::file_size(state_->url, error);
        return error ? 0 : static_cast<std::int64_t>(size);
    }
    return avio_tell(const_cast<AVIOContext*>(io));
}

const MovieWriter::Settings& MovieWriter::settings() const { return state_->settings; }

}  // namespace tamso
