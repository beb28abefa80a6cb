#include "TamsoEncode/Recording/Recording.h"

#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tamso {
namespace fs = std::filesystem;

namespace {

constexpr double posterLimit = 2048;

bool hasMovie(const fs::path& movie) {
    std::error_code error;
    const auto status = fs::status(movie, error);
    if (error || !fs::is_regular_file(status)) return false;
    const auto size = fs::file_size(movie, error);
    return !error && size > 0;
}

std::string readEvents(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        const int error = errno;
        throw RecordingError::invalidEvents("The file “" + file.filename().string() +
                                            "” couldn’t be opened. (" + std::strerror(error) + ")");
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        throw RecordingError::invalidEvents("The file “" + file.filename().string() + "” couldn’t be read.");
    return std::move(contents).str();
}

template <typename Event>
bool timesNeverDecrease(const std::vector<Event>& events) {
    // Written as "each time <= the next" so that a NaN fails the test.
    for (std::size_t i = 1; i < events.size(); ++i)
        if (!(events[i - 1].time <= events[i].time)) return false;
    return true;
}

template <typename Event>
bool allFinite(const std::vector<Event>& events) {
    return std::all_of(events.begin(), events.end(), [](const Event& e) {
        return std::isfinite(e.time) && std::isfinite(e.location.x) && std::isfinite(e.location.y);
    });
}

}  // namespace

void validate(const RecordingEvents& events) {
    if (events.version != RecordingEvents::currentVersion) throw RecordingError::unsupportedVersion(events.version);

    if (!(std::isfinite(events.firstFrameTime) && std::isfinite(events.stopTime) &&
          events.firstFrameTime < events.stopTime))
        throw RecordingError::invalidEvents("The recording duration is invalid.");

    const Rect& rect = events.captureRect;
    const bool geometryValid = std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
                               std::isfinite(rect.width()) && rect.width() > 0 &&
                               std::isfinite(rect.height()) && rect.height() > 0 &&
                               std::isfinite(events.pointPixelScale) && events.pointPixelScale > 0;
    if (!geometryValid) throw RecordingError::invalidEvents("The capture geometry is invalid.");

    if (!timesNeverDecrease(events.clicks) || !timesNeverDecrease(events.cursorSamples) ||
        !allFinite(events.clicks) || !allFinite(events.cursorSamples))
        throw RecordingError::invalidEvents("The interaction stream is invalid.");
}

Recording Recording::open(const fs::path& url) {
    Recording recording;
    recording.url = standardizedPath(url);

    std::error_code error;
    if (!fs::is_directory(recording.url, error)) throw RecordingError::notARecording(recording.url);

    recording.movieURL = recording.url / "raw.mov";
    if (!hasMovie(recording.movieURL)) throw RecordingError::missingMovie();

    const std::string json = readEvents(recording.url / "events.json");
    try {
        recording.events = RecordingEvents::decode(json);
    } catch (const EventsDecodingError& decodingError) {
        throw RecordingError::invalidEvents(decodingError.what());
    }
    validate(recording.events);

    const RecordingEvents& events = recording.events;
    recording.duration = events.stopTime - events.firstFrameTime;
    recording.sourceSize = {events.captureRect.width() * events.pointPixelScale,
                            events.captureRect.height() * events.pointPixelScale};
    return recording;
}

std::shared_ptr<StagedCapture> Recording::stageCapture(const fs::path& url) {
    return StagedCapture::make(url);
}

BGRAImage Recording::posterImage() const {
    MovieReader reader(movieURL);
    auto frame = reader.nextFrame();
    if (!frame) throw MediaError("The movie has no frames.");
    const Size size = reader.pixelSize();
    const double scale = std::min({1.0, posterLimit / size.width, posterLimit / size.height});
    const int width = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    return frame->toBGRA(width, height);
}

}  // namespace tamso
