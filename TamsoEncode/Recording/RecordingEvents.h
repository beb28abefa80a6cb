#pragma once

#include "TamsoEncode/Support/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamso {

// The interaction stream of a Recording package ("events.json"): when the first frame was taken,
// when the capture stopped, the captured area, every click and every polled pointer position.
// Times are seconds of the host media clock; locations are global display points.
struct RecordingEvents {
    static constexpr std::int64_t currentVersion = 1;

    struct Click {
        enum class Button { left, right, other };

        double time = 0;
        Point location;
        Button button = Button::left;

        friend bool operator==(const Click&, const Click&) = default;
    };

    struct CursorSample {
        double time = 0;
        Point location;

        friend bool operator==(const CursorSample&, const CursorSample&) = default;
    };

    std::int64_t version = currentVersion;
    double firstFrameTime = 0;
    double stopTime = 0;
    Rect captureRect;
    double pointPixelScale = 1;
    std::vector<Click> clicks;
    std::vector<CursorSample> cursorSamples;
    // Changes of the screen the capture could not keep as frames, when it was too busy; none in a
    // stream that does not say (as streams written before they were counted). Optional in the
    // JSON form ("droppedFrames", a whole number): streams without it stay valid.
    std::optional<std::int64_t> droppedFrames;

    friend bool operator==(const RecordingEvents&, const RecordingEvents&) = default;

    // A copy on the movie's clock: every time has firstFrameTime subtracted.
    RecordingEvents normalized() const;

    // When a movie of `movieDuration` seconds from the first frame ends: a movie of a single frame
    // still lasts a frame.
    double movieEndTime(double movieDuration) const;

    // Ends the stream at `time`, dropping the clicks and samples that came after it: a movie that
    // ends there has no frames for them.
    void endAt(double time);

    // The pointer position at `time`, interpolated linearly between the samples around it and
    // held at either end; none only without samples.
    std::optional<Point> cursorLocation(double time) const;

    // The compact JSON form with keys sorted at every level. Throws EventsEncodingError when a
    // number is not finite.
    std::string encoded() const;

    // Parses the JSON form; every key is required, other keys are ignored. Throws
    // EventsDecodingError with a readable reason.
    static RecordingEvents decode(std::string_view json);
    // The same from `json`, read to its end; a syntax error names its line and column when the
    // stream can be read again from its start. Errors of reading pass through.
    static RecordingEvents decode(std::istream& json);

    // Encodes and writes the value atomically; nothing is written when encoding fails.
    void write(const std::filesystem::path& url) const;
};

std::string_view rawValue(RecordingEvents::Click::Button button);
std::optional<RecordingEvents::Click::Button> buttonFromRawValue(std::string_view raw);

class EventsEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EventsDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamso
