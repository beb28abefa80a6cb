#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace tamso {

// A failure of capturing or picking a target, as the workflow shows it: what() is the message.
class CaptureFailure : public std::exception {
public:
    enum class Case { unavailable, screenRecordingPermission, noWindows };

    // A failure described by `message` itself.
    static CaptureFailure unavailable(std::string message);
    // A failure described by `message` that concerns the Recording package (or kept folder) at
    // `recording`, which the user may want to see.
    static CaptureFailure aboutRecording(std::string message, std::filesystem::path recording);
    static CaptureFailure screenRecordingPermission();
    static CaptureFailure noWindows();

    // Any error as a CaptureFailure: a CaptureFailure stays exactly itself; any other error
    // becomes `unavailable` with its description.
    explicit CaptureFailure(const std::exception& error);
    explicit CaptureFailure(const std::exception_ptr& error);

    Case kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const CaptureFailure& a, const CaptureFailure& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.recordingURL_ == b.recordingURL_;
    }

private:
    CaptureFailure(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Case kind_;
    std::string message_;
    std::optional<std::filesystem::path> recordingURL_;
};

}  // namespace tamso
