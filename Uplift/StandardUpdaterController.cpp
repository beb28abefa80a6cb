/*
 * Builds the user driver and then the updater on it; driver_ is declared first, so it is built
 * before updater_ and before the configuration is moved.
 */
#include "Uplift/StandardUpdaterController.h"

namespace uplift {

StandardUpdaterController::StandardUpdaterController(QString applicationName, UpdaterConfiguration configuration,
                                                     StandardUserDriverDelegate* userDriverDelegate, QObject* parent)
    : QObject(parent),
      driver_(std::move(applicationName), configuration.currentVersion, userDriverDelegate),
      updater_(std::move(configuration), driver_) {}

}  // namespace uplift
