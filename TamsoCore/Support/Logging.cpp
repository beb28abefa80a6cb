#include "TamsoCore/Support/Logging.h"

#include "TamsoEncode/Support/EngineLog.h"

#include <string>

namespace tamso {

// QtFatalMsg as the lowest level enabled by default: no message of these categories shows unless
// a logging rule asks for it.
Q_LOGGING_CATEGORY(lcTask, "tamso.task", QtFatalMsg)
Q_LOGGING_CATEGORY(lcWorkflow, "tamso.workflow", QtFatalMsg)
Q_LOGGING_CATEGORY(lcCapture, "tamso.capture", QtFatalMsg)
Q_LOGGING_CATEGORY(lcSelection, "tamso.selection", QtFatalMsg)
Q_LOGGING_CATEGORY(lcExport, "tamso.export", QtFatalMsg)
Q_LOGGING_CATEGORY(lcShell, "tamso.shell", QtFatalMsg)
Q_LOGGING_CATEGORY(lcEngine, "tamso.engine", QtFatalMsg)

namespace {

void logToEngineCategory(std::string_view message) {
    qCWarning(lcEngine, "%s", std::string(message).c_str());
}

// The engine reports to tamso.engine from the moment this library is loaded, in the application
// and in every test that links it.
[[maybe_unused]] const bool engineLogConnected = (setEngineLogSink(logToEngineCategory), true);

}  // namespace

}  // namespace tamso
