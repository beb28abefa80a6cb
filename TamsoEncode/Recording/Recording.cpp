#include "TamsoEncode/Recording/Recording.h"

#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The most events.json may hold: hours of continuous pointer movement, far below what would
// hurt to parse.
constexpr std::uintmax_t eventsSizeLimit = 64 << 20;

[[noreturn]] void unreadableEvents(const fs::path& file, const std::string& why) {
    throw RecordingError::invalidEvents("The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be " + why);
}

// Reads events.json whole, only as a regular file of bounded size: a device or a FIFO in its
// place would never end or never answer.
std::string readEvents(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) unreadableEvents(file, std::string("opened. (") + std::strerror(errno) + ")");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) unreadableEvents(file, "read: it is not a regular file.");
    if (static_cast<std::uintmax_t>(status.st_size) > eventsSizeLimit)
        unreadableEvents(file, "read: it is larger than 64 MB.");
    std::string contents;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) unreadableEvents(file, std::string("read. (") + std::strerror(errno) + ")");
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > eventsSizeLimit) unreadableEvents(file, "read: it is larger than 64 MB.");
    }
    return contents;
}

// Beyond these a package is damaged, not a capture: no display is that large, and no capture
// lasts longer than a day.
constexpr double longestDuration = 24 * 60 * 60;       // seconds
constexpr double largestCoordinate = 1e7;              // points from the main display's origin
constexpr double largestPixelSide = 65536;             // pixels of the captured area per side

bool withinReach(Point p) { return std::abs(p.x) <= largestCoordinate && std::abs(p.y) <= largestCoordinate; }

template <typename Event>
bool timesNeverDecrease(const std::vector<Event>& events) {
    // Written as "each time <= the next" so that a NaN fails the test.
    for (std::size_t i = 1; i < events.size(); ++i)
        if (!(events[i - 1].time <= events[i].time)) return false;
    return true;
}

// Finite times, and locations finite and on some display.
template <typename Event>
bool allFinite(const std::vector<Event>& events) {
    return std::all_of(events.begin(), events.end(),
                       [](const Event& e) { return std::isfinite(e.time) && withinReach(e.location); });
}

}  // namespace

std::string readEventsFile(const fs::path& file) {
    return readEvents(file);
}

bool validCaptureGeometry(const Rect& rect, double scale) {
    // Written so that NaN fails every comparison; the pixel sides bound the size rules' arithmetic.
    const auto pixelSide = [scale](double points) { return points * scale; };
    return withinReach(rect.origin) && rect.width() > 0 && rect.height() > 0 && scale > 0 &&
           pixelSide(rect.width()) >= 1 && pixelSide(rect.height()) >= 1 &&
           pixelSide(rect.width()) <= largestPixelSide && pixelSide(rect.height()) <= largestPixelSide;
}

void validate(const RecordingEvents& events) {
    if (events.version != RecordingEvents::currentVersion) throw RecordingError::unsupportedVersion(events.version);

    if (!(std::isfinite(events.firstFrameTime) && std::isfinite(events.stopTime) &&
          events.firstFrameTime < events.stopTime && events.stopTime - events.firstFrameTime <= longestDuration))
        throw RecordingError::invalidEvents("The recording duration is invalid.");

    if (!validCaptureGeometry(events.captureRect, events.pointPixelScale))
        throw RecordingError::invalidEvents("The capture geometry is invalid.");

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
