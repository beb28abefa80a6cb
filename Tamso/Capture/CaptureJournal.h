#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tamso {

// The interaction stream of a running capture, kept on disk beside its movie as it grows, so a
// capture whose process dies can still be published with its clicks and pointer samples. One
// line per write: first the capture's geometry, then, about twice a second, the clicks and
// samples that came since the last line, with the first frame's time, the time of writing and the
// frames dropped so far.
// Each line is an interaction stream in its JSON form. Writing is best effort: a journal that
// cannot be written stops, and the capture goes on.
class CaptureJournal {
public:
    static constexpr const char* fileName = "events.journal";

    CaptureJournal(const std::filesystem::path& folder, const Rect& captureRect, double pointPixelScale);
    ~CaptureJournal();
    CaptureJournal(const CaptureJournal&) = delete;
    CaptureJournal& operator=(const CaptureJournal&) = delete;

    // Appends one line with the clicks and samples that came since the last one.
    void append(double firstFrameTime, double now, const std::vector<RecordingEvents::Click>& clicks,
                const std::vector<RecordingEvents::CursorSample>& cursorSamples, std::int64_t droppedFrames);

    // Stops writing and deletes the file.
    void remove();

    // The stream the journal in `folder` holds, to go with a movie of `movieDuration` seconds: the
    // geometry of its first line, or an empty capture rectangle when that line does not read or
    // its geometry is not valid; the first frame's time of the other lines, which also give the
    // clicks and samples (sorted by time); it ends where the movie ends, with what came later
    // dropped, and the frames dropped by the last line that counts them. Without a line after the
    // geometry it is the movie's own time line, from 0, with no clicks or samples. A torn line is
    // skipped. None when there is no journal, or it is not a file that a package's events could
    // be read from (a regular file of bounded size).
    static std::optional<RecordingEvents> read(const std::filesystem::path& folder, double movieDuration);

private:
    void writeLine(const RecordingEvents& line);

    std::filesystem::path url_;
    int fd_ = -1;
};

}  // namespace tamso
