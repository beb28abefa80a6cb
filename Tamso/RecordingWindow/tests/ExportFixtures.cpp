/*
 * Helpers for the recording-window tests: a recording with a few frames and one click, its
 * rendered export, export sessions that are already started, and app controllers whose capture and
 * target selection never produce anything. ScriptedExporting forwards each call to a live exporter
 * unless it is told to fail or stall, so a test can hold an export in progress until the session
 * cancels it. The waiting helpers turn Qt's event loop rather than sleeping, so queued work and
 * coroutines keep running while a test waits.
 */
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"

#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/Shell/AppController.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Export/LiveExporter.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Export/Exporter.h"

#include <QElapsedTimer>

namespace tamso::testing {

QUrl urlOf(const Export& exported) { return QUrl::fromLocalFile(QString::fromStdString(exported.url.string())); }

void idle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The limit is a second past the wanted time, so the elapsed time, not the limit, ends the
    // wait.
    runEventLoopUntil([&] { return timer.elapsed() >= milliseconds; }, milliseconds + 1000);
}

double panelMotionHalfway() {
    // Bisection for the time at which the panel motion's progress reaches one half. high only ever
    // moves to points where progress is at least 0.5, so the returned time is at or just past that
    // point; 50 halvings narrow the interval to the duration divided by 2^50.
    double low = 0, high = Motion::panel().duration();
    for (int step = 0; step < 50; ++step) {
        const double middle = (low + high) / 2;
        (Motion::panel().progress(middle) < 0.5 ? low : high) = middle;
    }
    return high;
}

Recording exportFixtureRecording(const TemporaryDirectory& folder, int frames, int width, int height) {
    FixtureOptions options;
    // The capture area starts at (100, 50), and the one left click at 0.2 lands in its centre:
    // with width 200 and height 100 it is at (200, 100).
    options.captureRect = {100, 50, static_cast<double>(width), static_cast<double>(height)};
    options.frameTimes = uniformFrameTimes(frames, 10);
    options.clicks = {{0.2, {100 + width / 2.0, 50 + height / 2.0}, RecordingEvents::Click::Button::left}};
    return makeRecording(folder / "Export Demo.tamso", options);
}

Export renderFixtureExport(const Recording& recording, ExportFormat format) {
    // Exports go to an "exports" folder beside the recording, at quality 0.8, the original
    // resolution and the actual cursor.
    Exporter exporter(recording.url.parent_path() / "exports", std::nullopt);
    const ExportIntent intent(format, 0.8, false, CursorTreatment::actual, ExportResolution::original(), false);
    return exporter.exportRecording(recording, intent);
}

std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           std::shared_ptr<Exporting> exporter, ExportFormat format) {
    auto preferences = std::make_shared<ExportPreferences>(nullptr);
    // The format is fixed and the resolution set to original; the session is started before it is
    // returned, so callers can generate at once.
    preferences->setFormat(format);
    preferences->setResolution(ExportPreferences::Resolution::original);
    auto session = ExportSession::make(recording, std::move(exporter), workspace, preferences,
                                       std::make_shared<SystemWorkflowClock>());
    session->start();
    return session;
}

std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           ExportFormat format) {
    // This overload passes no exporter through to the full makeSession.
    return makeSession(recording, workspace, nullptr, format);
}

// The export window's fixtures are recorded at one pixel a point.
ScriptedExporting::ScriptedExporting(const std::filesystem::path& runs) : engine_(LiveExporter::make(runs, 1)) {}

QCoro::Task<ExportEstimate> ScriptedExporting::estimate(Recording recording, ExportIntent intent) {
    co_return co_await engine_->estimate(std::move(recording), std::move(intent));
}

QCoro::Task<std::optional<double>> ScriptedExporting::qualityFitting(std::int64_t limit, Recording recording,
                                                                     ExportIntent intent) {
    co_return co_await engine_->qualityFitting(limit, std::move(recording), std::move(intent));
}

QCoro::Task<Export> ScriptedExporting::exportRecording(Recording recording, ExportIntent intent,
                                                       ProgressHandler progress, std::stop_token cancellation) {
    // A set failure throws before any progress is reported. With stallAt set, one progress value
    // is reported and the coroutine then waits on a continuation that only the stop callback
    // completes, failing it with CancellationError; if stop was already requested, the callback
    // runs as it is constructed.
    if (failure) throw std::runtime_error(*failure);
    if (stallAt) {
        if (progress) progress({*stallAt, std::nullopt});
        // Stands still until the session abandons the render.
        Continuation<int> stopped;
        std::stop_callback whenStopped(cancellation, [stopped]() mutable { stopped.fail(std::make_exception_ptr(CancellationError())); });
        co_await stopped;
    }
    co_return co_await engine_->exportRecording(std::move(recording), std::move(intent), std::move(progress),
                                                std::move(cancellation));
}

namespace {

class NoCapture final : public CapturePreparing {
public:
    QCoro::Task<PreparedCapture> prepare(CaptureTarget, std::filesystem::path) override {
        // Every prepare fails with an unavailable CaptureFailure, thrown only after NextTurn has
        // been awaited, so the failure comes from the resumed coroutine rather than during the
        // call.
        co_await NextTurn{};
        throw CaptureFailure::unavailable("No capture here.");
    }
};

class NoSelection final : public CaptureTargetSelecting {
public:
    explicit NoSelection(bool waits) : waits_(waits) {}

    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode, std::optional<CaptureTarget>,
                                                           std::stop_token cancellation) override {
        // When waits_ is set, selection stays pending until it is cancelled and then fails with
        // CancellationError; otherwise it ends at once with no target.
        if (waits_) {
            Continuation<int> cancelled;
            std::stop_callback whenCancelled(cancellation, [cancelled]() mutable {
                cancelled.fail(std::make_exception_ptr(CancellationError()));
            });
            co_await cancelled;
        }
        co_return std::nullopt;
    }

private:
    bool waits_;
};

}  // namespace

std::unique_ptr<AppController> makeAppController(const std::filesystem::path& settingsFile, bool selectionWaits) {
    return makeAppController(settingsFile, std::make_shared<NoSelection>(selectionWaits));
}

std::unique_ptr<AppController> makeAppController(const std::filesystem::path& settingsFile,
                                                 std::shared_ptr<CaptureTargetSelecting> selector) {
    // Preferences live in an INI file at the given path, so each test can keep its settings in its
    // own scratch folder.
    auto settings = std::make_shared<QSettings>(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
    auto preferences = std::make_shared<AppPreferences>(settings);
    return std::make_unique<AppController>(preferences, std::make_shared<NoCapture>(), std::move(selector));
}

bool generateAndWait(ExportSession& session) {
    session.generate();
    // Returns false if rendering is still going on after 120 seconds.
    return runEventLoopUntil([&] { return !session.phase().isRendering(); }, 120000);
}

}  // namespace tamso::testing
