#pragma once

#include "Tamso/Capture/CaptureEngine.h"
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/EventRecorder.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "TamsoCore/Capture/CaptureProtocols.h"
#include "TamsoCore/Clock/ContinuousClock.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tamso {

// One running capture: the staged package, the engine writing its raw movie and the recorder
// collecting clicks and pointer samples, until it is finished into a published Recording or
// cancelled. Use on the main thread.
class LiveCapture : public std::enable_shared_from_this<LiveCapture> {
public:
    // Stages the package at `destination`, starts the engine and then the event recorder. Throws
    // the staging, engine or recorder error; after staging, a failure discards the staged folder.
    // `engine`, when given, was prepared for `target` and starts at once; without it one is
    // prepared first.
    static QCoro::Task<std::shared_ptr<LiveCapture>> start(ResolvedTarget target, std::filesystem::path destination,
                                                           std::shared_ptr<CaptureEngine> engine = nullptr);

    // Stops recording and publishes the package. A stop that fails (no frame, a writer error
    // before anything readable was written) discards the staged folder. Once the movie is complete
    // its pixels are never deleted: a taken name publishes under the next free one ("-2", "-3",
    // ...), and any other publication failure keeps the folder, visible beside the destination,
    // and throws UnpublishedCaptureError. A movie the writer could not finish (a full disk) is
    // published with what was written, up to where it ends, and CutShortCaptureError says so.
    QCoro::Task<Recording> finish();

    // Stops recording and throws the staged package away; never fails.
    QCoro::Task<> cancel();

    // `handler` runs on the main thread, once, when the movie can no longer be written (a full
    // disk, as a rule): the capture goes no further, and `finish()` keeps what was written.
    void setWritingFailedHandler(std::function<void()> handler);

    ContinuousInstant startedAt() const { return startedAt_; }
    const Rect& captureRect() const { return captureRect_; }
    double pointPixelScale() const { return pointPixelScale_; }
    CaptureEngine::Statistics statistics() const { return engine_->statistics(); }

private:
    LiveCapture(ContinuousInstant startedAt, std::shared_ptr<CaptureEngine> engine,
                std::unique_ptr<EventRecorder> eventRecorder, std::shared_ptr<StagedCapture> staged, Rect captureRect,
                double pointPixelScale);

    // Keeps the clicks and samples on disk beside the movie while the capture runs.
    void startJournal();
    void writeJournal();
    void stopJournal();

    ContinuousInstant startedAt_;
    std::shared_ptr<CaptureEngine> engine_;
    std::unique_ptr<EventRecorder> eventRecorder_;
    std::shared_ptr<StagedCapture> staged_;
    Rect captureRect_;
    double pointPixelScale_ = 1;
    std::unique_ptr<CaptureJournal> journal_;
    QTimer journalTimer_;
    std::size_t journaledClicks_ = 0;
    std::size_t journaledSamples_ = 0;
};

// The workflow's capture preparer: resolves the target at once (so a vanished window or display
// fails before any countdown) and prepares the capture's engine, so that the capture begins as
// soon as the prepared capture is started, after the countdown. Nothing is written before that.
class SystemCapturePreparer : public CapturePreparing {
public:
    QCoro::Task<PreparedCapture> prepare(CaptureTarget target, std::filesystem::path destination) override;

    // Starts a capture of `target` into `destination` with `engine`, prepared for it, or with one
    // prepared now.
    static QCoro::Task<std::shared_ptr<ActiveCapture>> startActiveCapture(ResolvedTarget target,
                                                                          std::filesystem::path destination,
                                                                          std::shared_ptr<CaptureEngine> engine);
};

// A finished capture that could not be published. Its pixels are kept at `keptURL`, and the
// message says so after the publication error's own.
class UnpublishedCaptureError : public std::exception {
public:
    UnpublishedCaptureError(const std::string& reason, std::filesystem::path keptURL);

    const std::filesystem::path& keptURL() const { return keptURL_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::filesystem::path keptURL_;
    std::string description_;
};

// A capture whose movie ends before the capture did, because writing it failed on the way (a
// full disk, as a rule): what was written is published at `packageURL`, and the message gives the
// reason and where the recording is.
class CutShortCaptureError : public std::exception {
public:
    CutShortCaptureError(const std::string& reason, std::filesystem::path packageURL);

    const std::filesystem::path& packageURL() const { return packageURL_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::filesystem::path packageURL_;
    std::string description_;
};

// `destination` with "-" and `counter` added to its name before the extension:
// "20240501-093000.tamso" with 2 gives "20240501-093000-2.tamso".
std::filesystem::path numberedPackageURL(const std::filesystem::path& destination, int counter);

// Publishes `staged`; under the next free numbered name when the destination is taken. Throws
// UnpublishedCaptureError, with the staged folder made visible, on any other failure.
Recording publishKeepingPixels(std::shared_ptr<StagedCapture> staged, const RecordingEvents& events);

}  // namespace tamso
