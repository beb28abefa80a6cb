// gif-export-bench RECORDING.tamso [--quality Q] [--width W] [--runs N]
//
// The three GIF paths on the same composed frames of a Recording (zoom off, no pointer, no
// ripples), interleaved in every run so that they meet the same load:
//   engine   the engine's own writer and median-cut quantizer (RecordingRenderer::renderGIF
//            with no backend installed): the whole render, composing included;
//   outside  libdravlib's backends installed as the application does at launch: the whole
//            render, and apart from it the library's encoding alone (reading the staged frames
//            back from disk included);
//   ffmpeg   palettegen=max_colors=256:stats_mode=diff and
//            paletteuse=dither=sierra2_4a:diff_mode=rectangle on the composed frames, read
//            from a raw file: encoding alone.
// Prints bytes, wall time and the PSNR of the decoded GIF (FFmpeg's decoder, frames repeated
// to the frame rate) against the composed frames, per run and as medians, with the load.

#include "Tamso/Shell/DravlibBackends.h"
#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/UUID.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tamso;
using bench::loadAverage;
using bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Defaults are quality 0.5, an 800-pixel output width and three runs.
struct Arguments {
    fs::path recording;
    double quality = 0.5;
    std::int64_t width = 800;
    int runs = 3;
};

// The first plain word is the recording. atof, atoll and atoi give 0 for text that isn't a number.
Arguments parse(int argc, char** argv) {
    Arguments a;
    bench::ArgumentWalk walk(argc, argv, "gif-export-bench",
                             "gif-export-bench RECORDING.tamso [--quality Q] [--width W] [--runs N]");
    while (walk.next()) {
        const std::string& key = walk.key();
        if (key == "--quality") a.quality = std::atof(walk.value().c_str());
        else if (key == "--width") a.width = std::atoll(walk.value().c_str());
        else if (key == "--runs") a.runs = std::atoi(walk.value().c_str());
        else if (walk.isOption()) walk.fail("unknown option " + key);
        else if (a.recording.empty()) a.recording = key;
        else walk.fail("more than one recording");
    }
    if (a.recording.empty()) walk.fail("no recording");
    // The negated range also rejects a NaN quality. Non-numeric runs or width become 0 and fail,
    // but a non-numeric quality of 0 passes.
    if (!(a.quality >= 0 && a.quality <= 1) || a.runs < 1 || a.width < 2) walk.fail("bad quality, width or runs");
    return a;
}

// The exporter's camera with automatic zoom off.
const CameraTimeline::Configuration camera{0.8, 1.0, 1.0, 1.8, 1.0};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Composes every frame once, as the renderer does, into a raw RGBA file; returns the count.
std::int64_t dumpFrames(const Recording& recording, const RecordingRenderer::GIFOptions& options, const fs::path& file,
                        int& width, int& height) {
    // The composer gets the renderer's options and the camera with zoom off, so the raw frames
    // match what the render composes.
    auto composer = FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                                        options.clickRipples, options.fps);
    width = composer->outWidth();
    height = composer->outHeight();
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < composer->frameCount(); ++i) {
        const BGRAImage* frame = composer->frame(i);
        // Every path must encode and be compared against the same frame count, so a frame that
        // composes to nothing ends the bench.
        if (!frame) {
            std::fprintf(stderr, "frame %lld composes to nothing; the paths would not see the same frames\n",
                         static_cast<long long>(i));
            std::exit(1);
        }
        // Reorders BGRA to RGBA with alpha 255. Reading through row(y) means the image's rows need
        // not be packed.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* s = frame->row(y) + x * 4;
                std::uint8_t* d = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            }
        // Frames are stored back to back, width × height × 4 bytes each; for example, an 800 × 500
        // frame takes 1,600,000 bytes.
        out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        ++count;
    }
    return count;
}

// The outside GIF backend, timed.
class TimedBackend final : public GIFAnimationBackend {
public:
    // Wraps its own DravlibGIFBackend and times only encodeAnimation. lastSeconds is overwritten
    // on each call and read by main right after the render.
    void encodeAnimation(int width, int height, int frameCount, int delay, const FrameReader& readFrame,
                         const ByteWriter& write) override {
        const auto start = Clock::now();
        inner_.encodeAnimation(width, height, frameCount, delay, readFrame, write);
        lastSeconds = seconds(start);
    }
    double lastSeconds = 0;

private:
    DravlibGIFBackend inner_;
};

