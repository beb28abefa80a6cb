/*
 * Test helpers: running shell commands, reading folders and files, probing movies with ffprobe,
 * and temporary folders. makeRecording builds a real package: it stages a capture, paints each
 * frame with FixtureOptions::paint, and encodes the frames to HEVC through MovieWriter. It then
 * shifts click and cursor times from the movie clock to the host clock and publishes the events.
 */
#include "RecordingFixture.h"

#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/UUID.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tamso::testing {
namespace fs = std::filesystem;

std::string commandOutput(const std::string& command) {
    std::string output;
    // Only stdout goes through the pipe; callers append 2>&1 when they want stderr too.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not run " + command);
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    ::pclose(pipe);
    return output;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, so comparisons do not depend on the order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileContents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string decodingErrors(const fs::path& movie) {
    // The redirections are applied in order: stderr goes to the pipe, then stdout is discarded, so
    // only ffprobe's errors come back.
    return commandOutput("ffprobe -v error -count_frames -show_entries stream=nb_read_frames '" + movie.string() +
                         "' 2>&1 >/dev/null");
}

TemporaryDirectory::TemporaryDirectory()
    : path_(fs::temp_directory_path() / ("tamso-test-" + makeUUIDString())) {
    fs::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
}

namespace {

void fill(BGRAImage& image, int x0, int y0, int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // The rectangle is clipped to the image, so negative or overhanging coordinates are allowed.
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + height); ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + width); ++x) {
            row[x * 4 + 0] = b;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = r;
            row[x * 4 + 3] = 255;
        }
    }
}

}  // namespace

void paintMovingPattern(BGRAImage& image, int index, double) {
    fill(image, 0, 0, image.width, image.height, 40, 40, 40);
    const int block = std::max(4, image.height / 4);
    const int step = std::max(1, image.width / 20);
    // The horizontal position wraps within width − block. At 160 × 120, block is 30 and step is 8,
    // so frame 5 sits at x = 40.
    fill(image, (index * step) % std::max(1, image.width - block), image.height / 2, block, block, 30, 60, 200);
    fill(image, image.width / 2, (index * step) % std::max(1, image.height - block / 2), block / 2, block / 2, 60, 190, 40);
    // The marker is 4 + 2 × (index mod 16) wide: frame 3 gives 10 pixels, and the pattern repeats
    // every 16 frames.
    fill(image, 0, 0, 4 + 2 * (index % 16), 4, 235, 235, 235);
}

MovieWriter::Settings captureMovieSettings(int width, int height, double fragmentDuration) {
    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = width;
    settings.height = height;
    settings.preset = "ultrafast";
    settings.maxBFrames = 0;
    settings.fragmented = true;
    settings.fragmentDuration = fragmentDuration;
    return settings;
}

std::vector<double> uniformFrameTimes(int count, double fps) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(i / fps);
    return times;
}

int fixturePixelWidth(const FixtureOptions& options) {
    if (options.movieWidth > 0) return options.movieWidth;
    return static_cast<int>(std::lround(options.captureRect.width() * options.pointPixelScale));
}

int fixturePixelHeight(const FixtureOptions& options) {
    if (options.movieHeight > 0) return options.movieHeight;
    return static_cast<int>(std::lround(options.captureRect.height() * options.pointPixelScale));
}

Recording makeRecording(const fs::path& package, const FixtureOptions& options) {
    if (options.frameTimes.empty()) throw std::invalid_argument("a fixture needs at least one frame");
    auto staged = Recording::stageCapture(package);

    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = fixturePixelWidth(options);
    settings.height = fixturePixelHeight(options);
    settings.chroma = options.chroma;
    settings.preset = "ultrafast";
    settings.maxBFrames = 0;
    settings.averageBitRate = 4'000'000;
    // The interval is taken from the first two times, or 0.1 s for a single frame; it sets the
    // frame rate, and below it the default duration.
    const double interval = options.frameTimes.size() > 1 ? options.frameTimes[1] - options.frameTimes[0] : 0.1;
    settings.frameRate = 1 / interval;
    {
        MovieWriter writer(staged->movieURL(), settings);
        BGRAImage image(settings.width, settings.height);
        for (std::size_t i = 0; i < options.frameTimes.size(); ++i) {
            options.paint(image, static_cast<int>(i), options.frameTimes[i]);
            writer.append(image.pixels.data(), image.bytesPerRow,
                          std::llround(options.frameTimes[i] * settings.timeBase));
        }
        writer.finish();
    }

    RecordingEvents events;
    events.firstFrameTime = options.firstFrameTime;
    // By default, the recording ends one interval after the last frame.
    const double duration = options.duration > 0 ? options.duration : options.frameTimes.back() + interval;
    events.stopTime = options.firstFrameTime + duration;
    events.captureRect = options.captureRect;
    events.pointPixelScale = options.pointPixelScale;
    for (auto click : options.clicks) {
        // Fixture times are on the movie clock; adding firstFrameTime moves them to the host clock
        // the events use.
        click.time += options.firstFrameTime;
        events.clicks.push_back(click);
    }
    for (auto sample : options.cursorSamples) {
        sample.time += options.firstFrameTime;
        events.cursorSamples.push_back(sample);
    }
    return staged->publish(events);
}

}  // namespace tamso::testing
