#pragma once

#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Support/Image.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamso::testing {

// What a shell command (an independent decoder, say) prints on standard output.
std::string commandOutput(const std::string& command);

// The names of what `folder` holds, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// The whole of `file`, byte for byte.
std::string fileContents(const std::filesystem::path& file);

// What an independent decoder (ffprobe) reports while it decodes every frame of `movie`: empty for
// a movie that decodes cleanly.
std::string decodingErrors(const std::filesystem::path& movie);

// A folder under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// `value` in the environment variable `name` until the end of the scope, then what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Paints frame `index`, shown at movie time `time`, into `image` (movie pixels).
using FramePainter = std::function<void(BGRAImage& image, int index, double time)>;

// Flat blocks of colour that move one step per frame, with a white marker in the top-left
// corner whose width encodes the frame index: plain to check after a lossy round trip.
void paintMovingPattern(BGRAImage& image, int index, double time);

// A movie written as a capture writes it: HEVC at its fastest, no B-frames, in fragments of
// `fragmentDuration` seconds (none with 0).
MovieWriter::Settings captureMovieSettings(int width, int height, double fragmentDuration);

// `count` times at `fps`, starting at 0.
std::vector<double> uniformFrameTimes(int count, double fps);

struct FixtureOptions {
    Rect captureRect{100, 50, 160, 120};  // global points
    double pointPixelScale = 1;
    std::vector<double> frameTimes = uniformFrameTimes(10, 10);  // movie seconds, increasing
    double firstFrameTime = 1000;                                 // host clock of the first frame
    double duration = 0;  // stopTime - firstFrameTime; 0: one frame interval past the last frame
    std::vector<RecordingEvents::Click> clicks;                  // times on the movie clock
    std::vector<RecordingEvents::CursorSample> cursorSamples;    // times on the movie clock
    MovieWriter::Chroma chroma = MovieWriter::Chroma::yuv444;
    int movieWidth = 0;   // 0: the capture width times the scale
    int movieHeight = 0;  // 0: the capture height times the scale
    FramePainter paint = paintMovingPattern;
};

// The camera the renderer tests render the fixtures with: a critically damped half-second
// spring that zooms to 2 after a click, heads back a second after it, and settles for half a
// second past the recording's end.
inline const CameraTimeline::Configuration fixtureCamera{0.5, 1, 2, 1, 0.5};

// Writes a real package at `package` through StagedCapture: an HEVC "raw.mov" with the painted
// frames at the given times, and the events. Returns the published Recording.
Recording makeRecording(const std::filesystem::path& package, const FixtureOptions& options = {});

// The movie pixel size a fixture gets.
int fixturePixelWidth(const FixtureOptions& options);
int fixturePixelHeight(const FixtureOptions& options);

}  // namespace tamso::testing
