#pragma once

#include <QLoggingCategory>

namespace uplift {

// tamso.update: why update checks and downloads fail. Off by default like the application's own
// categories; QT_LOGGING_RULES="tamso.update=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

}  // namespace uplift
