#pragma once

#include "TamsoCore/Capture/ActiveCapture.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <optional>
#include <stop_token>

namespace tamso {

// Prepares captures for the workflow: the application's side of recording.
class CapturePreparing {
public:
    virtual ~CapturePreparing() = default;

    // Makes a capture of `target` ready to start; its package is to be created at `destination`
    // (which does not exist yet). Recording must not begin here, but whatever can fail early
    // (resolving the target against what is on screen now) belongs here. Throws what the
    // workflow shows through CaptureFailure; a missing permission as
    // CaptureFailure::screenRecordingPermission(). Called on the main thread.
    virtual QCoro::Task<PreparedCapture> prepare(CaptureTarget target, std::filesystem::path destination) = 0;
};

// Lets the user pick a target on screen.
class CaptureTargetSelecting {
public:
    virtual ~CaptureTargetSelecting() = default;

    // One interactive selection in `mode`, starting from `current`: the chosen target, or none
    // when the user cancelled (not an error). When `cancellation` (the calling task's token) is
    // stopped, the selection closes and the call throws CancellationError. Called on the main
    // thread.
    virtual QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode mode,
                                                                   std::optional<CaptureTarget> current,
                                                                   std::stop_token cancellation) = 0;
};

}  // namespace tamso
