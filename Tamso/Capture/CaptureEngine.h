#pragma once

#include "Tamso/Platform/SerialQueue.h"
#include "Tamso/Capture/X11/ContentFilter.h"
#include "Tamso/Capture/X11/ScreenStream.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

// Whether a capture keeps up with the screen, judged from its running totals of frames written
// and dropped: it falls behind when, over the last `window` seconds, at least `minimumChanges`
// frames changed and more than a quarter of them were dropped.
class CapturePace {
public:
    static constexpr double window = 2.0;
    static constexpr std::int64_t minimumChanges = 20;

    // The totals at `time` (seconds, increasing).
    void record(double time, std::int64_t written, std::int64_t dropped);
    bool isFallingBehind() const;

private:
    struct Totals {
        double time;
        std::int64_t written;
        std::int64_t dropped;
    };
    std::deque<Totals> totals_;
};

// Records the pixels of one capture, without the pointer, into an HEVC movie: frames come from a
// screen stream over the resolved target's filter and are written on the capture queue. The
// movie's time line starts at the first frame written; `stop()` hands back that frame's time on
// the host media clock, the common zero of movie, clicks and pointer samples. One engine serves
// one capture; start and stop it from the main thread, one after the other.
class CaptureEngine {
public:
    class CaptureError : public std::exception {
    public:
        enum class Case { writerFailed };

        // "Could not write the recording: " followed by `detail`.
        static CaptureError writerFailed(std::string detail);

        Case kind() const { return kind_; }
        const std::string& detail() const { return detail_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const CaptureError& a, const CaptureError& b) {
            return a.kind_ == b.kind_ && a.detail_ == b.detail_;
        }

    private:
        CaptureError(Case kind, std::string detail);

        Case kind_;
        std::string detail_;
        std::string description_;
    };

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    struct Statistics {
        std::int64_t framesWritten = 0;
        std::int64_t framesDropped = 0;  // changed frames the queue or the writer could not take
        bool encodingLightened = false;  // the capture fell behind and encodes with less effort
    };

    // The raw movie's chroma. 4:4:4 would keep coloured text sharper, but the encoder takes
    // 4:2:0 frames about twice as fast, and a recording has to keep up with the screen.
    static constexpr MovieWriter::Chroma movieChroma = MovieWriter::Chroma::yuv420;

    // The most recording, in seconds, that the movie file lags behind the encoder: encoded frames
    // go to the file as a fragment at least this often, so a capture whose process dies keeps all
    // but about the last second, even when the encoder runs behind on a busy machine.
    static constexpr double fragmentDuration = 0.5;

    CaptureEngine();
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Prepares what takes long before a capture can begin, off the main thread: the stream over
    // `filter`, narrowed to `sourceRect` (display-relative points) for areas, with its connection
    // and memory, and the movie's encoder. Nothing is written yet; dropping the engine lets it all
    // go. Throws the writer's MediaError or the stream's x11::XError.
    QCoro::Task<> prepare(x11::ContentFilter filter, std::optional<Rect> sourceRect);
    // Starts the prepared stream into the movie at `movieURL`, written from the first complete
    // frame on. Throws MediaError when the movie cannot be created there, or x11::XError.
    QCoro::Task<> start(std::filesystem::path movieURL);
    // Prepares and starts in one go.
    QCoro::Task<> start(x11::ContentFilter filter, std::optional<Rect> sourceRect, std::filesystem::path movieURL);

    // Stops the stream, completes the movie and returns the first frame's host time. Throws
    // CaptureError::writerFailed: "no frames arrived" before any frame, else the writer's error
    // when nothing readable was written. A writer that failed after writing frames keeps the
    // fragments it wrote: the stop succeeds and `cutShortReason()` gives the writer's error.
    QCoro::Task<double> stop();

    // After a successful stop: why the movie ends before the capture did, if it does.
    const std::optional<std::string>& cutShortReason() const { return cutShortReason_; }

    // The first frame's host time once it was written; from any thread.
    std::optional<double> firstFrameTime() const;

    Statistics statistics() const;

    // The movie's pixel size for `rect` (points) at `scale`: each side truncated, then rounded
    // down to even. Throws MediaError when a side is not finite or not a positive size a movie
    // can have.
    static PixelSize pixelSize(const Rect& rect, double scale);
    // Bits per second: four per pixel, at least 10000000. Throws MediaError on overflow.
    static std::int64_t averageBitRate(PixelSize size);
    // The frames the encoder works on at once on a machine of `cores`: two from four cores up,
    // else one. Each frame is encoded by one thread, start to end, so the encoder keeps going when
    // other programs keep the processor busy, where workers that share out every frame wait on
    // each other's turns; and a frame leaves the encoder when the next one comes, so the movie
    // lags the screen by a frame at most.
    static int frameThreads(unsigned cores);

private:
    class MovieOutput;

    static MovieWriter::Settings movieSettings(PixelSize size);

    void handleSample(const x11::StreamSample& sample);
    // Every tick of the fragment timer: writes what is due to the file and, once the capture
    // falls behind the screen, asks the writer to encode with less effort.
    void tick(CapturePace& pace);

    // Touched only on `queue_` once handed over.
    std::unique_ptr<MovieOutput> writer_;
    std::optional<double> firstFrameTime_;
    std::atomic<double> firstFrameHostTime_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<std::int64_t> framesRefused_{0};

    // Declared after the writer and before the stream: the stream stops first, then the queue
    // drains, then the writer goes.
    SerialQueue queue_{"io.vastel.tamso.capture"};
    std::shared_ptr<x11::ScreenStream> prepared_;  // ready to start
    std::shared_ptr<x11::ScreenStream> stream_;    // running
    std::int64_t streamDropped_ = 0;
    std::optional<std::string> cutShortReason_;
    std::atomic<bool> lightened_{false};
    // Ticks twenty times a second (see tick); stops before the stream and the queue.
    std::jthread fragmentTimer_;
};

}  // namespace tamso
