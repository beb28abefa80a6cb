#pragma once

#include <QLoggingCategory>

namespace tamso {

// tamso.platform: failures of the X server, the window manager and the desktop's services, and
// of the X11 layer that captures the screen. Off by default like every category of the
// application (TamsoCore/Support/Logging.h); QT_LOGGING_RULES="tamso.platform=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

}  // namespace tamso
