/*
 * Declares the exception for failures of recording packages. The constructor is private, so only
 * the static factories can build one, and each factory fixes its Case and payload. Callers tell
 * failures apart by kind() and the accessors. what() points into a string the object owns, so it
 * stays valid for as long as the exception lives.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace tamso {

// Errors of opening, validating and publishing Recording packages. what() is the user-facing
// description; URL payloads never appear in it.
class RecordingError : public std::exception {
public:
    enum class Case {
        notARecording,
        invalidEvents,
        unsupportedVersion,
        destinationExists,
        missingMovie,
        captureAlreadyFinished,
    };

    static RecordingError notARecording(std::filesystem::path url);
    static RecordingError invalidEvents(std::string reason);
    static RecordingError unsupportedVersion(std::int64_t version);
    static RecordingError destinationExists(std::filesystem::path url);
    static RecordingError missingMovie();
    static RecordingError captureAlreadyFinished();

    Case kind() const { return kind_; }
    const std::filesystem::path& url() const { return url_; }
    const std::string& reason() const { return reason_; }
    std::int64_t version() const { return version_; }

    const char* what() const noexcept override { return description_.c_str(); }

    // Compares the case and payload only; the description is derived from them, so leaving it out
    // loses nothing.
    friend bool operator==(const RecordingError& a, const RecordingError& b) {
        return a.kind_ == b.kind_ && a.url_ == b.url_ && a.reason_ == b.reason_ && a.version_ == b.version_;
    }

private:
    RecordingError(Case kind, std::filesystem::path url, std::string reason, std::int64_t version);

    Case kind_;
    std::filesystem::path url_;
    std::string reason_;
    // Zero unless the case is unsupportedVersion.
    std::int64_t version_ = 0;
    std::string description_;
};

}  // namespace tamso
