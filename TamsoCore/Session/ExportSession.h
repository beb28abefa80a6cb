#pragma once

// moc cannot parse the standard <concepts> header that the task machinery uses; it needs
// nothing from it.
#ifndef Q_MOC_RUN
#include "TamsoCore/Async/Task.h"
#endif
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Export/ExportPreferences.h"
#include "TamsoCore/Export/Exporting.h"
#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Recording/Recording.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

// What an export session is doing.
class ExportSessionPhase {
public:
    enum class Case { rendering, ready, failed, needsRender, scheduled };

    // A render run is under way: the share of the work done (0…1) and the bytes written so far
    // when known.
    static ExportSessionPhase rendering(double fraction, std::optional<std::int64_t> bytes);
    // The current run finished with `result`.
    static ExportSessionPhase ready(Export result);
    // The current run failed; `text` is the error's description.
    static ExportSessionPhase failed(std::string text);
    // Nothing is being produced for the current settings.
    static ExportSessionPhase needsRender();
    // An automatic regeneration waits for its pause to end.
    static ExportSessionPhase scheduled();

    Case kind() const { return kind_; }
    bool isRendering() const { return kind_ == Case::rendering; }

    // The payload of `rendering`; 0 and none otherwise.
    double fraction() const { return fraction_; }
    const std::optional<std::int64_t>& bytes() const { return bytes_; }
    // The export of `ready`; none otherwise.
    const std::optional<Export>& readyExport() const { return export_; }
    // The text of `failed`; empty otherwise.
    const std::string& text() const { return text_; }

    // Same case and payload; a rendering fraction compares as a floating-point number.
    friend bool operator==(const ExportSessionPhase&, const ExportSessionPhase&) = default;

private:
    explicit ExportSessionPhase(Case kind) : kind_(kind) {}

    Case kind_;
    double fraction_ = 0;
    std::optional<std::int64_t> bytes_;
    std::optional<Export> export_;
    std::string text_;
};

// The export of one finished Recording: the object behind the export window. It turns the
// shared export settings into exports through its Exporting object, keeps what the window shows
// (the phase, the last finished export, the predicted size and the planned output) and reacts
// to settings changes by dropping stale work and, with automatic generation on, regenerating
// after a short pause.
//
// Lives on the main thread and is shared (std::shared_ptr) between its owner and its tasks;
// tasks hold it weakly and do nothing once it is gone, except that a render keeps it alive while
// its file is being written. Results of work that was abandoned are dropped: every piece of work
// captures the run marker current when it started and applies its result only while that marker
// is still current. Observable: `stateChanged` is emitted on every change of `state()`,
// `activeChanged` on every change of `isActive()`.
class ExportSession : public QObject, public std::enable_shared_from_this<ExportSession> {
    Q_OBJECT

public:
    using Phase = ExportSessionPhase;

    struct State {
        Phase phase = Phase::needsRender();
        // The last export that finished for a current run; kept when work is abandoned.
        std::optional<Export> displayedExport;
        // The estimate's byte count, then the finished export's size; none before an estimate
        // gives one, and for WebP estimates.
        std::optional<std::int64_t> predictedBytes;
        // The planned pixel size, frame rate and duration, then the finished export's.
        std::optional<ExportSpecification> specification;

        friend bool operator==(const State&, const State&) = default;
    };

    // Delay between the last settings change and the automatic regeneration it causes.
    static constexpr Duration regenerationPause{0.6};

    // A session exporting `recording` with `preferences`, which becomes the preferences' only
    // change hook (replacing, and releasing, the previous session's). `workspace` is where
    // exports and copies for sharing go; none chooses `defaultShareWorkspace`. Without an
    // `exporter` the session makes its own engine, rendering into "runs" inside the workspace
    // and drawing the desktop's arrow pointer. Inactive until `start()`.
    static std::shared_ptr<ExportSession> make(Recording recording, std::shared_ptr<Exporting> exporter,
                                               std::optional<std::filesystem::path> workspace,
                                               std::shared_ptr<ExportPreferences> preferences,
                                               std::shared_ptr<WorkflowClock> clock);

    // The package's name without its extension / `id` in upper case, inside this process's
    // folder of the user's temporary directory (`UserTemporaryDirectory`), which is made when
    // missing; the workspace itself is not. Throws std::filesystem::filesystem_error when no
    // private folder can be made.
    static std::filesystem::path defaultShareWorkspace(const Recording& recording, const QUuid& id);

    const QUuid& id() const { return id_; }
    const Recording& recording() const { return recording_; }
    const std::shared_ptr<ExportPreferences>& preferences() const { return preferences_; }
    const std::filesystem::path& shareWorkspace() const { return shareWorkspace_; }
    const State& state() const { return state_; }

    const Phase& phase() const { return state_.phase; }
    const std::optional<Export>& displayedExport() const { return state_.displayedExport; }
    // The finished export of the current settings while the session is active; none otherwise.
    std::optional<Export> shareableExport() const;
    bool needsRender() const { return state_.phase.kind() == Phase::Case::needsRender; }
    // Only GIF and MP4 have a size prediction to fit.
    bool canFitUnderByteLimit() const;
    // The recording's length in seconds.
    double duration() const { return recording_.duration; }

    // Whether the session is shown and may work. The workflow clears it (with
    // `cancelGeneration()`) when the export window closes.
    bool isActive() const { return isActive_; }
    void setActive(bool active);

    // Activates the session, once: a second call, or one after `cancel()`, does nothing. With
    // automatic generation on it generates at once.
    void start();
    // Starts a new render run, abandoning any current work. Does nothing while inactive.
    void generate();
    // Abandons all current work; the displayed export stays.
    void cancelGeneration();
    // Deactivates the session for good and abandons its work.
    void cancel();
    // Sets the quality to the highest one whose predicted size fits under `limit` bytes, if the
    // answer still applies when it arrives. Does nothing for WebP.
    void fit(std::int64_t limit);

signals:
    void stateChanged();
    void activeChanged();

private:
    // Lets only `make` construct, while std::make_shared can reach the constructor.
    class Passkey {
        friend class ExportSession;
        Passkey() = default;
    };

public:
    ExportSession(Passkey, QUuid id, Recording recording, std::shared_ptr<Exporting> exporter,
                  std::filesystem::path workspace, std::shared_ptr<ExportPreferences> preferences,
                  std::shared_ptr<WorkflowClock> clock);
    // Takes its pending tasks with it: they are cancelled and end at their next cancellable await.
    ~ExportSession() override;

private:
    // The preferences' change hook: drops work the change made stale and, with automatic
    // generation on, schedules a regeneration.
    void preferencesDidChange();
    void scheduleRegeneration();
    // Starts the render run marked `run` (estimate, then export with progress).
    void startRender(const QUuid& run);

    // What a render run writes back, each applied only while `run` is current.
    void applyEstimate(const ExportEstimate& estimate);
    void applyProgress(const QUuid& run, const ExportProgress& progress);
    void applyExport(const Export& result);
    void applyFailure(std::string description);

    template <typename Change>
    void updateState(Change change);

    const QUuid id_;
    const Recording recording_;
    const std::shared_ptr<ExportPreferences> preferences_;
    const std::filesystem::path shareWorkspace_;
    State state_;
    const std::shared_ptr<Exporting> exporter_;
    const std::shared_ptr<WorkflowClock> clock_;
    TaskHandle renderTask_;
    TaskHandle generationTask_;
    QUuid currentRun_;
    ExportIntent previousIntent_;
    bool hasStarted_ = false;
    bool isActive_ = false;
};

}  // namespace tamso
