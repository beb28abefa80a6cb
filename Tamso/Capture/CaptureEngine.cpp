#include "Tamso/Capture/CaptureEngine.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/Platform/ProcessorLoad.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace tamso {

CaptureEngine::CaptureError::CaptureError(Case kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_("Could not write the recording: " + detail_) {}

CaptureEngine::CaptureError CaptureEngine::CaptureError::writerFailed(std::string detail) {
    return CaptureError(Case::writerFailed, std::move(detail));
}

// The movie file and its writing state: the encoder is prepared ahead, and nothing is written
// until the first frame, so a capture that never got a frame leaves no movie behind.
class CaptureEngine::MovieOutput {
public:
    enum class Status { unknown, writing, completed, failed };

    // Prepares the encoder; throws MediaError.
    explicit MovieOutput(const MovieWriter::Settings& settings)
        : settings_(settings), writer_(std::make_unique<MovieWriter>(settings)) {}

    // Where the movie goes; throws MediaError when it cannot be created there.
    void setURL(std::filesystem::path url) {
        std::error_code error;
        if (!std::filesystem::is_directory(url.parent_path(), error))
            throw MediaError("The movie's folder does not exist.");
        if (std::filesystem::exists(std::filesystem::symlink_status(url, error)))
            throw MediaError("A file already exists at the movie's location.");
        url_ = std::move(url);
    }

    Status status() const { return status_; }
    const std::optional<std::string>& error() const { return error_; }

    bool startWriting(double time) {
        try {
            writer_->open(url_);
        } catch (const std::exception& failure) {
            fail(failure);
            return false;
        }
        sessionStart_ = time;
        status_ = Status::writing;
        return true;
    }

    // False when the frame was refused: a stamp no later than the last one.
    bool append(const x11::PixelBuffer& buffer, double time) {
        const auto stamp = static_cast<std::int64_t>(std::llround((time - sessionStart_) * settings_.timeBase));
        if (lastStamp_ && stamp <= *lastStamp_) return false;
        try {
            writer_->append(buffer.data, buffer.bytesPerRow, stamp);
            lastStamp_ = stamp;
            writeFirstFragment();
            return true;
        } catch (const std::exception& failure) {
            fail(failure);
            return false;
        }
    }

    // Writes what is due at host time `now`, when the screen last changed at `lastChange`: the
    // frames the encoder holds, when takesHeldFramesOut says so, then the frames the muxer holds
    // once the oldest of them is `fragmentDuration` old.
    void writeDueFragment(double now, double lastChange) {
        if (status_ != Status::writing) return;
        const auto age = [&](std::int64_t stamp) {
            return now - (sessionStart_ + static_cast<double>(stamp) / settings_.timeBase);
        };
        try {
            if (const std::optional<std::int64_t> held = writer_->oldestHeldFrame();
                held && takesHeldFramesOut(age(*held), now - lastChange, wroteFirstFragment_))
                writer_->drainEncoder();
            const std::optional<std::int64_t> pending = writer_->pendingFragmentStart();
            if (!writeFirstFragment() && pending && age(*pending) >= fragmentDuration) writer_->writeFragment();
        } catch (const std::exception& failure) {
            fail(failure);
        }
    }

    // From the next frame on, encodes with less effort; once. What the encoder held goes to the
    // file first: the next encoder takes a while to start on a busy machine.
    void lighten() {
        if (status_ == Status::failed || writer_->effort() == MovieWriter::Effort::light) return;
        try {
            writer_->restartEncoder(MovieWriter::Effort::light);
            writer_->writeFragment();
        } catch (const std::exception& failure) {
            fail(failure);
        }
    }

    void finish() {
        try {
            writer_->finish();
            status_ = Status::completed;
        } catch (const std::exception& failure) {
            fail(failure);
        }
        writer_.reset();
    }

    // After a failure: closes the file and keeps its complete fragments. Whether any frame is
    // left to read.
    bool keepWritten() {
        writer_.reset();
        try {
            return trimToCompleteFragments(url_).fragments > 0;
        } catch (const std::exception& failure) {
            qCWarning(lcCapture, "Nothing of the movie %s could be kept: %s", url_.c_str(), describeError(failure).c_str());
            return false;
        }
    }

private:
    // Writes the first encoded frames to the file as soon as there are any: the capture is on
    // disk from its start. Whether it did.
    bool writeFirstFragment() {
        if (wroteFirstFragment_ || !writer_->pendingFragmentStart()) return false;
        writer_->writeFragment();
        wroteFirstFragment_ = true;
        return true;
    }

    void fail(const std::exception& failure) {
        status_ = Status::failed;
        error_ = describeError(failure);
        qCWarning(lcCapture, "Writing the movie %s failed: %s", url_.c_str(), error_->c_str());
    }

    std::filesystem::path url_;
    MovieWriter::Settings settings_;
    std::unique_ptr<MovieWriter> writer_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    double sessionStart_ = 0;
    std::optional<std::int64_t> lastStamp_;
    bool wroteFirstFragment_ = false;
};

CaptureEngine::CaptureEngine() = default;

CaptureEngine::~CaptureEngine() = default;

CaptureEngine::PixelSize CaptureEngine::pixelSize(const Rect& rect, double scale) {
    const auto side = [](double points, double scale) {
        const double pixels = std::trunc(points * scale);
        // The largest side a movie can have; also well inside a signed 64-bit integer.
        if (!std::isfinite(pixels) || pixels > std::numeric_limits<int>::max())
            throw MediaError("The movie's pixel size is invalid.");
        const std::int64_t even = static_cast<std::int64_t>(pixels) & ~std::int64_t{1};
        if (even <= 0) throw MediaError("The movie's pixel size is invalid.");
        return even;
    };
    return {side(rect.width(), scale), side(rect.height(), scale)};
}

std::int64_t CaptureEngine::averageBitRate(PixelSize size) {
    std::int64_t pixels = 0;
    std::int64_t bits = 0;
    if (__builtin_mul_overflow(size.width, size.height, &pixels) || __builtin_mul_overflow(pixels, 4, &bits))
        throw MediaError("The movie's bit rate is invalid.");
    return bits > 10000000 ? bits : 10000000;
}

bool CaptureEngine::takesHeldFramesOut(double heldAge, double quietFor, bool wroteFirstFrame) {
    if (!wroteFirstFrame) return quietFor >= 0.05;
    return quietFor >= 0.1 && heldAge >= 2 * fragmentDuration;
}

MovieWriter::EncoderThreads CaptureEngine::encoderThreads(unsigned cores, std::optional<double> idleProcessors) {
    MovieWriter::EncoderThreads threads;
    threads.frames = cores >= 4 ? 2 : 1;
    if (!idleProcessors || *idleProcessors >= 1) threads.rowWorkers = std::max(2, static_cast<int>(cores) - 2);
    return threads;
}

void CapturePace::record(double time, std::int64_t written, std::int64_t dropped) {
    totals_.push_back({time, written, dropped});
    while (totals_.size() > 2 && totals_[1].time <= time - window) totals_.pop_front();
}

bool CapturePace::isFallingBehind() const {
    if (totals_.size() < 2 || totals_.back().time - totals_.front().time < window) return false;
    const std::int64_t written = totals_.back().written - totals_.front().written;
    const std::int64_t dropped = totals_.back().dropped - totals_.front().dropped;
    return written + dropped >= minimumChanges && 4 * dropped > written + dropped;
}

MovieWriter::Settings CaptureEngine::movieSettings(PixelSize size, MovieWriter::EncoderThreads threads) {
    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = static_cast<int>(size.width);
    settings.height = static_cast<int>(size.height);
    settings.chroma = movieChroma;
    settings.averageBitRate = averageBitRate(size);
    settings.frameRate = 60;
    settings.timeBase = 600;
    settings.preset = "ultrafast";
    settings.maxBFrames = 0;
    settings.fragmented = true;
    settings.fragmentDuration = fragmentDuration;
    settings.threads = threads;
    settings.lookAhead = false;
    // Without row workers the machine is busy: the capture starts with less effort rather than
    // after falling behind, as a change of effort costs a key frame.
    settings.effort = threads.rowWorkers > 0 ? MovieWriter::Effort::preset : MovieWriter::Effort::light;
    return settings;
}

QCoro::Task<> CaptureEngine::prepare(x11::ContentFilter filter, std::optional<Rect> sourceRect) {
    if (prepared_ || stream_) throw MediaError("The capture has already been prepared.");
    const double scale = filter.pointPixelScale;
    const PixelSize size = pixelSize(sourceRect ? *sourceRect : filter.contentRect(), scale);

    x11::StreamConfiguration configuration;
    configuration.width = static_cast<int>(size.width);
    configuration.height = static_cast<int>(size.height);
    configuration.sourceRect = sourceRect;
    configuration.minimumFrameInterval = 1.0 / 60;
    configuration.queueDepth = 8;
    auto stream = std::make_shared<x11::ScreenStream>(filter, configuration);
    stream->addStreamOutput([this](const x11::StreamSample& sample) { handleSample(sample); }, queue_);

    // First how busy the machine is, which decides the encoder's threads, while nothing of the
    // capture runs yet. Then the encoder on the capture queue, which owns it, while the stream
    // talks to the X server from a worker thread: both take long on a busy machine, and neither
    // needs the main thread.
    Continuation<void> measured;
    Continuation<void> encoderReady;
    queue_.async([this, size, measured, encoderReady]() mutable {
        const std::optional<double> idle = measureIdleProcessors(loadMeasurement);
        measured.resume();
        try {
            const MovieWriter::Settings settings =
                movieSettings(size, encoderThreads(std::thread::hardware_concurrency(), idle));
            writer_ = std::make_unique<MovieOutput>(settings);
            lightened_ = settings.effort == MovieWriter::Effort::light;
            firstFrameTime_.reset();
            encoderReady.resume();
        } catch (...) {
            encoderReady.fail(std::current_exception());
        }
    });
    co_await measured;
    std::exception_ptr streamFailure;
    // The stream lives in this frame until the work is done; the work only borrows it.
    x11::ScreenStream* preparing = stream.get();
    auto prepareStream = [preparing](std::stop_token) { preparing->prepareCapture(); };
    try {
        co_await runOffMainThread(std::stop_token{}, std::move(prepareStream));
    } catch (...) {
        streamFailure = std::current_exception();
    }
    co_await encoderReady;
    if (streamFailure) std::rethrow_exception(streamFailure);
    prepared_ = std::move(stream);
}

QCoro::Task<> CaptureEngine::start(std::filesystem::path movieURL) {
    if (!prepared_) throw MediaError("The capture has not been prepared.");
    queue_.sync([&] { writer_->setURL(movieURL); });
    stream_ = std::move(prepared_);
    stream_->startCapture();
    fragmentTimer_ = std::jthread([this](std::stop_token stop) {
        CapturePace pace;
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        while (!wake.wait_for(guard, stop, std::chrono::milliseconds(50), [] { return false; }) &&
               !stop.stop_requested())
            tick(pace);
    });
    co_return;
}

QCoro::Task<> CaptureEngine::start(x11::ContentFilter filter, std::optional<Rect> sourceRect,
                                   std::filesystem::path movieURL) {
    co_await prepare(std::move(filter), sourceRect);
    co_await start(std::move(movieURL));
}

void CaptureEngine::tick(CapturePace& pace) {
    const double now = hostMediaTime();
    queue_.async([this, now, lastChange = stream_->lastChange()] {
        if (writer_) writer_->writeDueFragment(now, lastChange);
        reportWriterFailure();
    });
    pace.record(now, framesWritten_.load(), stream_->droppedFrames() + framesRefused_.load());
    if (!lightened_ && pace.isFallingBehind()) {
        lightened_ = true;
        queue_.async([this] {
            if (writer_) writer_->lighten();
            reportWriterFailure();
        });
    }
}

void CaptureEngine::reportWriterFailure() {
    if (reportedWriterFailure_ || !writer_ || writer_->status() != MovieOutput::Status::failed) return;
    reportedWriterFailure_ = true;
    postToMainThread([failure = writerFailure_] {
        failure->reported = true;
        if (failure->handler) failure->handler();
    });
}

void CaptureEngine::setWriterFailedHandler(std::function<void()> handler) {
    writerFailure_->handler = std::move(handler);
    if (writerFailure_->reported && writerFailure_->handler) postToMainThread(writerFailure_->handler);
}

void CaptureEngine::handleSample(const x11::StreamSample& sample) {
    // Only new, complete frames are written: the movie has a frame where the screen changed.
    if (sample.status != x11::FrameStatus::complete || !sample.imageBuffer || !writer_) return;
    // An encoder that falls behind goes on with the newest frames: each frame holds the whole
    // picture, so the movie keeps up with the screen with fewer frames, rather than lagging
    // further behind with every frame the queue holds, which a crash would lose.
    if (writer_->status() == MovieOutput::Status::writing && sample.samplesBehind >= skipBehind) {
        ++framesRefused_;
        return;
    }
    const double time = sample.presentationTime;
    if (writer_->status() == MovieOutput::Status::unknown) {
        if (!writer_->startWriting(time)) {
            reportWriterFailure();
            return;
        }
        firstFrameTime_ = time;
        firstFrameHostTime_ = time;
    }
    if (writer_->status() != MovieOutput::Status::writing) return;
    if (writer_->append(*sample.imageBuffer, time))
        ++framesWritten_;
    else
        ++framesRefused_;
    reportWriterFailure();
}

QCoro::Task<double> CaptureEngine::stop() {
    // The timer first: it reads the stream.
    fragmentTimer_ = {};
    if (stream_) {
        stream_->stopCapture();
        streamDropped_ += stream_->droppedFrames();
        stream_.reset();
    }
    Continuation<double> done;
    queue_.async([this, done]() mutable {
        if (writer_ && firstFrameTime_ && writer_->status() == MovieOutput::Status::writing) writer_->finish();
        if (writer_ && firstFrameTime_ && writer_->status() == MovieOutput::Status::completed) {
            writer_.reset();
            done.resume(*firstFrameTime_);
            return;
        }
        std::string detail = writer_ && writer_->error() ? *writer_->error()
                             : firstFrameTime_              ? "unknown"
                                                            : "no frames arrived";
        // A writer that failed after frames were written (a full disk, as a rule) keeps them: the
        // capture is cut short, not lost.
        if (writer_ && firstFrameTime_ && writer_->keepWritten()) {
            cutShortReason_ = std::move(detail);
            writer_.reset();
            done.resume(*firstFrameTime_);
            return;
        }
        writer_.reset();
        done.fail(std::make_exception_ptr(CaptureError::writerFailed(std::move(detail))));
    });
    co_return co_await done;
}

std::optional<double> CaptureEngine::firstFrameTime() const {
    const double time = firstFrameHostTime_.load();
    if (std::isnan(time)) return std::nullopt;
    return time;
}

CaptureEngine::Statistics CaptureEngine::statistics() const {
    const std::int64_t streaming = stream_ ? stream_->droppedFrames() : 0;
    return {framesWritten_.load(), streamDropped_ + streaming + framesRefused_.load(), lightened_.load()};
}

}  // namespace tamso