// PSNR of a GIF, decoded by FFmpeg and repeated to the frame rate, against the composed frames.
double psnr(const fs::path& gif, const fs::path& frames, int width, int height, double fps, std::int64_t count,
            std::int64_t& decoded) {
    // A constant frame rate makes FFmpeg repeat a GIF frame held over several periods, so decoded
    // frames line up one to one with composed frames.
    const std::string command = "ffmpeg -v error -i '" + gif.string() + "' -f rawvideo -pix_fmt rgb24 -fps_mode cfr -r " +
                                std::to_string(fps) + " -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::ifstream source(frames, std::ios::binary);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> rgb(pixels * 3), rgba(pixels * 4);
    double squared = 0;
    decoded = 0;
    // Stops at count frames or at a short read from the pipe. The composed file is read in step,
    // and alpha is left out of the error.
    while (decoded < count && std::fread(rgb.data(), 1, rgb.size(), pipe.get()) == rgb.size()) {
        source.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        for (std::size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) {
                const double d = double(rgb[i * 3 + c]) - double(rgba[i * 4 + c]);
                squared += d * d;
            }
        ++decoded;
    }
    // Drains what is left so FFmpeg is not blocked writing to a full pipe when pclose waits for
    // it.
    std::vector<std::uint8_t> rest(65536);
    while (std::fread(rest.data(), 1, rest.size(), pipe.get()) > 0) {}
    // Averages over decoded × pixels × 3 channel values; for example, an MSE of 10 gives 10 ×
    // log10(65025 / 10) ≈ 38.13 dB.
    const double mse = squared / (double(decoded) * double(pixels) * 3);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Holds one entry per path, gathered across runs. bytes and file come from the last run, and that
// file is the one compared for PSNR.
struct Result {
    std::vector<double> walls;
    std::vector<double> encodeWalls;  // outside only
    std::int64_t bytes = 0;
    fs::path file;
};

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    const Recording recording = Recording::open(arguments.recording);
    // Zoom is off and there is no pointer. Ripples are switched off on the line after.
    RecordingRenderer::GIFOptions options =
        gifOptions({arguments.quality, ExportResolution::width(static_cast<double>(arguments.width))},
                   recording.sourceSize, std::nullopt);
    options.clickRipples = false;

    // A UUID gives each invocation its own folder. The folder and all outputs in it are removed at
    // the end.
    const fs::path folder = fs::temp_directory_path() / ("gif-export-bench-" + makeUUIDString());
    fs::create_directories(folder);
    const fs::path frames = folder / "frames.rgba";
    int width = 0, height = 0;
    const auto composeStart = Clock::now();
    // Also sets width and height. Composing happens here once and is kept out of every path's wall
    // time.
    const std::int64_t count = dumpFrames(recording, options, frames, width, height);
    std::printf("recording %s: %.0f × %.0f, %.2f s → %d × %d at %g fps, %lld frames (composed once in %.2f s)\n",
                arguments.recording.c_str(), recording.sourceSize.width, recording.sourceSize.height,
                recording.duration, width, height, options.fps, static_cast<long long>(count), seconds(composeStart));
    std::printf("load average at start: %s\n", loadAverage().c_str());
    std::fflush(stdout);

    // Saved before any install, so engine runs can undo the palette backend that
    // installDravlibBackends puts in place.
    const auto savedQuantizer = QuantizerBackendRegistry::shared();
    const auto timed = std::make_shared<TimedBackend>();
    std::map<std::string, Result> results;
    const char* order[] = {"engine", "outside", "ffmpeg"};
    for (int run = 0; run < arguments.runs; ++run) {
        for (int k = 0; k < 3; ++k) {
            // The order rotates so that no path always meets the same phase of the load.
            const std::string path = order[(k + run) % 3];
            // The map entry is created on first use.
            Result& result = results[path];
            result.file = folder / (path + ".gif");
            const auto start = Clock::now();
            // A split feeds the same frames both to palettegen and, with the palette, to
            // paletteuse. -loop 0 loops forever.
            if (path == "ffmpeg") {
                const std::string command =
                    "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(width) + "x" +
                    std::to_string(height) + " -r " + std::to_string(options.fps) + " -i '" + frames.string() +
                    "' -filter_complex 'split[a][b];[a]palettegen=max_colors=256:stats_mode=diff[p];"
                    "[b][p]paletteuse=dither=sierra2_4a:diff_mode=rectangle' -loop 0 '" + result.file.string() + "'";
                // A failure ends the bench with status 1.
                if (std::system(command.c_str()) != 0) {
                    std::fprintf(stderr, "ffmpeg failed\n");
                    return 1;
                }
                result.bytes = static_cast<std::int64_t>(fs::file_size(result.file));
            } else {
                if (path == "outside") {
                    installDravlibBackends();
                    // Replaces the installed GIF backend with the timed wrapper, which keeps the
                    // library's palette backend active.
                    GIFAnimationBackendRegistry::shared() = timed;
                } else {
                    // Without a GIF backend and with the saved quantizer, the render falls back to
                    // the engine's own writer.
                    GIFAnimationBackendRegistry::shared() = nullptr;
                    QuantizerBackendRegistry::shared() = savedQuantizer;
                }
                result.bytes = RecordingRenderer::renderGIF(recording, camera, options, result.file);
            }
            result.walls.push_back(seconds(start));
            // Only the outside path has a separate library-encoding figure.
            if (path == "outside") result.encodeWalls.push_back(timed->lastSeconds);
            std::printf("run %d %-8s %10lld bytes %7.2f s%s; load %s\n", run + 1, path.c_str(),
                        static_cast<long long>(result.bytes), result.walls.back(),
                        path == "outside" ? (" (library encoding " + std::to_string(timed->lastSeconds) + " s)").c_str()
                                          : "",
                        loadAverage().c_str());
            std::fflush(stdout);
        }
    }

    std::printf("\n%-8s %10s %9s %14s %18s\n", "path", "bytes", "PSNR dB", "median wall s", "median encoding s");
    // The summary measures quality on each path's last output.
    for (const char* path : order) {
        const Result& result = results[path];
        std::int64_t decoded = 0;
        const double quality = psnr(result.file, frames, width, height, options.fps, count, decoded);
        // The outside path reports the library's encoding time. The ffmpeg path's whole wall time
        // is encoding alone. The engine path has no separate figure and prints nan.
        const double encoding = std::string(path) == "outside" ? median(result.encodeWalls)
                                : std::string(path) == "ffmpeg" ? median(result.walls)
                                                                : NAN;
        std::printf("%-8s %10lld %9.3f %14.2f %18.2f   (%lld of %lld frames compared)\n", path,
                    static_cast<long long>(result.bytes), quality, median(result.walls), encoding,
                    static_cast<long long>(decoded), static_cast<long long>(count));
    }
    std::printf("load average at end: %s\n", loadAverage().c_str());
    // Removes the raw frames and every GIF.
    fs::remove_all(folder);
    return 0;
}
