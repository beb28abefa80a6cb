#pragma once

#include <QLoggingCategory>

// The application's logging categories, one per subsystem. Every failure is logged as a warning
// where it is caught, saying what failed and the error underneath it (the system's, FFmpeg's or
// the X server's, with its code). All categories are off by default, so the application prints
// nothing on its own; QT_LOGGING_RULES turns them on: "tamso.*=true" for all of them,
// "tamso.capture.warning=true" for the capture's failures alone. The platform layer and the update
// framework, which do not link this library, declare theirs beside them (tamso.platform in
// Tamso/Platform/Logging.h, tamso.update in Uplift/Logging.h).
namespace tamso {

Q_DECLARE_LOGGING_CATEGORY(lcTask)       // tamso.task: errors that end a task unhandled
Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)   // tamso.workflow: the recording workflow's failures
Q_DECLARE_LOGGING_CATEGORY(lcCapture)    // tamso.capture: screen capture, its journal and recovery
Q_DECLARE_LOGGING_CATEGORY(lcSelection)  // tamso.selection: the on-screen target selection
Q_DECLARE_LOGGING_CATEGORY(lcExport)     // tamso.export: export sessions and the export window's files
Q_DECLARE_LOGGING_CATEGORY(lcShell)      // tamso.shell: preferences, the hot key, the launch
Q_DECLARE_LOGGING_CATEGORY(lcEngine)     // tamso.engine: failures the engine got over on its own

}  // namespace tamso
