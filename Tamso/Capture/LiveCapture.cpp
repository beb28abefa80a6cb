#include "Tamso/Capture/LiveCapture.h"

#include "Tamso/Platform/HostClock.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <utility>

namespace tamso {
namespace fs = std::filesystem;

UnpublishedCaptureError::UnpublishedCaptureError(const std::string& reason, fs::path keptURL)
    : keptURL_(std::move(keptURL)),
      description_(reason + " The recording was kept in \u201C" + keptURL_.string() + "\u201D.") {}

CutShortCaptureError::CutShortCaptureError(const std::string& reason, fs::path packageURL)
    : packageURL_(std::move(packageURL)),
      description_("The recording was cut short. " + reason + (reason.ends_with('.') ? "" : ".") +
                   " What was recorded until then was saved in \u201C" + packageURL_.string() + "\u201D.") {}

fs::path numberedPackageURL(const fs::path& destination, int counter) {
    return destination.parent_path() /
           (destination.stem().string() + "-" + std::to_string(counter) + destination.extension().string());
}

namespace {

// Higher counters mean something keeps taking names; the folder is then kept as it is.
constexpr int lastCounter = 1000;

// Moves the staged folder to a visible name beside the destination and returns where the
// pixels are now (still the hidden folder if even that move failed, or the destination when
// the folder had already moved there before publication failed).
fs::path keepVisible(const StagedCapture& staged) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(staged.stagingURL(), error)) &&
        fs::is_directory(staged.destinationURL(), error))
        return staged.destinationURL();
    const fs::path& destination = staged.destinationURL();
    const fs::path kept = destination.parent_path() / (destination.stem().string() + " (unpublished)");
    for (int counter = 1; counter <= lastCounter; ++counter) {
        const fs::path candidate = counter == 1 ? kept : numberedPackageURL(kept, counter);
        try {
            if (moveWithoutReplacing(staged.stagingURL(), candidate)) return candidate;
        } catch (const fs::filesystem_error& error) {
            qCWarning(lcCapture, "The unpublished capture stays hidden: %s", describeError(error).c_str());
            break;
        }
    }
    return staged.stagingURL();
}

// The movie of `current`, staged again under the next numbered destination, with the journal of
// its clicks and samples, if it has one, until the package is published.
std::shared_ptr<StagedCapture> restage(StagedCapture& current, const fs::path& destination) {
    std::shared_ptr<StagedCapture> next = Recording::stageCapture(destination);
    try {
        fs::rename(current.movieURL(), next->movieURL());
    } catch (...) {
        next->discard();
        throw;
    }
    // Left behind, the journal keeps its folder, which the next recovery removes.
    std::error_code ignored;
    fs::rename(current.stagingURL() / CaptureJournal::fileName, next->stagingURL() / CaptureJournal::fileName,
               ignored);
    current.discard();
    return next;
}

// Ends `events` where the movie at `movieURL` ends, when that is before the stop, and drops what
// came after: a movie cut short is followed by no frames, and its events need the room on a full
// disk.
void endWithMovie(RecordingEvents& events, const fs::path& movieURL) {
    double movieEnd = 0;
    try {
        movieEnd = events.movieEndTime(movieTrackDuration(movieURL));
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "The events keep their length; the cut-short movie's is unknown: %s", error.what());
        return;
    }
    if (movieEnd < events.stopTime) events.endAt(movieEnd);
}

}  // namespace

Recording publishKeepingPixels(std::shared_ptr<StagedCapture> staged, const RecordingEvents& events) {
    const fs::path destination = staged->destinationURL();
    for (int counter = 2;; ++counter) {
        try {
            return staged->publish(events);
        } catch (const RecordingError& error) {
            if (error.kind() != RecordingError::Case::destinationExists || counter > lastCounter)
                throw UnpublishedCaptureError(error.what(), keepVisible(*staged));
        } catch (const std::exception& error) {
            throw UnpublishedCaptureError(describeError(error), keepVisible(*staged));
        }
        try {
            staged = restage(*staged, numberedPackageURL(destination, counter));
        } catch (const std::exception& error) {
            throw UnpublishedCaptureError(describeError(error), keepVisible(*staged));
        }
    }
}

LiveCapture::LiveCapture(ContinuousInstant startedAt, std::shared_ptr<CaptureEngine> engine,
                         std::unique_ptr<EventRecorder> eventRecorder, std::shared_ptr<StagedCapture> staged,
                         Rect captureRect, double pointPixelScale)
    : startedAt_(startedAt), engine_(std::move(engine)), eventRecorder_(std::move(eventRecorder)),
      staged_(std::move(staged)), captureRect_(captureRect), pointPixelScale_(pointPixelScale) {}

