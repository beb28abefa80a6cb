#include "TamsoCore/Session/ExportSession.h"

#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Export/LiveExporter.h"
#include "TamsoCore/Session/ProgressThrottle.h"
#include "TamsoCore/Support/FreedMemory.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/ErrorDescription.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <exception>
#include <string>
#include <utility>

namespace tamso {

ExportSessionPhase ExportSessionPhase::rendering(double fraction, std::optional<std::int64_t> bytes) {
    ExportSessionPhase phase(Case::rendering);
    phase.fraction_ = fraction;
    phase.bytes_ = bytes;
    return phase;
}

ExportSessionPhase ExportSessionPhase::ready(Export result) {
    ExportSessionPhase phase(Case::ready);
    phase.export_ = std::move(result);
    return phase;
}

ExportSessionPhase ExportSessionPhase::failed(std::string text) {
    ExportSessionPhase phase(Case::failed);
    phase.text_ = std::move(text);
    return phase;
}

ExportSessionPhase ExportSessionPhase::needsRender() { return ExportSessionPhase(Case::needsRender); }

ExportSessionPhase ExportSessionPhase::scheduled() { return ExportSessionPhase(Case::scheduled); }

template <typename Change>
void ExportSession::updateState(Change change) {
    State next = state_;
    change(next);
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

std::shared_ptr<ExportSession> ExportSession::make(Recording recording, std::shared_ptr<Exporting> exporter,
                                                   std::optional<std::filesystem::path> workspace,
                                                   std::shared_ptr<ExportPreferences> preferences,
                                                   std::shared_ptr<WorkflowClock> clock) {
    const QUuid id = QUuid::createUuid();
    std::filesystem::path folder = workspace ? std::move(*workspace) : defaultShareWorkspace(recording, id);
    if (!exporter) exporter = LiveExporter::make(folder / "runs", recording.events.pointPixelScale);
    auto session = std::make_shared<ExportSession>(Passkey(), id, std::move(recording), std::move(exporter),
                                                   std::move(folder), std::move(preferences), std::move(clock));
    // Only the newest session follows the settings; the hook must not keep it alive.
    session->preferences_->setDidChange([weak = std::weak_ptr<ExportSession>(session)] {
        if (const auto self = weak.lock()) self->preferencesDidChange();
    });
    return session;
}

ExportSession::ExportSession(Passkey, QUuid id, Recording recording, std::shared_ptr<Exporting> exporter,
                             std::filesystem::path workspace, std::shared_ptr<ExportPreferences> preferences,
                             std::shared_ptr<WorkflowClock> clock)
    : id_(id),
      recording_(std::move(recording)),
      preferences_(std::move(preferences)),
      shareWorkspace_(std::move(workspace)),
      exporter_(std::move(exporter)),
      clock_(std::move(clock)),
      currentRun_(QUuid::createUuid()),
      previousIntent_(preferences_->intent(recording_)) {}

ExportSession::~ExportSession() {
    renderTask_.cancel();
    generationTask_.cancel();
    // The export window lets go of its session as it closes: what its preview decoded and played
    // was freed on other threads, whose arenas the allocator would otherwise keep while the
    // application idles.
    returnFreedMemorySoon();
}

std::filesystem::path ExportSession::defaultShareWorkspace(const Recording& recording, const QUuid& id) {
    const std::string folder = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    return UserTemporaryDirectory::shared().processFolder() / recording.url.stem() / folder;
}

std::optional<Export> ExportSession::shareableExport() const {
    if (!isActive_) return std::nullopt;
    return state_.phase.readyExport();
}

bool ExportSession::canFitUnderByteLimit() const { return preferences_->format() != ExportFormat::webp; }

void ExportSession::setActive(bool active) {
    if (isActive_ == active) return;
    isActive_ = active;
    emit activeChanged();
}

void ExportSession::start() {
    if (hasStarted_) return;
    hasStarted_ = true;
    setActive(true);
    previousIntent_ = preferences_->intent(recording_);
    if (preferences_->automaticallyGenerate()) generate();
}

void ExportSession::generate() {
    if (!isActive_) return;
    cancelGeneration();
    currentRun_ = QUuid::createUuid();
    updateState([](State& state) {
        state.phase = Phase::rendering(0, std::nullopt);
        state.predictedBytes.reset();
        state.specification.reset();
    });
    startRender(currentRun_);
}

void ExportSession::cancelGeneration() {
    generationTask_.cancel();
    generationTask_ = {};
    currentRun_ = QUuid::createUuid();
    renderTask_.cancel();
    renderTask_ = {};
    updateState([](State& state) {
        state.phase = Phase::needsRender();
        state.predictedBytes.reset();
        state.specification.reset();
    });
}

void ExportSession::cancel() {
    setActive(false);
    cancelGeneration();
}

void ExportSession::fit(std::int64_t limit) {
    if (preferences_->format() == ExportFormat::webp) return;
    const ExportIntent intent = preferences_->intent(recording_);
    startTask([weak = weak_from_this(), exporter = exporter_, recording = recording_, intent, limit,
               run = currentRun_](std::stop_token) -> QCoro::Task<> {
        const std::optional<double> quality = co_await exporter->qualityFitting(limit, recording, intent);
        const auto self = weak.lock();
        // The answer belongs to the settings and the work it was asked for; once either moved on,
        // it no longer applies.
        if (!quality || !self || !self->isActive_ || self->currentRun_ != run) co_return;
        if (self->preferences_->intent(self->recording_) != intent) co_return;
        self->preferences_->setQuality(*quality);
    });
}

void ExportSession::preferencesDidChange() {
    if (!isActive_) return;
    const ExportIntent intent = preferences_->intent(recording_);
    const bool intentChanged = intent != previousIntent_;
    previousIntent_ = intent;
    // A finished or failed export still matches settings that leave the intent as it was; a
    // pending or running generation is stopped by any change.
    const Phase::Case phase = state_.phase.kind();
    if (intentChanged || phase == Phase::Case::scheduled || phase == Phase::Case::rendering) cancelGeneration();
    if (preferences_->automaticallyGenerate() && needsRender()) scheduleRegeneration();
}

void ExportSession::scheduleRegeneration() {
    updateState([](State& state) { state.phase = Phase::scheduled(); });
    // The pause belongs to the current marker: any change or cancellation within it replaces the
    // marker, and this regeneration then never happens.
    generationTask_ = startTask([weak = weak_from_this(), clock = clock_,
                                 run = currentRun_](std::stop_token stop) -> QCoro::Task<> {
        co_await clock->sleep(regenerationPause, stop);  // a cancelled pause throws, ending the task
        const auto self = weak.lock();
        if (!self || stop.stop_requested() || !self->isActive_ || self->currentRun_ != run) co_return;
        self->generate();
    });
}

void ExportSession::startRender(const QUuid& run) {
    // The run exports the settings of this moment.
    const ExportIntent intent = preferences_->intent(recording_);
    const std::weak_ptr<ExportSession> weak = weak_from_this();
    // Reports come from the engine's threads; only those the throttle lets through cost the main
    // thread anything.
    Exporting::ProgressHandler progress = [throttle = std::make_shared<ProgressThrottle>(), weak,
                                           run](const ExportProgress& report) {
        if (!throttle->admit(report.fraction)) return;
        postToMainThread([weak, run, report] {
            if (const auto self = weak.lock()) self->applyProgress(run, report);
        });
    };
    renderTask_ = startTask([weak, exporter = exporter_, recording = recording_, intent, run,
                             progress = std::move(progress)](std::stop_token stop) -> QCoro::Task<> {
        const ExportEstimate estimate = co_await exporter->estimate(recording, intent);
        // From here the session stays alive until its export has been written and applied.
        const std::shared_ptr<ExportSession> self = weak.lock();
        if (!self || self->currentRun_ != run || stop.stop_requested()) co_return;
        self->applyEstimate(estimate);
        try {
            const Export result = co_await exporter->exportRecording(recording, intent, progress, stop);
            if (self->currentRun_ == run && !stop.stop_requested()) self->applyExport(result);
        } catch (const CancellationError&) {
            // Only abandoned work is cancelled; it shows nothing.
        } catch (...) {
            const std::string description = describeError(std::current_exception());
            qCWarning(lcExport, "Exporting %s failed: %s", recording.url.c_str(), description.c_str());
            if (self->currentRun_ == run) self->applyFailure(description);
        }
        // The render's frames, decoder and encoder were freed on worker threads, whose arenas the
        // allocator would otherwise keep, at the render's peak, while the window stays open.
        returnFreedMemorySoon();
    });
}

void ExportSession::applyEstimate(const ExportEstimate& estimate) {
    updateState([&](State& state) {
        state.predictedBytes = estimate.bytes;
        state.specification = estimate.specification;
    });
}

void ExportSession::applyProgress(const QUuid& run, const ExportProgress& progress) {
    if (currentRun_ != run || !state_.phase.isRendering()) return;
    // A report that does not know the bytes keeps the count the previous one gave.
    const std::optional<std::int64_t> bytes = progress.bytes ? progress.bytes : state_.phase.bytes();
    updateState([&](State& state) { state.phase = Phase::rendering(progress.fraction, bytes); });
}

void ExportSession::applyExport(const Export& result) {
    updateState([&](State& state) {
        state.displayedExport = result;
        state.specification = result.specification;
        state.predictedBytes = result.bytes;
        state.phase = Phase::ready(result);
    });
}

void ExportSession::applyFailure(std::string description) {
    updateState([&](State& state) { state.phase = Phase::failed(std::move(description)); });
}

}  // namespace tamso
