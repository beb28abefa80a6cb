#include "Tamso/Capture/CaptureRecovery.h"

#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/LiveCapture.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <algorithm>
#include <optional>

namespace tamso {
namespace fs = std::filesystem;

namespace {

// Whether the movie's first frame decodes.
bool movieReads(const fs::path& movieURL) {
    try {
        MovieReader reader(movieURL);
        return reader.nextFrame().has_value();
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "The interrupted capture's movie %s does not read: %s", movieURL.c_str(), error.what());
        return false;
    }
}

// The stream a publication that was cut off had already written, if it reads as a package's and
// passes its checks.
std::optional<RecordingEvents> writtenEvents(const fs::path& stagingURL) {
    try {
        RecordingEvents events = readEventsFile(stagingURL / "events.json");
        validate(events);
        return events;
    } catch (const RecordingError& error) {
        qCWarning(lcCapture, "The interrupted capture in %s has no usable events file: %s", stagingURL.c_str(),
                  error.what());
        return std::nullopt;
    }
}

// The stream to publish with a movie of `movieDuration` seconds: the one already written, else the
// journal's, else the movie's own time line from 0 with no clicks or samples. Without a valid
// geometry it covers the movie's pixels at one pixel a point.
RecordingEvents recoveredEvents(const fs::path& stagingURL, const fs::path& movieURL, double movieDuration) {
    if (std::optional<RecordingEvents> written = writtenEvents(stagingURL)) return std::move(*written);
    RecordingEvents events;
    if (std::optional<RecordingEvents> journaled = CaptureJournal::read(stagingURL, movieDuration))
        events = std::move(*journaled);
    else
        events.endAt(events.movieEndTime(movieDuration));
    if (!validCaptureGeometry(events.captureRect, events.pointPixelScale)) {
        const Size pixels = MovieReader(movieURL).pixelSize();
        events.captureRect = Rect(0, 0, pixels.width, pixels.height);
        events.pointPixelScale = 1;
    }
    return events;
}

// Removes what a capture that never completed a fragment left: no frame can come of it.
void removeWithoutFrames(StagedCapture& staged) {
    std::error_code ignored;
    fs::remove(staged.stagingURL() / CaptureJournal::fileName, ignored);
    staged.discard();
}

std::optional<RecoveredCapture> recover(const fs::path& stagingURL, const fs::path& destination) {
    std::shared_ptr<StagedCapture> staged = StagedCapture::claimLeftover(stagingURL, destination);
    if (!staged) return std::nullopt;
    // Checked as a regular file of the user's own, not a link, before anything else opens it.
    std::error_code error;
    FragmentedMovieExtent extent;
    if (fs::exists(fs::symlink_status(staged->movieURL(), error))) {
        try {
            extent = fragmentedMovieExtent(staged->movieURL());
        } catch (const MediaError& error) {
            qCWarning(lcCapture, "The interrupted capture in %s is left as it is: %s", stagingURL.c_str(), error.what());
            return std::nullopt;
        }
    }
    if (extent.fragments == 0) {
        removeWithoutFrames(*staged);
        return std::nullopt;
    }
    if (!movieReads(staged->movieURL())) return std::nullopt;
    RecordingEvents events;
    try {
        trimToCompleteFragments(staged->movieURL());
        events = recoveredEvents(stagingURL, staged->movieURL(), movieTrackDuration(staged->movieURL()));
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "The interrupted capture in %s is left as it is: %s", stagingURL.c_str(),
                  describeError(error).c_str());
        return std::nullopt;
    }
    // A publication cut off while writing the events left its partial file.
    removePartialFiles(stagingURL);
    RecoveredCapture result{stagingURL, {}, false, {}};
    try {
        result.packageURL = publishKeepingPixels(staged, events).url;
        result.published = true;
    } catch (const UnpublishedCaptureError& error) {
        qCWarning(lcCapture, "The interrupted capture in %s was kept as %s: %s", stagingURL.c_str(),
                  error.keptURL().c_str(), error.what());
        // The journal stays with the kept movie.
        result.packageURL = error.keptURL();
        result.reason = error.what();
        return result;
    }
    // Only now that the events are in the package has the journal done its work.
    fs::remove(result.packageURL / CaptureJournal::fileName, error);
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
        } catch (const std::exception& error) {
            // Left as it is; the next launch tries again.
            qCWarning(lcCapture, "The interrupted capture in %s is left for the next launch: %s", stagingURL.c_str(),
                      describeError(error).c_str());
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
