#pragma once

// moc cannot parse the standard <concepts> header that the task machinery uses; it needs
// nothing from it.
#ifndef Q_MOC_RUN
#include "TamsoCore/Async/Task.h"
#endif
#include "TamsoCore/Capture/ActiveCapture.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureProtocols.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoCore/Clock/CaptureCountdown.h"
#include "TamsoCore/Clock/ContinuousClock.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Session/ExportSession.h"
#include "TamsoEncode/Recording/Recording.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tamso {

// What the application is doing, as every window, menu and status item shows it.
class AppWorkflowPhase {
public:
    enum class Case { picking, countdown, recording, exporting, failed, idle, arming, finalizing };

    // The on-screen target selector is open in `mode`.
    static AppWorkflowPhase picking(CaptureMode mode);
    // `remaining` seconds are left before the capture starts.
    static AppWorkflowPhase countdown(int remaining);
    // A capture is running; it started at `since`.
    static AppWorkflowPhase recording(ContinuousInstant since);
    // A recording is being exported in `session`.
    static AppWorkflowPhase exporting(std::shared_ptr<ExportSession> session);
    // The last transition failed with `failure`, whose message is shown.
    static AppWorkflowPhase failed(CaptureFailure failure);
    static AppWorkflowPhase idle();
    // A recording was requested and its capture is being prepared.
    static AppWorkflowPhase arming();
    // The capture is being stopped and its package published.
    static AppWorkflowPhase finalizing();

    Case kind() const { return kind_; }

    // The payload of its own case; none (or 0, or the clock's epoch) for the others.
    const std::optional<CaptureMode>& mode() const { return mode_; }
    int remaining() const { return remaining_; }
    ContinuousInstant since() const { return since_; }
    const std::shared_ptr<ExportSession>& session() const { return session_; }
    const std::optional<CaptureFailure>& failure() const { return failure_; }

    // Same case and payload; an exporting phase is the same only for the very same session
    // object, whatever the sessions hold.
    friend bool operator==(const AppWorkflowPhase&, const AppWorkflowPhase&) = default;

private:
    explicit AppWorkflowPhase(Case kind) : kind_(kind) {}

    Case kind_;
    std::optional<CaptureMode> mode_;
    int remaining_ = 0;
    ContinuousInstant since_{};
    std::shared_ptr<ExportSession> session_;  // compared by identity
    std::optional<CaptureFailure> failure_;
};

// The state machine of the whole application: what the hot key, the menu-bar item and the
// capture panel's record button mean at each moment. It runs the long steps (picking a target,
// preparing, counting down, starting, stopping and publishing a capture) as cancellable tasks on
// the main thread and exposes one observable `phase`. It reaches the capture machinery only
// through the preparer and selector it is given, and time only through its clock.
//
// Every operation that starts or abandons a transition moves the generation on; a task applies
// its changes only while the generation is still the one its operation produced, so a task the
// user has moved on from changes nothing (and cancels a capture it started meanwhile). An
// operation called in a phase where it does not apply does nothing.
//
// Lives on the main thread and is shared (std::shared_ptr) with its tasks, which hold it weakly
// until they begin and strongly from then on. Observable: `phaseChanged` and `targetChanged` are
// emitted only when the value really changes.
class AppWorkflow : public QObject, public std::enable_shared_from_this<AppWorkflow> {
    Q_OBJECT

public:
    using Phase = AppWorkflowPhase;
    using CountdownProvider = std::function<CaptureCountdown()>;
    using DefaultTargetProvider = std::function<CaptureTarget()>;
    using SaveDirectoryProvider = std::function<std::filesystem::path()>;
    using ExportSessionFactory = std::function<std::shared_ptr<ExportSession>(Recording)>;
    using TargetObserver = std::function<void(const CaptureTarget&)>;
    using SettingsOpener = std::function<void()>;

    // One countdown step.
    static constexpr Duration countdownStep{1.0};

    // A workflow in the idle phase with `initialTarget` as its target. Calls none of the
    // closures: `countdown` is read at each countdown, `defaultTarget` when a recording has no
    // target, `saveDirectory` for every new package, `makeExportSession` for every finished or
    // opened recording, `targetDidChange` with every target that becomes the current one, and
    // `openSettings` (the desktop's, from the application) when the user asks for the settings.
    static std::shared_ptr<AppWorkflow> make(std::shared_ptr<CapturePreparing> capture,
                                             std::shared_ptr<CaptureTargetSelecting> selector,
                                             CountdownProvider countdown, DefaultTargetProvider defaultTarget,
                                             SaveDirectoryProvider saveDirectory,
                                             std::optional<CaptureTarget> initialTarget,
                                             std::shared_ptr<WorkflowClock> clock,
                                             ExportSessionFactory makeExportSession,
                                             TargetObserver targetDidChange, SettingsOpener openSettings);

    // The folder "Tamso" in the user's videos folder, worked out once.
    static const std::filesystem::path& defaultSaveDirectory();

    // The package for a recording requested at `date`: the local time stamped as
    // "yyyyMMdd-HHmmss" with ".tamso", or with "-2", "-3", … before the extension when an item
    // of that name is already in `folder`. Creates nothing.
    static std::filesystem::path recordingURL(const std::filesystem::path& folder,
                                              std::chrono::system_clock::time_point date);

