#pragma once

#include "Uplift/StandardUserDriver.h"
#include "Uplift/Updater.h"

#include <QObject>

namespace uplift {

// The updater with its standard windows, as an application uses it: made at launch without
// starting, started once the application is ready, and asked for checks by the user.
class StandardUpdaterController : public QObject {
    Q_OBJECT

public:
    // `applicationName` names the application in the windows' texts.
    StandardUpdaterController(QString applicationName, UpdaterConfiguration configuration,
                              StandardUserDriverDelegate* userDriverDelegate, QObject* parent = nullptr);

    void startUpdater() { updater_.start(); }
    Updater& updater() { return updater_; }
    StandardUserDriver& userDriver() { return driver_; }
    // A check the user asked for, shown step by step in the updater's window.
    void checkForUpdates() { updater_.checkForUpdates(); }

private:
    StandardUserDriver driver_;
    Updater updater_;
};

}  // namespace uplift