QCoro::Task<std::shared_ptr<LiveCapture>> LiveCapture::start(ResolvedTarget target, fs::path destination,
                                                             std::shared_ptr<CaptureEngine> engine) {
    if (!engine) {
        engine = std::make_shared<CaptureEngine>();
        co_await engine->prepare(target.filter, target.sourceRect);
    }
    std::shared_ptr<StagedCapture> staged = Recording::stageCapture(destination);
    try {
        co_await engine->start(staged->movieURL());
    } catch (...) {
        staged->discard();
        throw;
    }
    auto eventRecorder = std::make_unique<EventRecorder>();
    try {
        eventRecorder->start(target.scale);
    } catch (...) {
        engine.reset();
        staged->discard();
        throw;
    }
    const double pointPixelScale = target.filter.pointPixelScale;
    const ContinuousInstant startedAt = ContinuousClock::now();
    std::shared_ptr<LiveCapture> live(new LiveCapture(startedAt, std::move(engine), std::move(eventRecorder),
                                                      std::move(staged), target.captureRect, pointPixelScale));
    live->startJournal();
    co_return live;
}

void LiveCapture::startJournal() {
    journal_ = std::make_unique<CaptureJournal>(staged_->stagingURL(), captureRect_, pointPixelScale_);
    journalTimer_.setInterval(std::chrono::milliseconds(static_cast<int>(CaptureEngine::fragmentDuration * 1000)));
    QObject::connect(&journalTimer_, &QTimer::timeout, [this] { writeJournal(); });
    journalTimer_.start();
}

void LiveCapture::writeJournal() {
    // Until the first frame is written there is no movie to go with the events.
    const std::optional<double> firstFrameTime = engine_->firstFrameTime();
    if (!firstFrameTime) return;
    EventRecorder::Events events = eventRecorder_->since(journaledClicks_, journaledSamples_);
    journaledClicks_ += events.clicks.size();
    journaledSamples_ += events.cursorSamples.size();
    journal_->append(*firstFrameTime, hostMediaTime(), events.clicks, events.cursorSamples,
                     engine_->statistics().framesDropped);
}

void LiveCapture::stopJournal() {
    journalTimer_.stop();
    // Not part of the package; it also gives back its room on a full disk before the events go.
    journal_->remove();
}

QCoro::Task<Recording> LiveCapture::finish() {
    const auto self = shared_from_this();
    // Read first: the last frames and samples may lie a little after it.
    const double stopTime = hostMediaTime();
    journalTimer_.stop();
    auto [clicks, cursorSamples] = eventRecorder_->stop();
    double firstFrameTime = 0;
    try {
        firstFrameTime = co_await engine_->stop();
    } catch (...) {
        stopJournal();
        staged_->discard();
        throw;
    }
    stopJournal();
    RecordingEvents events;
    events.version = RecordingEvents::currentVersion;
    events.firstFrameTime = firstFrameTime;
    events.stopTime = stopTime;
    events.captureRect = captureRect_;
    events.pointPixelScale = pointPixelScale_;
    events.clicks = std::move(clicks);
    events.cursorSamples = std::move(cursorSamples);
    events.droppedFrames = engine_->statistics().framesDropped;
    const std::optional<std::string> cutShort = engine_->cutShortReason();
    if (cutShort) endWithMovie(events, staged_->movieURL());
    Recording recording = publishKeepingPixels(staged_, events);
    if (cutShort) throw CutShortCaptureError(*cutShort, recording.url);
    co_return recording;
}

QCoro::Task<> LiveCapture::cancel() {
    const auto self = shared_from_this();
    stopJournal();
    eventRecorder_->stop();
    try {
        co_await engine_->stop();
    } catch (...) {
        // A capture thrown away has no use for the stop's outcome, which is only logged.
        qCWarning(lcCapture, "Stopping a cancelled capture failed: %s", describeError(std::current_exception()).c_str());
    }
    staged_->discard();
}

void LiveCapture::setWritingFailedHandler(std::function<void()> handler) {
    engine_->setWriterFailedHandler(std::move(handler));
}

QCoro::Task<PreparedCapture> SystemCapturePreparer::prepare(CaptureTarget target, fs::path destination) {
    ResolvedTarget resolved = co_await ResolvedTarget::resolve(std::move(target));
    auto engine = std::make_shared<CaptureEngine>();
    co_await engine->prepare(resolved.filter, resolved.sourceRect);
    // The first start takes the prepared engine; a prepared capture started again prepares anew.
    auto unused = std::make_shared<std::shared_ptr<CaptureEngine>>(std::move(engine));
    co_return PreparedCapture([resolved, destination, unused] {
        return startActiveCapture(resolved, destination, std::exchange(*unused, nullptr));
    });
}

QCoro::Task<std::shared_ptr<ActiveCapture>> SystemCapturePreparer::startActiveCapture(
    ResolvedTarget target, fs::path destination, std::shared_ptr<CaptureEngine> engine) {
    std::shared_ptr<LiveCapture> live =
        co_await LiveCapture::start(std::move(target), std::move(destination), std::move(engine));
    auto active = std::make_shared<ActiveCapture>(
        live->startedAt(), [live] { return live->finish(); }, [live] { return live->cancel(); },
        [live] { return live->statistics().framesDropped; });
    // A capture that can write no more is stopped as the user would stop it.
    live->setWritingFailedHandler([weak = std::weak_ptr(active)] {
        if (const auto capture = weak.lock()) capture->requestStop();
    });
    co_return active;
}

}  // namespace tamso