    // The generation after `generation`; the largest value wraps to the smallest.
    static std::int64_t nextGeneration(std::int64_t generation);

    const Phase& phase() const { return phase_; }
    const std::optional<CaptureTarget>& target() const { return target_; }

    // The one big button: cancels a selection or a countdown, stops a recording, or records.
    void primaryAction();
    // In idle or failed: prepares a capture of the target (the default one when none is set),
    // counts down and starts it.
    void record();
    // While recording: stops the capture, publishes its package and opens its export. Also done
    // when the capture asks to be stopped, as it can go no further.
    void stop();
    // Opens the target selector in `mode`, replacing a selection that is open.
    void chooseTarget(CaptureMode mode);
    // While picking: closes the selector.
    void cancelSelection();
    // During the countdown: abandons the recording before its capture starts.
    void cancelCountdown();
    // Back to idle from any phase, unless a capture is running or finishing.
    void reset();
    // After a failure: repeats a failed target choice in its mode, else records again.
    void retry();
    // While exporting: deactivates the session, then goes back to idle.
    void closeExport();
    // In idle: opens the Recording package at `package` in a new export session.
    void openExport(const std::filesystem::path& package);
    // While recording: the time since the capture started, up to `instant` or the clock's now.
    std::optional<Duration> elapsed(std::optional<ContinuousInstant> instant = std::nullopt) const;
    // While recording: the changes of the screen the capture could not keep as frames so far,
    // as the machine was too busy; 0 in every other phase.
    std::int64_t droppedFrames() const;
    // In idle: shows `failure` as a transition that failed would, with its way out. For what
    // happened outside any transition, as a recording published at launch after a crash.
    void showFailure(CaptureFailure failure);
    // There is no screen-recording permission to grant here: asks the desktop to open its privacy
    // or display settings through `openSettings`; does nothing without one.
    void openScreenRecordingSettings() const;

signals:
    void phaseChanged();
    void targetChanged();

private:
    // Lets only `make` construct, while std::make_shared can reach the constructor.
    class Passkey {
        friend class AppWorkflow;
        Passkey() = default;
    };

public:
    AppWorkflow(Passkey, std::shared_ptr<CapturePreparing> capture, std::shared_ptr<CaptureTargetSelecting> selector,
                CountdownProvider countdown, DefaultTargetProvider defaultTarget, SaveDirectoryProvider saveDirectory,
                std::optional<CaptureTarget> initialTarget, std::shared_ptr<WorkflowClock> clock,
                ExportSessionFactory makeExportSession, TargetObserver targetDidChange, SettingsOpener openSettings);
    // Takes its pending transition with it: cancelled, it ends at its next cancellable await.
    ~AppWorkflow() override;

private:
    void setPhase(Phase phase);
    void setTarget(std::optional<CaptureTarget> target);
    std::int64_t advanceGeneration();
    // Abandons the running transition: a new generation, its task cancelled, back to idle.
    void abandonTransition();
    // Where a transition of generation `generation` that failed with `error` leaves the workflow;
    // logs the failure of `operation`, current or not.
    void applyFailure(std::int64_t generation, const std::exception_ptr& error, bool cancellationMeansIdle,
                      const char* operation);
    // Throws CancellationError once the task is cancelled or its generation is no longer current.
    void checkCurrent(const std::stop_token& cancellation, std::int64_t generation) const;
    void showExport(const Recording& recording);

    QCoro::Task<> runRecord(std::stop_token cancellation, CaptureTarget target, std::filesystem::path package,
                            std::int64_t generation);
    QCoro::Task<> countDown(std::stop_token cancellation, std::int64_t generation);
    QCoro::Task<> runStop(std::shared_ptr<ActiveCapture> capture, std::int64_t generation);
    // Applies the outcome of the selection of `generation`: the chosen target, or the failure.
    void finishSelection(std::int64_t generation, const std::optional<CaptureTarget>& chosen,
                         const std::exception_ptr& failure);

    Phase phase_ = Phase::idle();
    std::optional<CaptureTarget> target_;
    const std::shared_ptr<CapturePreparing> capture_;
    const std::shared_ptr<CaptureTargetSelecting> selector_;
    const CountdownProvider countdown_;
    const DefaultTargetProvider defaultTarget_;
    const SaveDirectoryProvider saveDirectory_;
    const std::shared_ptr<WorkflowClock> clock_;
    const ExportSessionFactory makeExportSession_;
    const TargetObserver targetDidChange_;
    const SettingsOpener openSettings_;
    std::shared_ptr<ActiveCapture> activeCapture_;
    TaskHandle transitionTask_;
    std::int64_t generation_ = 0;
    std::optional<CaptureMode> selectionToRetry_;
};

// A recording's elapsed time as the application shows it: whole minutes and seconds ("%d:%02d"),
// fractions dropped, minutes going past 59 ("62:05" after an hour). No time, or less than a
// second, reads 0:00.
QString elapsedText(std::optional<Duration> elapsed);

}  // namespace tamso
