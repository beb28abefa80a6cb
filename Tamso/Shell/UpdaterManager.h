#pragma once

#include "Uplift/StandardUpdaterController.h"

#include <QObject>

#include <memory>

class QSettings;

namespace tamso {

// The application's one connection to the update framework. It makes the framework's standard
// updater controller (not started until launch is done), mirrors whether a check can start now,
// starts the checks the user asks for, and holds an activation claim while the framework's
// windows are in use, so the tray-only application comes to the front for them.
//
// Main thread only. Observable: canCheckForUpdatesChanged is emitted at every assignment of the
// flag, as the framework reports it; automaticallyChecksForUpdatesChanged when that setting
// changes.
class UpdaterManager : public QObject, private uplift::StandardUserDriverDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // The process's manager over the application's settings store, made on first use.
    static UpdaterManager& shared();

    // A manager over `settings` (which it keeps) for the application at `currentVersion`, with
    // the framework's downloads folder and reveal taken from `configuration`. The application
    // uses shared(); tests make their own.
    UpdaterManager(std::shared_ptr<QSettings> settings, uplift::UpdaterConfiguration configuration,
                   QObject* parent = nullptr);
    ~UpdaterManager() override;

    // The framework's controller, made by the constructor and kept for the manager's life.
    uplift::StandardUpdaterController* controller() const { return controller_.get(); }
    bool holdsActivationClaim() const { return holdsActivationClaim_; }
    // False until the framework reports that a check can start.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }

    // Starts the framework's updater (once launching is done): checks become possible, and the
    // daily scheduled check begins when it is switched on.
    void startUpdater();

    // A check the user asked for ("Check for Updates…" in any menu, "Check Now…" in the
    // settings): claims activation once, however many checks start, and asks the framework.
    void checkForUpdatesFromMenu();

    // The framework's daily automatic check, as the settings show it.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // The running application's version as the update feed compares it.
    static QString currentVersion();

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void standardUserDriverWillShowUpdate() override;
    void standardUserDriverWillFinishUpdateSession() override;
    void claim();

    std::shared_ptr<QSettings> settings_;
    std::unique_ptr<uplift::StandardUpdaterController> controller_;
    bool holdsActivationClaim_ = false;
    bool canCheckForUpdates_ = false;
};

}  // namespace tamso
