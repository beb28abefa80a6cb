/*
 * Wraps the update framework's standard controller with this object as its user-driver delegate
 * and mirrors whether a check can start. The constructor points the configuration at the kept
 * settings, fills in the version when empty and makes the controller. An activation claim is taken
 * on a user's check or when the framework shows an update, and released when the session finishes
 * or the manager is destroyed. One flag pairs each claim with at most one release.
 */
#include "Tamso/Shell/UpdaterManager.h"

#include "Tamso/Shell/ActivationClaims.h"

#include <QCoreApplication>
#include <QSettings>

namespace tamso {

UpdaterManager& UpdaterManager::shared() {
    // Lives as long as the process: its windows must not be destroyed after the application.
    static UpdaterManager* manager = [] {
        // A default QSettings opens the application's own settings store.
        auto settings = std::make_shared<QSettings>();
        uplift::UpdaterConfiguration configuration;
        configuration.currentVersion = currentVersion();
        return new UpdaterManager(settings, std::move(configuration));
    }();
    return *manager;
}

UpdaterManager::UpdaterManager(std::shared_ptr<QSettings> settings, uplift::UpdaterConfiguration configuration,
                               QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // The configuration gets a raw pointer; settings_ keeps the store alive as long as the manager
    // and its controller.
    configuration.settings = settings_.get();
    if (configuration.currentVersion.isEmpty()) configuration.currentVersion = currentVersion();
    uplift::StandardUserDriverDelegate* delegate = this;
    controller_ = std::make_unique<uplift::StandardUpdaterController>(QStringLiteral("Tamso"), std::move(configuration),
                                                                      delegate);
    uplift::Updater& updater = controller_->updater();
    const auto assign = [this](bool canCheck) {
        canCheckForUpdates_ = canCheck;
        emit canCheckForUpdatesChanged();
    };
    // The first value is assigned and announced before connecting, so the flag matches the updater
    // even if it never reports a change.
    assign(updater.canCheckForUpdates());
    connect(&updater, &uplift::Updater::canCheckForUpdatesChanged, this, assign);
    connect(&updater, &uplift::Updater::automaticallyChecksForUpdatesChanged, this,
            &UpdaterManager::automaticallyChecksForUpdatesChanged);
}

UpdaterManager::~UpdaterManager() {
    // A manager destroyed mid-session gives its claim back.
    if (holdsActivationClaim_) releaseActivation(this);
}

void UpdaterManager::startUpdater() {
    if (controller_) controller_->startUpdater();
}

void UpdaterManager::checkForUpdatesFromMenu() {
    claim();
    if (controller_) controller_->checkForUpdates();
}

bool UpdaterManager::automaticallyChecksForUpdates() const {
    return controller_ && controller_->updater().automaticallyChecksForUpdates();
}

void UpdaterManager::setAutomaticallyChecksForUpdates(bool on) {
    if (controller_) controller_->updater().setAutomaticallyChecksForUpdates(on);
}

QString UpdaterManager::currentVersion() {
    const QString version = QCoreApplication::applicationVersion();
    // An application with no version set falls back to the TAMSO_VERSION value given at build
    // time.
    return version.isEmpty() ? QStringLiteral(TAMSO_VERSION) : version;
}

void UpdaterManager::standardUserDriverWillShowUpdate() { claim(); }

void UpdaterManager::standardUserDriverWillFinishUpdateSession() {
    if (!holdsActivationClaim_) return;
    holdsActivationClaim_ = false;
    releaseActivation(this);
}

// The flag makes repeated claims a no-op, so one release in
// standardUserDriverWillFinishUpdateSession ends the claim.
void UpdaterManager::claim() {
    if (holdsActivationClaim_) return;
    holdsActivationClaim_ = true;
    claimActivation(this);
}

}  // namespace tamso
