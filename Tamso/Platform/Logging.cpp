#include "Tamso/Platform/Logging.h"

namespace tamso {

// QtFatalMsg as the lowest level enabled by default: nothing shows unless a logging rule asks.
Q_LOGGING_CATEGORY(lcPlatform, "tamso.platform", QtFatalMsg)

}  // namespace tamso
