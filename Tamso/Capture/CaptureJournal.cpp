#include "Tamso/Capture/CaptureJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace tamso {

CaptureJournal::CaptureJournal(const std::filesystem::path& folder, const Rect& captureRect, double pointPixelScale)
    : url_(folder / fileName),
      fd_(::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)) {
    RecordingEvents geometry;
    geometry.captureRect = captureRect;
    geometry.pointPixelScale = pointPixelScale;
    writeLine(geometry);
}

CaptureJournal::~CaptureJournal() {
    if (fd_ >= 0) ::close(fd_);
}

void CaptureJournal::append(double firstFrameTime, double now, const std::vector<RecordingEvents::Click>& clicks,
                            const std::vector<RecordingEvents::CursorSample>& cursorSamples,
                            std::int64_t droppedFrames) {
    RecordingEvents line;
    line.firstFrameTime = firstFrameTime;
    line.stopTime = now;
    line.clicks = clicks;
    line.cursorSamples = cursorSamples;
    line.droppedFrames = droppedFrames;
    writeLine(line);
}

void CaptureJournal::writeLine(const RecordingEvents& line) {
    if (fd_ < 0) return;
    std::string text;
    try {
        text = line.encoded() + "\n";
    } catch (const EventsEncodingError&) {
        return;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written <= 0) {
            // A full disk, as a rule: later lines would follow a torn one, so stop here.
            ::close(fd_);
            fd_ = -1;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void CaptureJournal::remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    std::filesystem::remove(url_, ignored);
}

std::optional<RecordingEvents> CaptureJournal::read(const std::filesystem::path& folder, double movieDuration) {
    std::ifstream file(folder / fileName);
    std::string text;
    if (!file || !std::getline(file, text)) return std::nullopt;
    RecordingEvents events;
    try {
        events = RecordingEvents::decode(text);
    } catch (const EventsDecodingError&) {
        return std::nullopt;
    }
    events.version = RecordingEvents::currentVersion;
    events.firstFrameTime = 0;
    events.stopTime = 0;
    events.clicks.clear();
    events.cursorSamples.clear();
    bool timed = false;
    while (std::getline(file, text)) {
        RecordingEvents line;
        try {
            line = RecordingEvents::decode(text);
        } catch (const EventsDecodingError&) {
            continue;
        }
        if (!timed) events.firstFrameTime = line.firstFrameTime;
        timed = true;
        events.stopTime = std::max(events.stopTime, line.stopTime);
        if (line.droppedFrames) events.droppedFrames = line.droppedFrames;
        events.clicks.insert(events.clicks.end(), line.clicks.begin(), line.clicks.end());
        events.cursorSamples.insert(events.cursorSamples.end(), line.cursorSamples.begin(), line.cursorSamples.end());
    }
    // A movie of a single frame still lasts a frame.
    const double movieEnd = events.firstFrameTime + std::max(movieDuration, 1.0 / 60);
    events.stopTime = std::max(events.stopTime, movieEnd);
    const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    std::stable_sort(events.clicks.begin(), events.clicks.end(), byTime);
    std::stable_sort(events.cursorSamples.begin(), events.cursorSamples.end(), byTime);
    return events;
}

}  // namespace tamso
