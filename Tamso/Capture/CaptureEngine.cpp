#include "Tamso/Capture/CaptureEngine.h"

#include "Tamso/Platform/HostClock.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoEncode/Media/MovieRepair.h"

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

// The movie file and its writing state: nothing is written until the first frame, so a capture
// that never got a frame leaves no movie behind.
class CaptureEngine::MovieOutput {
public:
    enum class Status { unknown, writing, completed, failed };

    // Throws MediaError when the movie cannot be created at `url`.
    MovieOutput(std::filesystem::path url, const MovieWriter::Settings& settings)
        : url_(std::move(url)), settings_(settings) {
        std::error_code error;
        if (!std::filesystem::is_directory(url_.parent_path(), error))
            throw MediaError("The movie's folder does not exist.");
        if (std::filesystem::exists(std::filesystem::symlink_status(url_, error)))
            throw MediaError("A file already exists at the movie's location.");
    }

    Status status() const { return status_; }
    const std::optional<std::string>& error() const { return error_; }

    bool startWriting(double time) {
        try {
            writer_ = std::make_unique<MovieWriter>(url_, settings_);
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
            return true;
        } catch (const std::exception& failure) {
            fail(failure);
            return false;
        }
    }

    // Writes the frames the encoder and the muxer hold once the oldest of them is
    // `fragmentDuration` old at host time `now`: on a quiet screen no new frame comes to push
    // them out.
    void writeDueFragment(double now) {
        if (status_ != Status::writing) return;
        const auto due = [&](std::optional<std::int64_t> stamp) {
            return stamp && now - (sessionStart_ + static_cast<double>(*stamp) / settings_.timeBase) >= fragmentDuration;
        };
        try {
            if (due(writer_->oldestHeldFrame())) writer_->drainEncoder();
            if (due(writer_->pendingFragmentStart())) writer_->writeFragment();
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
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    void fail(const std::exception& failure) {
        status_ = Status::failed;
        error_ = failure.what();
    }

    std::filesystem::path url_;
    MovieWriter::Settings settings_;
    std::unique_ptr<MovieWriter> writer_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    double sessionStart_ = 0;
    std::optional<std::int64_t> lastStamp_;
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

int CaptureEngine::encoderThreads(unsigned cores) { return cores > 4 ? static_cast<int>(cores) - 2 : 0; }

QCoro::Task<> CaptureEngine::start(x11::ContentFilter filter, std::optional<Rect> sourceRect,
                                   std::filesystem::path movieURL) {
    const double scale = filter.pointPixelScale;
    const PixelSize size = pixelSize(sourceRect ? *sourceRect : filter.contentRect(), scale);

    x11::StreamConfiguration configuration;
    configuration.width = static_cast<int>(size.width);
    configuration.height = static_cast<int>(size.height);
    configuration.sourceRect = sourceRect;
    configuration.minimumFrameInterval = 1.0 / 60;
    configuration.queueDepth = 8;

    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = configuration.width;
    settings.height = configuration.height;
    settings.chroma = movieChroma;
    settings.averageBitRate = averageBitRate(size);
    settings.frameRate = 60;
    settings.timeBase = 600;
    settings.preset = "ultrafast";
    settings.maxBFrames = 0;
    settings.fragmented = true;
    settings.fragmentDuration = fragmentDuration;
    settings.encoderThreads = encoderThreads(std::thread::hardware_concurrency());
    auto output = std::make_unique<MovieOutput>(movieURL, settings);

    auto stream = std::make_unique<x11::ScreenStream>(filter, configuration);
    stream->addStreamOutput([this](const x11::StreamSample& sample) { handleSample(sample); }, queue_);
    queue_.sync([&] {
        writer_ = std::move(output);
        firstFrameTime_.reset();
    });
    stream_ = std::move(stream);
    stream_->startCapture();
    fragmentTimer_ = std::jthread([this](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        while (!wake.wait_for(guard, stop, std::chrono::milliseconds(250), [] { return false; }) &&
               !stop.stop_requested())
            queue_.async([this] {
                if (writer_) writer_->writeDueFragment(hostMediaTime());
            });
    });
    co_return;
}

void CaptureEngine::handleSample(const x11::StreamSample& sample) {
    // Only new, complete frames are written: the movie has a frame where the screen changed.
    if (sample.status != x11::FrameStatus::complete || !sample.imageBuffer || !writer_) return;
    const double time = sample.presentationTime;
    if (writer_->status() == MovieOutput::Status::unknown) {
        if (!writer_->startWriting(time)) return;
        firstFrameTime_ = time;
        firstFrameHostTime_ = time;
    }
    if (writer_->status() != MovieOutput::Status::writing) return;
    if (writer_->append(*sample.imageBuffer, time))
        ++framesWritten_;
    else
        ++framesRefused_;
}

QCoro::Task<double> CaptureEngine::stop() {
    if (stream_) {
        stream_->stopCapture();
        streamDropped_ += stream_->droppedFrames();
        stream_.reset();
    }
    fragmentTimer_ = {};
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
    return {framesWritten_.load(), streamDropped_ + streaming + framesRefused_.load()};
}

}  // namespace tamso
