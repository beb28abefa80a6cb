#pragma once

#include "Tamso/Platform/SerialQueue.h"
#include "Tamso/Capture/X11/ContentFilter.h"
#include "Tamso/Capture/X11/ScreenStream.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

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
    };

    // The raw movie's chroma. 4:4:4 would keep coloured text sharper, but the encoder takes
    // 4:2:0 frames about twice as fast, and a recording has to keep up with the screen.
    static constexpr MovieWriter::Chroma movieChroma = MovieWriter::Chroma::yuv420;

    // The most recording, in seconds, that the movie file lags behind: encoded frames go to the
    // file as a fragment at least this often, so a capture whose process dies keeps all but about
    // the last second.
    static constexpr double fragmentDuration = 1.0;

    CaptureEngine();
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Prepares the movie at `movieURL` (written from the first complete frame on) and starts the
    // stream over `filter`, narrowed to `sourceRect` (display-relative points) for areas. Throws
    // the writer's MediaError or the stream's x11::XError.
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
    // The encoder's worker threads on a machine of `cores`: all but two where there are more
    // than four, which leaves the grabbing, the feeding of the encoder and the X server's copy
    // of every frame cores of their own (measured: the same frames for less CPU); the encoder's
    // own choice (0) on smaller machines.
    static int encoderThreads(unsigned cores);

private:
    class MovieOutput;

    void handleSample(const x11::StreamSample& sample);

    // Touched only on `queue_` once handed over.
    std::unique_ptr<MovieOutput> writer_;
    std::optional<double> firstFrameTime_;
    std::atomic<double> firstFrameHostTime_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<std::int64_t> framesRefused_{0};

    // Declared after the writer and before the stream: the stream stops first, then the queue
    // drains, then the writer goes.
    SerialQueue queue_{"io.vastel.tamso.capture"};
    std::unique_ptr<x11::ScreenStream> stream_;
    std::int64_t streamDropped_ = 0;
    std::optional<std::string> cutShortReason_;
    // Asks the queue four times a second to write a fragment that is due; stops before the queue.
    std::jthread fragmentTimer_;
};

}  // namespace tamso
