#include "Tamso/Capture/CaptureRecovery.h"

#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/LiveCapture.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace tamso {
namespace fs = std::filesystem;

namespace {

// Whether the movie's first frame decodes.
bool movieReads(const fs::path& movieURL) {
    try {
        MovieReader reader(movieURL);
        return reader.nextFrame().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// The stream a publication that was cut off had already written, if it reads.
std::optional<RecordingEvents> writtenEvents(const fs::path& stagingURL) {
    std::ifstream file(stagingURL / "events.json", std::ios::binary);
    if (!file) return std::nullopt;
    try {
        return RecordingEvents::decode(std::string(std::istreambuf_iterator<char>(file), {}));
    } catch (const EventsDecodingError&) {
        return std::nullopt;
    }
}

// The movie's own time line, from 0, over its pixels at one pixel a point, with no clicks or
// samples: all that is known without the journal's geometry.
RecordingEvents movieOnlyEvents(const fs::path& movieURL, double movieDuration) {
    const Size pixels = MovieReader(movieURL).pixelSize();
    RecordingEvents events;
    events.firstFrameTime = 0;
    events.stopTime = std::max(movieDuration, 1.0 / 60);
    events.captureRect = Rect(0, 0, pixels.width, pixels.height);
    events.pointPixelScale = 1;
    return events;
}

std::optional<RecoveredCapture> recover(const fs::path& stagingURL, const fs::path& destination) {
    std::shared_ptr<StagedCapture> staged = StagedCapture::claimLeftover(stagingURL, destination);
    if (!staged || !movieReads(staged->movieURL())) return std::nullopt;
    RecordingEvents events;
    try {
        trimToCompleteFragments(staged->movieURL());
        const double movieDuration = movieTrackDuration(staged->movieURL());
        if (std::optional<RecordingEvents> written = writtenEvents(stagingURL))
            events = std::move(*written);
        else if (std::optional<RecordingEvents> journaled = CaptureJournal::read(stagingURL, movieDuration))
            events = std::move(*journaled);
        else
            events = movieOnlyEvents(staged->movieURL(), movieDuration);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::error_code ignored;
    fs::remove(stagingURL / CaptureJournal::fileName, ignored);
    RecoveredCapture result{stagingURL, {}, false, {}};
    try {
        result.packageURL = publishKeepingPixels(staged, events).url;
        result.published = true;
    } catch (const UnpublishedCaptureError& error) {
        result.packageURL = error.keptURL();
        result.reason = error.what();
    }
    return result;
}

}  // namespace

std::vector<RecoveredCapture> recoverInterruptedCaptures(const fs::path& folder) {
    std::vector<RecoveredCapture> recovered;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return recovered;
    std::vector<fs::path> candidates;
    for (const fs::directory_entry& entry : entries) {
        const std::optional<std::string> name = StagedCapture::stagedPackageName(entry.path().filename().string());
        if (name && entry.is_directory(error) && !entry.is_symlink(error)) candidates.push_back(entry.path());
    }
    for (const fs::path& stagingURL : candidates) {
        const std::string name = *StagedCapture::stagedPackageName(stagingURL.filename().string());
        try {
            if (std::optional<RecoveredCapture> result = recover(stagingURL, folder / name))
                recovered.push_back(std::move(*result));
        } catch (const std::exception&) {
            // Left as it is; the next launch tries again.
        }
    }
    return recovered;
}

std::optional<CaptureFailure> recoveryAnnouncement(const std::vector<RecoveredCapture>& recovered) {
    if (recovered.empty()) return std::nullopt;
    const std::string lead = "Tamso stopped unexpectedly while recording. ";
    for (const RecoveredCapture& capture : recovered)
        if (!capture.published) return CaptureFailure::aboutRecording(lead + capture.reason, capture.packageURL);
    // Packages are named after the time they were started: the last name is the newest.
    const RecoveredCapture& newest = *std::max_element(
        recovered.begin(), recovered.end(), [](const auto& a, const auto& b) { return a.packageURL < b.packageURL; });
    if (recovered.size() == 1)
        return CaptureFailure::aboutRecording(
            lead + "The recording was saved as \u201C" + newest.packageURL.filename().string() + "\u201D.",
            newest.packageURL);
    return CaptureFailure::aboutRecording(lead + std::to_string(recovered.size()) +
                                              " recordings were saved in \u201C" +
                                              newest.packageURL.parent_path().string() + "\u201D.",
                                          newest.packageURL);
}

}  // namespace tamso
