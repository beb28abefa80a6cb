/*
 * Keeps the capture journal: an append-only file of newline-ended lines, each an encoded
 * RecordingEvents. The constructor writes the geometry line first, append adds one line per call,
 * and remove closes and deletes the file. read reverses this: it splits the text into lines, takes
 * the geometry from the first, merges the clicks and samples of the rest, skipping any line that
 * fails to decode, and sorts them by time.
 */
#include "Tamso/Capture/CaptureJournal.h"

#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamso {

// O_EXCL makes open fail when a journal already exists in the folder, so an earlier one is never
// overwritten; fd_ then holds -1.
CaptureJournal::CaptureJournal(const std::filesystem::path& folder, const Rect& captureRect, double pointPixelScale)
    : url_(folder / fileName),
      fd_(::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)) {
    // A journal that could not be created only logs a warning; every later writeLine returns at
    // once, and the capture goes on.
    if (fd_ < 0)
        qCWarning(lcCapture, "The capture journal %s could not be created: %s", url_.c_str(),
                  describeSystemError(errno).c_str());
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
    // A negative fd_ means the journal was never created, stopped after a failed write, or was
    // removed.
    if (fd_ < 0) return;
    std::string text;
    try {
        text = line.encoded() + "\n";
    } catch (const EventsEncodingError& error) {
        qCWarning(lcCapture, "A line of the capture journal was left out: %s", error.what());
        return;
    }
    std::string_view rest = text;
    // write may take only part of the buffer, so the loop resends the rest until the whole line is
    // out.
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        // A zero count is treated as a failure too, or the loop could spin forever.
        if (written <= 0) {
            // A full disk, as a rule: later lines would follow a torn one, so stop here.
            qCWarning(lcCapture, "The capture journal %s stops: %s", url_.c_str(),
                      written < 0 ? describeSystemError(errno).c_str() : "nothing was written");
            ::close(fd_);
            // With -1, later writes and the destructor leave the closed descriptor alone.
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
    // The error is ignored, so a file that was never created is not a failure.
    std::filesystem::remove(url_, ignored);
}

namespace {

// The lines of `text`, without their ends.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        // find gives npos for a last line with no newline; min clamps it to the size. For example,
        // "a\nb" gives "a", then "b", and a trailing newline adds no empty line.
        const std::size_t end = std::min(text.find('\n'), text.size());
        result.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return result;
}

// The stream one line holds; none for a line torn by a write that was cut off.
std::optional<RecordingEvents> decodedLine(std::string_view line) {
    try {
        return RecordingEvents::decode(line);
    } catch (const EventsDecodingError& error) {
        qCWarning(lcCapture, "A line of a capture journal was skipped: %s", error.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<RecordingEvents> CaptureJournal::read(const std::filesystem::path& folder, double movieDuration) {
    std::string text;
    try {
        // The size limit grows with movieDuration.
        text = readEventsText(folder / fileName, eventsSizeLimit(movieDuration));
    } catch (const RecordingError& error) {
        qCWarning(lcCapture, "The capture journal in %s could not be read: %s", folder.c_str(), error.what());
        return std::nullopt;
    }
    const std::vector<std::string_view> journal = lines(text);
    RecordingEvents events;
    if (const std::optional<RecordingEvents> geometry = journal.empty() ? std::nullopt : decodedLine(journal.front());
        geometry && validCaptureGeometry(geometry->captureRect, geometry->pointPixelScale)) {
        events.captureRect = geometry->captureRect;
        events.pointPixelScale = geometry->pointPixelScale;
    }
    bool timed = false;
    // Starts at 1 to skip the geometry line.
    for (std::size_t index = 1; index < journal.size(); ++index) {
        const std::optional<RecordingEvents> line = decodedLine(journal[index]);
        if (!line) continue;
        // exchange returns the old flag, so only the first line that decodes sets firstFrameTime.
        if (!std::exchange(timed, true)) events.firstFrameTime = line->firstFrameTime;
        // A later count replaces an earlier one, so the last line with a count wins.
        if (line->droppedFrames) events.droppedFrames = line->droppedFrames;
        events.clicks.insert(events.clicks.end(), line->clicks.begin(), line->clicks.end());
        events.cursorSamples.insert(events.cursorSamples.end(), line->cursorSamples.begin(), line->cursorSamples.end());
    }
    const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // stable_sort keeps entries with equal times in journal order.
    std::stable_sort(events.clicks.begin(), events.clicks.end(), byTime);
    std::stable_sort(events.cursorSamples.begin(), events.cursorSamples.end(), byTime);
    events.endAt(events.movieEndTime(movieDuration));
    return events;
}

}  // namespace tamso
