/*
 * Wires the application's hub together: the workflow is built over closures that read the
 * preferences on demand, and the hot-key manager drives the workflow's primary action. A
 * preference hook re-registers the hot key whenever it is assigned. Failures announced while the
 * workflow is busy are held in announcement_ and shown from the phaseChanged handler once the
 * workflow reaches idle.
 */
#include "Tamso/Shell/AppController.h"

#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Platform/SettingsPrograms.h"
#include "TamsoCore/Clock/WorkflowClock.h"

#include <utility>

namespace tamso {

AppController::AppController(std::shared_ptr<AppPreferences> preferences, std::shared_ptr<CapturePreparing> preparer,
                             std::shared_ptr<CaptureTargetSelecting> selector, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {
    // The closures hold the preferences strongly: the workflow may outlive nothing else of ours,
    // but it must always be able to read them.
    workflow_ = AppWorkflow::make(
        std::move(preparer), std::move(selector),
        [preferences = preferences_] { return preferences->countdown(); },
        [] { return defaultCaptureTarget(); },
        [preferences = preferences_] { return preferences->saveDirectory(); },
        preferences_->lastTarget(), std::make_shared<SystemWorkflowClock>(),
        [exports = preferences_->exports()](Recording recording) {
            // Each recording gets a fresh session and clock, all over the one shared export
            // settings object captured here.
            return ExportSession::make(std::move(recording), nullptr, std::nullopt, exports,
                                       std::make_shared<SystemWorkflowClock>());
        },
        [preferences = preferences_](const CaptureTarget& target) { preferences->setLastTarget(target); },
        openPrivacySettings);

    // In the exporting phase the primary action does nothing: the hot key never shows the export.
    hotKeyManager_ = std::make_unique<GlobalHotKeyManager>(
        [workflow = std::weak_ptr<AppWorkflow>(workflow_)] {
            // A weak reference, so the hot key never keeps the workflow alive; a press after the
            // workflow is gone does nothing.
            if (auto alive = workflow.lock()) alive->primaryAction();
        },
        [this](const std::optional<std::string>& error) { setHotKeyRegistrationError(error); });
    // Nothing is connected to hotKeyRegistrationErrorChanged yet, so a refusal here is only
    // stored.
    registerHotKey(preferences_->hotKey());
    preferences_->setHotKeyDidChange([self = QPointer<AppController>(this)](const std::optional<HotKeyShortcut>& shortcut) {
        // The QPointer skips the call if the hub is gone while the preferences still hold the
        // hook.
        if (self) self->registerHotKey(shortcut);
    });

    connect(workflow_.get(), &AppWorkflow::phaseChanged, this, [this] {
        if (announcement_ && workflow_->phase().kind() == AppWorkflowPhase::Case::idle)
            workflow_->showFailure(*std::exchange(announcement_, std::nullopt));
    });
}

void AppController::announce(CaptureFailure failure) {
    if (workflow_->phase().kind() == AppWorkflowPhase::Case::idle) {
        // A waiting announcement is dropped: the newer failure is the one shown.
        announcement_.reset();
        workflow_->showFailure(std::move(failure));
    } else {
        announcement_ = std::move(failure);
    }
}

// The preferences are shared and may outlive the hub, so their hook must not keep calling into it.
AppController::~AppController() { preferences_->setHotKeyDidChange(nullptr); }

void AppController::registerHotKey(const std::optional<HotKeyShortcut>& shortcut) {
    setHotKeyRegistrationError(hotKeyManager_->registerShortcut(shortcut));
}

void AppController::setHotKeyRegistrationError(std::optional<std::string> error) {
    // Equal values emit nothing; for example, none after none, or the same message twice.
    if (error == hotKeyRegistrationError_) return;
    hotKeyRegistrationError_ = std::move(error);
    emit hotKeyRegistrationErrorChanged();
}

}  // namespace tamso
