#pragma once

#include "Tamso/Platform/SerialQueue.h"
#include "Tamso/Capture/X11/ContentFilter.h"
#include "Tamso/Capture/X11/ScreenStream.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <thread>
#include <filesystem>
#include <functional>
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
        bool encodingLightened = false;  // the capture encodes with less effort: the machine is busy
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

    // `handler` runs on the main thread, once, when the movie can no longer be written while the
    // capture runs (a full disk, as a rule), also when that happened before it was set: the
    // capture goes no further and should be stopped, which keeps what was written. Set it on the
    // main thread.
    void setWriterFailedHandler(std::function<void()> handler);

    // The first frame's host time once it was written; from any thread.
    std::optional<double> firstFrameTime() const;

    Statistics statistics() const;

    // The movie's pixel size for `rect` (points) at `scale`: each side truncated, then rounded
    // down to even. Throws MediaError when a side is not finite or not a positive size a movie
    // can have.
    static PixelSize pixelSize(const Rect& rect, double scale);
    // Bits per second: four per pixel, at least 10000000. Throws MediaError on overflow.
    static std::int64_t averageBitRate(PixelSize size);
    // The encoder's threads on a machine of `cores` of which `idleProcessors` were idle just
    // before the capture: two frames at once from four cores up, else one, so that a frame leaves
    // the encoder when the next one comes and the movie lags the screen by a frame at most; and,
    // unless less than one processor was idle, row workers on all cores but two (at least two),
    // which leaves the grabbing, the feeding of the encoder and the X server's copy of every frame
    // cores of their own. On a busy machine row workers wait on each other's turns behind the
    // other programs (measured: a third of the frames); each frame is then encoded by one thread.
    static MovieWriter::EncoderThreads encoderThreads(unsigned cores, std::optional<double> idleProcessors);

    // Whether the frames the encoder holds are taken out of it (which ends it: the next frame
    // starts a new one, from a key frame), when the oldest of them is `heldAge` seconds old and the
    // screen has not changed for `quietFor` seconds: only once the screen went quiet, as then no
    // later frame comes to push them through — three frames' time after the first frame, so that
    // the capture is on disk at once, else a tenth of a second, once the oldest is a second old.
    // While the screen keeps changing, never, however far behind the encoder runs: a new encoder
    // would cost it a key frame and more time.
    static bool takesHeldFramesOut(double heldAge, double quietFor, bool wroteFirstFrame);

    // Frames that may wait on the queue behind the one at hand before the writer skips to the
    // newer ones: a little room for an encoder that takes longer over one frame.
    static constexpr int skipBehind = 2;

    // How long the machine's load is measured before a capture.
    static constexpr std::chrono::milliseconds loadMeasurement{100};

private:
    class MovieOutput;

    static MovieWriter::Settings movieSettings(PixelSize size, MovieWriter::EncoderThreads threads);

    void handleSample(const x11::StreamSample& sample);
    // On the queue, after any work of the writer: reports its failure to the main thread, once.
    void reportWriterFailure();
    // Every tick of the fragment timer: writes what is due to the file and, once the capture
    // falls behind the screen, asks the writer to encode with less effort.
    void tick(CapturePace& pace);

    // Touched only on `queue_` once handed over.
    std::unique_ptr<MovieOutput> writer_;
    std::optional<double> firstFrameTime_;
    std::atomic<double> firstFrameHostTime_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<std::int64_t> framesRefused_{0};
    bool reportedWriterFailure_ = false;
    // Read and written on the main thread only; the queue hands the pointer over.
    struct WriterFailure {
        std::function<void()> handler;
        bool reported = false;
    };
    const std::shared_ptr<WriterFailure> writerFailure_ = std::make_shared<WriterFailure>();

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
