/*
 * Runs the app's record cycle. `record()` goes from arming through preparing and the countdown
 * into recording. `stop()` goes through finalizing into exporting, where an export session takes
 * over. `chooseTarget()` goes through picking back to idle. Each transition moves `generation_` on
 * and runs its asynchronous part as `transitionTask_`, which holds the workflow only weakly; a
 * result lands only while the generation it captured is still current. `setPhase` and `setTarget`
 * emit their signals only on a real change, and `applyFailure` turns errors into the failed phase
 * or, for cancellations, back into idle.
 */
#include "TamsoCore/Workflow/AppWorkflow.h"

#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

namespace tamso {
namespace fs = std::filesystem;

namespace {

// "yyyyMMdd-HHmmss" in local time. Written out field by field, so that the digits are ASCII and
// the calendar Gregorian whatever the user's locale: package names then sort by time.
std::string timeStamp(std::chrono::system_clock::time_point date) {
    // Flooring to whole seconds keeps a time just before a second boundary from rounding up into
    // the next second.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    tzset();  // follow the current time zone, as localtime_r alone may not
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    // `tm_year` counts from 1900 and `tm_mon` from 0, hence the offsets; the result is always 15
    // characters, such as date digits, a dash and time digits.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Whether anything, even a dangling link, already holds `path`'s name.
bool isTaken(const fs::path& path) {
    // `symlink_status` does not follow links, so a dangling link still counts as taken; a status
    // that cannot be read counts as free.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

// Each factory fills only its own case's payload and leaves the others at their defaults, so two
// phases of the same case compare equal exactly when their payloads do.
AppWorkflowPhase AppWorkflowPhase::picking(CaptureMode mode) {
    AppWorkflowPhase phase(Case::picking);
    phase.mode_ = mode;
    return phase;
}

AppWorkflowPhase AppWorkflowPhase::countdown(int remaining) {
    AppWorkflowPhase phase(Case::countdown);
    phase.remaining_ = remaining;
    return phase;
}

AppWorkflowPhase AppWorkflowPhase::recording(ContinuousInstant since) {
    AppWorkflowPhase phase(Case::recording);
    phase.since_ = since;
    return phase;
}

AppWorkflowPhase AppWorkflowPhase::exporting(std::shared_ptr<ExportSession> session) {
    AppWorkflowPhase phase(Case::exporting);
    phase.session_ = std::move(session);
    return phase;
}

AppWorkflowPhase AppWorkflowPhase::failed(CaptureFailure failure) {
    AppWorkflowPhase phase(Case::failed);
    phase.failure_ = std::move(failure);
    return phase;
}

AppWorkflowPhase AppWorkflowPhase::idle() { return AppWorkflowPhase(Case::idle); }

AppWorkflowPhase AppWorkflowPhase::arming() { return AppWorkflowPhase(Case::arming); }

AppWorkflowPhase AppWorkflowPhase::finalizing() { return AppWorkflowPhase(Case::finalizing); }

std::shared_ptr<AppWorkflow> AppWorkflow::make(std::shared_ptr<CapturePreparing> capture,
                                               std::shared_ptr<CaptureTargetSelecting> selector,
                                               CountdownProvider countdown, DefaultTargetProvider defaultTarget,
                                               SaveDirectoryProvider saveDirectory,
                                               std::optional<CaptureTarget> initialTarget,
                                               std::shared_ptr<WorkflowClock> clock,
                                               ExportSessionFactory makeExportSession, TargetObserver targetDidChange,
                                               SettingsOpener openSettings) {
    // Made through `std::make_shared` so that `weak_from_this()` works for the tasks that hold the
    // workflow weakly.
    return std::make_shared<AppWorkflow>(Passkey(), std::move(capture), std::move(selector), std::move(countdown),
                                         std::move(defaultTarget), std::move(saveDirectory), std::move(initialTarget),
                                         std::move(clock), std::move(makeExportSession), std::move(targetDidChange),
                                         std::move(openSettings));
}

AppWorkflow::AppWorkflow(Passkey, std::shared_ptr<CapturePreparing> capture,
                         std::shared_ptr<CaptureTargetSelecting> selector, CountdownProvider countdown,
                         DefaultTargetProvider defaultTarget, SaveDirectoryProvider saveDirectory,
                         std::optional<CaptureTarget> initialTarget, std::shared_ptr<WorkflowClock> clock,
                         ExportSessionFactory makeExportSession, TargetObserver targetDidChange,
                         SettingsOpener openSettings)
    : target_(std::move(initialTarget)),
      capture_(std::move(capture)),
      selector_(std::move(selector)),
      countdown_(std::move(countdown)),
      defaultTarget_(std::move(defaultTarget)),
      saveDirectory_(std::move(saveDirectory)),
      clock_(std::move(clock)),
      makeExportSession_(std::move(makeExportSession)),
      targetDidChange_(std::move(targetDidChange)),
      openSettings_(std::move(openSettings)) {}

// A pending transition ends at its next cancellable await instead of running on against a
// destroyed workflow.
AppWorkflow::~AppWorkflow() { transitionTask_.cancel(); }

const fs::path& AppWorkflow::defaultSaveDirectory() {
    // Computed once on first use; the folder is not created here.
    static const fs::path folder =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString()) / "Tamso";
    return folder;
}

fs::path AppWorkflow::recordingURL(const fs::path& folder, std::chrono::system_clock::time_point date) {
    const std::string stamp = timeStamp(date);
    fs::path candidate = folder / (stamp + ".tamso");
    // With stamp S this tries S.tamso, then S-2.tamso, S-3.tamso and so on, until a name is free.
    for (long counter = 2; isTaken(candidate); ++counter)
        candidate = folder / (stamp + "-" + std::to_string(counter) + ".tamso");
    return candidate;
}

std::int64_t AppWorkflow::nextGeneration(std::int64_t generation) {
    // Unsigned arithmetic wraps where signed overflow would be undefined.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(generation) + 1);
}

void AppWorkflow::setPhase(Phase phase) {
    // Compared before the move, which would leave `phase` without a usable value.
    const bool changed = phase != phase_;
    phase_ = std::move(phase);
    if (changed) emit phaseChanged();
}

void AppWorkflow::setTarget(std::optional<CaptureTarget> target) {
    const bool changed = target != target_;
    target_ = std::move(target);
    if (changed) emit targetChanged();
}

std::int64_t AppWorkflow::advanceGeneration() {
    // Any task that captured an earlier value now finds itself stale in `checkCurrent` and
    // `applyFailure`.
    generation_ = nextGeneration(generation_);
    return generation_;
}

void AppWorkflow::abandonTransition() {
    // The generation moves on first, so a result the cancelled task still delivers is dropped, not
    // applied over idle.
    advanceGeneration();
    transitionTask_.cancel();
    transitionTask_ = {};
    setPhase(Phase::idle());
}

void AppWorkflow::applyFailure(std::int64_t generation, const std::exception_ptr& error, bool cancellationMeansIdle,
                               const char* operation) {
    // A stale failure is still logged but leaves the phase alone; a stale cancellation does
    // nothing at all.
    const bool current = generation == generation_;
    if (cancellationMeansIdle && isCancellation(error)) {
        if (current) setPhase(Phase::idle());
        return;
    }
    CaptureFailure failure(error);
    qCWarning(lcWorkflow, "%s failed%s: %s", operation, current ? "" : " after the user moved on", failure.what());
    if (current) setPhase(Phase::failed(std::move(failure)));
}

void AppWorkflow::checkCurrent(const std::stop_token& cancellation, std::int64_t generation) const {
    // Both a stopped token and a moved-on generation end the coroutine as a cancellation, which
    // `runRecord` turns into idle for the current generation.
    checkCancellation(cancellation);
    if (generation != generation_) throw CancellationError();
}

void AppWorkflow::primaryAction() {
    switch (phase_.kind()) {
    case Phase::Case::picking: cancelSelection(); break;
    case Phase::Case::countdown: cancelCountdown(); break;
    case Phase::Case::recording: stop(); break;
    case Phase::Case::failed:
    // After a failure the primary action starts a fresh recording; during exporting, arming and
    // finalizing it does nothing.
    case Phase::Case::idle: record(); break;
    case Phase::Case::exporting:
    case Phase::Case::arming:
    case Phase::Case::finalizing: break;
    }
}

void AppWorkflow::record() {
    // Clearing the retry choice makes a later `retry()` record again instead of reopening the
    // selection.
    if (phase_.kind() != Phase::Case::idle && phase_.kind() != Phase::Case::failed) return;
    selectionToRetry_.reset();
    if (!target_) {
        const CaptureTarget chosen = defaultTarget_();
        setTarget(chosen);
        targetDidChange_(chosen);
    }
    // Copied now: `target_` may change while the task runs, and the package name is fixed at the
    // moment of the request.
    const CaptureTarget target = *target_;
    const std::int64_t generation = advanceGeneration();
    setPhase(Phase::arming());
    const fs::path package = recordingURL(saveDirectory_(), std::chrono::system_clock::now());
    transitionTask_ = startTask([weak = weak_from_this(), target, package,
                                 generation](std::stop_token stop) -> QCoro::Task<> {
        const auto self = weak.lock();
        if (!self) co_return;
        // `self` stays in the coroutine frame, so the workflow lives until `runRecord` ends.
        co_await self->runRecord(stop, target, package, generation);
    });
}

QCoro::Task<> AppWorkflow::runRecord(std::stop_token cancellation, CaptureTarget target, fs::path package,
                                     std::int64_t generation) {
    try {
        const PreparedCapture prepared = co_await capture_->prepare(target, package);
        co_await countDown(cancellation, generation);
        std::shared_ptr<ActiveCapture> started = co_await prepared.start();
        // Only the current generation installs the capture; otherwise it is cancelled, and the
        // `CancellationError` reaches `applyFailure` as stale and changes nothing.
        if (generation == generation_) {
            activeCapture_ = started;
            setPhase(Phase::recording(started->startedAt()));
            // A capture that can go no further is stopped as the user would stop it.
            started->setStopRequestHandler([weak = weak_from_this(), capture = std::weak_ptr(started)] {
                const auto self = weak.lock();
                // The check on the capture makes a late stop request from an earlier capture do
                // nothing.
                if (self && self->activeCapture_ && self->activeCapture_ == capture.lock()) self->stop();
            });
            co_return;
        }
        // The user moved on while the capture was starting: nothing of it may stay behind.
        co_await started->cancel();
        throw CancellationError();
    } catch (...) {
        applyFailure(generation, std::current_exception(), true, "Starting a recording");
    }
}

QCoro::Task<> AppWorkflow::countDown(std::stop_token cancellation, std::int64_t generation) {
    // Read only now, after preparing, so a change made meanwhile still counts.
    const int seconds = countdown_().rawValue();
    // With 3 seconds the phase shows 3, 2 and 1, each followed by one `countdownStep` sleep; with
    // 0 or fewer seconds no countdown phase appears and only the final check runs.
    for (int remaining = seconds; remaining >= 1; --remaining) {
        checkCurrent(cancellation, generation);
        setPhase(Phase::countdown(remaining));
        co_await clock_->sleep(countdownStep, cancellation);
    }
    checkCurrent(cancellation, generation);
}

void AppWorkflow::stop() {
    if (phase_.kind() != Phase::Case::recording || !activeCapture_) return;
    // The task ignores its stop token: once finalizing has begun, only `capture->finish()` decides
    // how it ends.
    const std::int64_t generation = advanceGeneration();
    setPhase(Phase::finalizing());
    transitionTask_ = startTask([weak = weak_from_this(), capture = activeCapture_,
                                 generation](std::stop_token) -> QCoro::Task<> {
        const auto self = weak.lock();
        if (!self) co_return;
        co_await self->runStop(capture, generation);
    });
}

QCoro::Task<> AppWorkflow::runStop(std::shared_ptr<ActiveCapture> capture, std::int64_t generation) {
    // Nothing else can move the generation on while finalizing, so the outcome always applies.
    try {
        const Recording recording = co_await capture->finish();
        if (generation != generation_) co_return;
        activeCapture_.reset();
        showExport(recording);
    } catch (...) {
        // Dropping the capture also on failure lets `reset()` act again from the failed phase.
        if (generation == generation_) activeCapture_.reset();
        applyFailure(generation, std::current_exception(), false, "Finishing a recording");
    }
}

void AppWorkflow::showExport(const Recording& recording) {
    std::shared_ptr<ExportSession> session = makeExportSession_(recording);
    // Started before the phase names it, so observers of `phaseChanged` find the session already
    // active.
    session->start();
    setPhase(Phase::exporting(std::move(session)));
}

void AppWorkflow::chooseTarget(CaptureMode mode) {
    // An ongoing selection is abandoned first, which puts the phase back to idle so that the new
    // choice can begin.
    cancelSelection();
    if (phase_.kind() != Phase::Case::idle && phase_.kind() != Phase::Case::failed) return;
    const std::int64_t generation = advanceGeneration();
    setPhase(Phase::picking(mode));
    // Remembered so that `retry()` after a failed selection opens the same kind of selection
    // again.
    selectionToRetry_ = mode;
    // The selection holds its workflow weakly: a workflow that goes away cancels it, and the
    // selection then ends instead of keeping the workflow alive.
    transitionTask_ = startTask([weak = weak_from_this(), selector = selector_, mode, current = target_,
                                 generation](std::stop_token stop) -> QCoro::Task<> {
        std::optional<CaptureTarget> chosen;
        std::exception_ptr failure;
        try {
            chosen = co_await selector->selectTarget(mode, current, stop);
        } catch (...) {
            // The failure is kept and handed to `finishSelection`, which decides whether it still
            // counts.
            failure = std::current_exception();
        }
        if (const auto self = weak.lock()) self->finishSelection(generation, chosen, failure);
    });
}

void AppWorkflow::finishSelection(std::int64_t generation, const std::optional<CaptureTarget>& chosen,
                                  const std::exception_ptr& failure) {
    if (failure) {
        // A cancelled selection returns to idle without being logged; any other error becomes the
        // failed phase while current.
        applyFailure(generation, failure, true, "Choosing a target");
        return;
    }
    if (generation != generation_) return;
    // No choice means the user dismissed the selection: the target stays as it was and the phase
    // returns to idle.
    if (chosen) {
        setTarget(chosen);
        targetDidChange_(*chosen);
    }
    setPhase(Phase::idle());
}

void AppWorkflow::cancelSelection() {
    if (phase_.kind() == Phase::Case::picking) abandonTransition();
}

void AppWorkflow::cancelCountdown() {
    if (phase_.kind() == Phase::Case::countdown) abandonTransition();
}

void AppWorkflow::reset() {
    // While a capture is active (recording or finalizing) this does nothing; otherwise it abandons
    // whatever transition is in progress and returns to idle.
    if (!activeCapture_) abandonTransition();
}

void AppWorkflow::retry() {
    if (phase_.kind() != Phase::Case::failed) return;
    if (selectionToRetry_)
        chooseTarget(*selectionToRetry_);
    else
        record();
}

void AppWorkflow::closeExport() {
    if (phase_.kind() != Phase::Case::exporting) return;
    // The local copy keeps the session alive after `setPhase` drops the phase's reference to it.
    const std::shared_ptr<ExportSession> session = phase_.session();
    session->setActive(false);
    session->cancelGeneration();
    setPhase(Phase::idle());
}

void AppWorkflow::openExport(const fs::path& package) {
    // Only from idle; an unreadable package is logged and shown as the failed phase.
    if (phase_.kind() != Phase::Case::idle) return;
    try {
        showExport(Recording::open(package));
    } catch (...) {
        CaptureFailure failure(std::current_exception());
        qCWarning(lcWorkflow, "Opening %s failed: %s", package.c_str(), failure.what());
        setPhase(Phase::failed(std::move(failure)));
    }
}

std::optional<Duration> AppWorkflow::elapsed(std::optional<ContinuousInstant> instant) const {
    if (phase_.kind() != Phase::Case::recording) return std::nullopt;
    // Measured from the recording's start; without `instant` it uses the clock's current time.
    return Duration(instant.value_or(clock_->now()) - phase_.since());
}

QString elapsedText(std::optional<Duration> elapsed) {
    const double seconds = elapsed ? elapsed->count() : 0.0;
    // For example, 75.9 s truncates to 75 and reads "1:15"; anything under one second, including
    // negative, NaN and infinite values, reads "0:00".
    const long whole = seconds >= 1 && std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
    return QString::asprintf("%ld:%02ld", whole / 60, whole % 60);
}

std::int64_t AppWorkflow::droppedFrames() const {
    // Outside recording, or without a capture, the count is 0.
    if (phase_.kind() != Phase::Case::recording || !activeCapture_) return 0;
    return activeCapture_->droppedFrames();
}

void AppWorkflow::showFailure(CaptureFailure failure) {
    if (phase_.kind() != Phase::Case::idle) return;
    // Trying again records anew: there is no target choice to repeat.
    selectionToRetry_.reset();
    setPhase(Phase::failed(std::move(failure)));
}

void AppWorkflow::openScreenRecordingSettings() const {
    // Without a settings opener this does nothing.
    if (openSettings_) openSettings_();
}

}  // namespace tamso
