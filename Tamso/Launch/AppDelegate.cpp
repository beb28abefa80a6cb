#include "Tamso/Launch/AppDelegate.h"

#include "Tamso/Capture/CaptureRecovery.h"
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Launch/MainMenu.h"
#include "Tamso/Platform/CursorTheme.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/DesktopAccessibilitySource.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "Tamso/Shell/DravlibBackends.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/StatusItemController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "Tamso/Shell/Termination.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

namespace tamso {

namespace {

using Case = AppWorkflowPhase::Case;

// A capture that a quit must not cut off: running, or being stopped and published.
bool isCapturing(const AppWorkflowPhase& phase) {
    return phase.kind() == Case::recording || phase.kind() == Case::finalizing;
}

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), updater_(UpdaterManager::shared()) {}

AppDelegate::~AppDelegate() {
    setShouldTerminate({});
    // The windows and the hub go first, abandoning any export still at work; then the working
    // files this process kept in the user's temporary directory.
    recordingWindow_.reset();
    statusItem_.reset();
    menuController_.reset();
    mainMenu_.reset();
    app_.reset();
    UserTemporaryDirectory::shared().removeProcessFolder();
}

void AppDelegate::applicationDidFinishLaunching() {
    // Every window in the desktop's light or dark look and with its accessibility settings, from
    // the first one on; exports draw the desktop's pointer.
    followDesktopAppearance();
    followDesktopAccessibility();
    setArrowCursorSource(desktopArrowCursor);

    // Working files of earlier runs that ended without quitting (a crash, a power cut).
    UserTemporaryDirectory::shared().removeAbandonedFolders();

    // A tray-only application until a window claims activation.
    ApplicationActivation::shared().setPolicy(ActivationPolicy::accessory);

    // The main menu.
    QPointer<AppDelegate> self(this);
    mainMenu_ = std::make_unique<MainMenu>(updater_, [self] {
        if (self) self->showSettings();
    });

    // Software updates.
    updater_.startUpdater();

    // The outside GIF encoder and palette builder, when their library is usable (the palette slot
    // first, then the GIF slot); otherwise the engine keeps its own.
    installDravlibBackends();

    // The settings, in the application's settings store.
    auto preferences = std::make_shared<AppPreferences>(std::make_shared<QSettings>());

    // Captures that a crash interrupted, published from their hidden staging folders; off the
    // main thread, as repairing a long movie reads all of it. The capture panel then says what
    // became of them.
    runOnWorkerThread([folder = preferences->saveDirectory(), self] {
        if (std::optional<CaptureFailure> news = recoveryAnnouncement(recoverInterruptedCaptures(folder)))
            postToMainThread([self, news = std::move(*news)] {
                if (self && self->app_) self->app_->announce(news);
            });
    });

    // Capture and the on-screen target selection.
    auto preparer = std::make_shared<SystemCapturePreparer>();
    auto selector = std::make_shared<SystemTargetSelector>();

    // The hub: the workflow and the global hot key.
    app_ = std::make_unique<AppController>(std::move(preferences), std::move(preparer), std::move(selector));

    // The working menu.
    const auto showRecordingWindow = [self] {
        if (self && self->recordingWindow_) self->recordingWindow_->show();
    };
    menuController_ = std::make_unique<TamsoMenuController>(
        *app_, showRecordingWindow,
        [self] {
            if (self) self->showSettings();
        },
        showRecordingWindow, &updater_);

    // The recording window.
    recordingWindow_ = std::make_unique<RecordingWindowController>(*app_, *menuController_);

    // The tray item.
    statusItem_ = std::make_unique<StatusItemController>(*app_, *menuController_);

    // Every Quit goes through the delegate.
    setShouldTerminate([self] { return !self || self->applicationShouldTerminate(); });

    // The compact capture panel, without a claim of its own.
    recordingWindow_->show();
}

QIcon AppDelegate::applicationIcon() { return QIcon(QStringLiteral(":/tamso/tamso.svg")); }

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (recordingWindow_) recordingWindow_->show();
    return true;
}

bool AppDelegate::applicationShouldTerminate() {
    if (terminating_) return false;  // already quitting once the capture is safe
    if (!app_) return true;
    AppWorkflow& workflow = *app_->workflow();
    if (!isCapturing(workflow.phase())) return true;
    terminating_ = true;
    // The recording is kept: stopped and published as the stop command does it.
    workflow.stop();
    finishTerminationWhenSafe();
    return false;
}

void AppDelegate::finishTerminationWhenSafe() {
    AppWorkflow& workflow = *app_->workflow();
    if (!isCapturing(workflow.phase())) {
        QCoreApplication::exit(0);
        return;
    }
    connect(&workflow, &AppWorkflow::phaseChanged, this, [this] {
        if (!isCapturing(app_->workflow()->phase())) QCoreApplication::exit(0);
    });
}

void AppDelegate::showSettings() {
    if (app_) SettingsWindowController::show(*app_, SettingsTab::general);
}

}  // namespace tamso
