/*
 * Each factory builds a RecordingError of one Case and fills only the payload that case carries: a
 * path, a reason or a version. The other fields stay empty or zero. The constructor then composes
 * the what() text once from the case, the reason and the version, so the path never appears in it.
 */
#include "TamsoEncode/Recording/RecordingError.h"

namespace tamso {
namespace {

std::string describe(RecordingError::Case kind, const std::string& reason, std::int64_t version) {
    using Case = RecordingError::Case;
    switch (kind) {
    case Case::notARecording: return "That recording could not be found.";
    case Case::invalidEvents: return "The recording's interaction data is invalid: " + reason;
    case Case::unsupportedVersion:
        return "This recording uses unsupported format version " + std::to_string(version) + ".";
    case Case::destinationExists: return "A recording already exists at that location.";
    case Case::missingMovie: return "The recording is missing its raw movie.";
    case Case::captureAlreadyFinished: return "This capture has already finished.";
    }
    // Reached only for a Case value outside the enumerators, which gives an empty description.
    return {};
}

}  // namespace

// description_ is declared last, so it is initialized after the members it reads. It reads reason_
// rather than reason because reason has already been moved from.
RecordingError::RecordingError(Case kind, std::filesystem::path url, std::string reason, std::int64_t version)
    : kind_(kind), url_(std::move(url)), reason_(std::move(reason)), version_(version),
      description_(describe(kind_, reason_, version_)) {}

RecordingError RecordingError::notARecording(std::filesystem::path url) {
    return {Case::notARecording, std::move(url), {}, 0};
}
RecordingError RecordingError::invalidEvents(std::string reason) {
    return {Case::invalidEvents, {}, std::move(reason), 0};
}
RecordingError RecordingError::unsupportedVersion(std::int64_t version) {
    return {Case::unsupportedVersion, {}, {}, version};
}
RecordingError RecordingError::destinationExists(std::filesystem::path url) {
    return {Case::destinationExists, std::move(url), {}, 0};
}
RecordingError RecordingError::missingMovie() { return {Case::missingMovie, {}, {}, 0}; }
RecordingError RecordingError::captureAlreadyFinished() { return {Case::captureAlreadyFinished, {}, {}, 0}; }

}  // namespace tamso
