#include "Uplift/Logging.h"

namespace uplift {

// QtFatalMsg as the lowest level enabled by default: nothing shows unless a logging rule asks.
Q_LOGGING_CATEGORY(lcUpdate, "tamso.update", QtFatalMsg)

}  // namespace uplift
