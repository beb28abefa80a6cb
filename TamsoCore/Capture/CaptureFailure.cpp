#include "TamsoCore/Capture/CaptureFailure.h"

namespace tamso {
namespace {

// What an error that is not a std::exception shows.
constexpr const char* unknownErrorDescription = "The operation couldn’t be completed.";

CaptureFailure fromException(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const CaptureFailure*>(&error)) return *failure;
    return CaptureFailure::unavailable(error.what());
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

CaptureFailure::CaptureFailure(const std::exception_ptr& error) : CaptureFailure(Case::unavailable, unknownErrorDescription) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        *this = fromException(thrown);
    } catch (...) {
    }
}

}  // namespace tamso
