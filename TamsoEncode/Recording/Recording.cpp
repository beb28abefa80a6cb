#include "TamsoEncode/Recording/Recording.h"

#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/ErrorDescription.h"
#include "TamsoEncode/Support/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <istream>
#include <iterator>
#include <streambuf>
#include <system_error>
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

[[noreturn]] void unreadableEvents(const fs::path& file, const std::string& why) {
    throw RecordingError::invalidEvents("The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be " + why);
}

// Read past the limit it was given: a file that grows while it is read.
struct EventsTooLarge {};

// Reads an open file in blocks, at most `limit` bytes, and can start again from the beginning.
class EventsFileBuffer : public std::streambuf {
public:
    EventsFileBuffer(int fd, std::uintmax_t limit) : fd_(fd), limit_(limit) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw std::system_error(errno, std::generic_category());
        if (n == 0) return traits_type::eof();
        read_ += static_cast<std::uintmax_t>(n);
        if (read_ > limit_) throw EventsTooLarge{};
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        if (position != pos_type(0) || ::lseek(fd_, 0, SEEK_SET) != 0) return pos_type(off_type(-1));
        read_ = 0;
        setg(buffer_, buffer_, buffer_);
        return position;
    }

private:
    int fd_;
    std::uintmax_t limit_;
    std::uintmax_t read_ = 0;
    char buffer_[1 << 16];
};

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

const std::string tooLargeForItsLength = "read: it is larger than a recording of its length needs.";

// A file of interaction data opened for reading, only as a regular file of at most `limit` bytes:
// a device or a FIFO in its place would never end or never answer.
struct OpenedEventsFile {
    OpenedEventsFile(const fs::path& file, std::uintmax_t limit) : file(file) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) unreadableEvents(file, "opened. (" + describeSystemError(errno) + ")");
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            unreadableEvents(file, "read: it is not a regular file.");
        }
        size = static_cast<std::uintmax_t>(status.st_size);
        if (size > limit) {
            ::close(fd);
            unreadableEvents(file, tooLargeForItsLength);
        }
    }
    ~OpenedEventsFile() { ::close(fd); }
    OpenedEventsFile(const OpenedEventsFile&) = delete;
    OpenedEventsFile& operator=(const OpenedEventsFile&) = delete;

    // Runs `read`, reporting a file that grew past its limit or could not be read as unreadable.
    template <typename Read>
    void guard(Read&& read) const {
        try {
            read();
        } catch (const EventsTooLarge&) {
            unreadableEvents(file, tooLargeForItsLength);
        } catch (const std::system_error& error) {
            unreadableEvents(file, "read. (" + describeSystemError(error.code().value()) + ")");
        }
    }

    const fs::path& file;
    int fd = -1;
    std::uintmax_t size = 0;
};

// Reads and decodes events.json. Its size is checked once more when the stream has said how long
// the recording is.
RecordingEvents readEvents(const fs::path& file) {
    const OpenedEventsFile opened(file, eventsSizeLimit(longestDuration));
    EventsFileBuffer buffer(opened.fd, eventsSizeLimit(longestDuration));
    std::istream input(&buffer);
    RecordingEvents events;
    opened.guard([&] {
        try {
            events = RecordingEvents::decode(input);
        } catch (const EventsDecodingError& decodingError) {
            throw RecordingError::invalidEvents(decodingError.what());
        }
    });
    if (opened.size > eventsSizeLimit(events.stopTime - events.firstFrameTime))
        unreadableEvents(file, tooLargeForItsLength);
    return events;
}

}  // namespace

std::uintmax_t eventsSizeLimit(double seconds) {
    constexpr std::uintmax_t floor = 64 << 20;
    constexpr double bytesPerSecond = 16 << 10;
    if (!(seconds > 0)) return floor;
    return std::max(floor, static_cast<std::uintmax_t>(std::ceil(std::min(seconds, longestDuration) * bytesPerSecond)));
}

RecordingEvents readEventsFile(const fs::path& file) { return readEvents(file); }

std::string readEventsText(const fs::path& file, std::uintmax_t limit) {
    const OpenedEventsFile opened(file, limit);
    EventsFileBuffer buffer(opened.fd, limit);
    std::string text;
    text.reserve(static_cast<std::size_t>(opened.size));
    opened.guard([&] { text.assign(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>()); });
    return text;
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

    recording.events = readEvents(recording.url / "events.json");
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
