#pragma once

#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/GlobalHotKeyManager.h"
#include "TamsoCore/Capture/CaptureProtocols.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace tamso {

// The application's hub, handed to every window, menu and settings pane: the preferences, the
// recording workflow built over them, the global hot key that drives the workflow, and the
// message of the last refused hot-key registration. Created once at launch; lives on the main
// thread until the process ends.
class AppController : public QObject {
    Q_OBJECT

public:
    // Builds the workflow with `preparer` and `selector` (which it holds for its lifetime),
    // closures that read the countdown and save folder from `preferences` when needed, the
    // display under the pointer as default target, the last target as initial target, and a
    // factory of export sessions over the shared export settings; every target the workflow
    // takes is stored as the last target. Then registers the preferred hot key, and registers it
    // again at every assignment of the preference. A refused hot key leaves the hub built, with
    // the refusal in hotKeyRegistrationError().
    AppController(std::shared_ptr<AppPreferences> preferences, std::shared_ptr<CapturePreparing> preparer,
                  std::shared_ptr<CaptureTargetSelecting> selector, QObject* parent = nullptr);
    ~AppController() override;

    const std::shared_ptr<AppPreferences>& preferences() const { return preferences_; }
    const std::shared_ptr<AppWorkflow>& workflow() const { return workflow_; }
    // The message of the last failed hot-key registration, or of a keyboard change that took the
    // hot key away; none while the hot key is registered or off.
    const std::optional<std::string>& hotKeyRegistrationError() const { return hotKeyRegistrationError_; }
    GlobalHotKeyManager& hotKeyManager() { return *hotKeyManager_; }

    // Shows `failure` on the capture panel, as the workflow's failed phase, as soon as the
    // workflow is idle: at once when it is, else once the transition under way has ended there.
    // For news from outside any transition, such as a recording a crash left, published at
    // launch. A later announcement replaces one still waiting.
    void announce(CaptureFailure failure);

signals:
    // Emitted only when the registration error really changes.
    void hotKeyRegistrationErrorChanged();

private:
    void registerHotKey(const std::optional<HotKeyShortcut>& shortcut);
    void setHotKeyRegistrationError(std::optional<std::string> error);

    std::shared_ptr<AppPreferences> preferences_;
    std::shared_ptr<AppWorkflow> workflow_;
    std::optional<std::string> hotKeyRegistrationError_;
    std::unique_ptr<GlobalHotKeyManager> hotKeyManager_;
    std::optional<CaptureFailure> announcement_;
};

}  // namespace tamso
