/*
 * Builds CaptureFailure values from fixed cases or from arbitrary errors. A CaptureFailure is
 * copied exactly, with its kind, message and recording path; anything else becomes unavailable
 * with the error's description.
 */
#include "TamsoCore/Capture/CaptureFailure.h"

#include "TamsoEncode/Support/ErrorDescription.h"

namespace tamso {
namespace {

CaptureFailure fromException(const std::exception& error) {
    // The dynamic_cast keeps the kind and recording path of a CaptureFailure that arrives as a
    // plain std::exception.
    if (const auto* failure = dynamic_cast<const CaptureFailure*>(&error)) return *failure;
    return CaptureFailure::unavailable(describeError(error));
}

}  // namespace

CaptureFailure CaptureFailure::unavailable(std::string message) { return {Case::unavailable, std::move(message)}; }

CaptureFailure CaptureFailure::aboutRecording(std::string message, std::filesystem::path recording) {
    CaptureFailure failure(Case::unavailable, std::move(message));
    failure.recordingURL_ = std::move(recording);
    return failure;
}

CaptureFailure CaptureFailure::screenRecordingPermission() {
    return {Case::screenRecordingPermission, "Allow Tamso to record your screen in the desktop's settings, then try again."};
}

CaptureFailure CaptureFailure::noWindows() {
    return {Case::noWindows, "No windows available. Open a window, or choose a display or area."};
}

CaptureFailure::CaptureFailure(const std::exception& error) : CaptureFailure(fromException(error)) {}

// Starts as unavailable with the description, then rethrows to learn whether the pointer holds a
// CaptureFailure. If it does, it replaces itself with a copy. A null pointer skips the rethrow and
// keeps the initial value.
CaptureFailure::CaptureFailure(const std::exception_ptr& error) : CaptureFailure(Case::unavailable, describeError(error)) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CaptureFailure& failure) {
        *this = failure;
    } catch (...) {
        // Any other error is `unavailable` with its description, as constructed.
    }
}

}  // namespace tamso
