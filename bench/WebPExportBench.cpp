// webp-export-bench RECORDING.tamso [--quality Q] [--runs N]
// webp-export-bench RECORDING.tamso [--quality Q] --dump-frames DIR
// webp-export-bench --frames-of EXPORT.webp --dump-frames DIR
//
// Times a WebP export of a Recording through RecordingRenderer::renderWebP (movie decoding,
// composing and encoding) against libwebp's own img2webp with the same fixed settings
// (-lossless -q 75 -m 5 -min_size) on the same composed frames and durations, in the same run.
// The frames are composed once beforehand and handed to img2webp as PAM files, so img2webp is
// timed on encoding alone: the difference is what the composer and the bridge cost.
// Needs img2webp on PATH (Debian package webp).
// With --dump-frames it only writes the composed frames into DIR as frame-N.pam and prints
//   frames count=N duration_ms=D
// so that a script can time img2webp beside tamso-export. With --frames-of it writes the frames
// of an exported (lossless) animated WebP instead: exactly the frames that export encoded, which
// bench/export-bench hands to img2webp.

#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Render/WebPRenderer.h"
#include "TamsoEncode/Support/UUID.h"
#include "bench/BenchSupport.h"

#include <webp/demux.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

// Declared by hand for posix_spawnp, so img2webp inherits this process's environment, including
// the PATH it is looked up on.
extern char** environ;

namespace {

using namespace tamso;
using bench::loadAverage;
using bench::median;
using bench::processCPUSeconds;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Parsed command line: quality is kept in 0…1 by parse, runs is at least 1, a non-empty dumpFolder
// selects dump mode, and a non-empty framesOf selects the animation-frames mode, which needs no
// recording.
struct Arguments {
    fs::path recording;
    double quality = 0.5;
    int runs = 3;
    fs::path dumpFolder;
    fs::path framesOf;
};

// Known options are matched first, so a bare word becomes the recording only if it is not an
// option; a second bare word fails. atof and atoi give 0 on text that is not a number, so "--runs
// x" becomes 0 and is rejected below, while "--quality x" becomes 0 and passes.
Arguments parse(int argc, char** argv) {
    Arguments a;
    bench::ArgumentWalk walk(argc, argv, "webp-export-bench",
                             "webp-export-bench RECORDING.tamso [--quality Q] [--runs N | --dump-frames DIR]\n"
                             "       webp-export-bench --frames-of EXPORT.webp --dump-frames DIR");
    while (walk.next()) {
        const std::string& key = walk.key();
        if (key == "--quality") a.quality = std::atof(walk.value().c_str());
        else if (key == "--runs") a.runs = std::atoi(walk.value().c_str());
        else if (key == "--dump-frames") a.dumpFolder = walk.value();
        else if (key == "--frames-of") a.framesOf = walk.value();
        else if (walk.isOption()) walk.fail("unknown option " + key);
        else if (a.recording.empty()) a.recording = key;
        else walk.fail("more than one recording");
    }
    if (!a.framesOf.empty() && a.dumpFolder.empty()) walk.fail("--frames-of needs --dump-frames");
    if (a.recording.empty() && a.framesOf.empty()) walk.fail("no recording");
    // Written as a negation so that a NaN quality (from "--quality nan") also fails, since every
    // comparison with NaN is false.
    if (!(a.quality >= 0 && a.quality <= 1) || a.runs < 1) walk.fail("quality must be 0…1 and runs at least 1");
    return a;
}

// A 24-pixel arrow like the desktop theme's, so the pointer costs what it costs in an export.
RecordingRenderer::CursorOptions arrowCursor() {
    // Row y fills pixels 0 to y*2/3, so y=9 fills pixels 0…6 and y=23 fills 0…15. The left edge,
    // the slanted edge and the whole bottom row are black, the inside is white, and every filled
    // pixel is opaque.
    BGRAImage image(16, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x <= std::min(y * 2 / 3, 15); ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            const std::uint8_t level = x == 0 || x == y * 2 / 3 || y == 23 ? 0 : 255;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return {image, {16, 24}, {1, 1}, 1, {0.1, 1.0}};
}

// The exporter's camera with automatic zoom on.
const CameraTimeline::Configuration camera{0.8, 1.0, 2.0, 1.8, 1.0};

// Reads the whole file into memory. A file that cannot be opened gives an empty vector rather than
// an error.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seconds of wall-clock time and of process CPU time (user plus system) for one measured step.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Writes a binary PAM with an RGB_ALPHA tuple type. rgba must hold width*height*4 tightly packed
// bytes, rows top to bottom. Write errors are not checked.
void writePAM(const fs::path& file, int width, int height, const std::uint8_t* rgba) {
    std::ofstream out(file, std::ios::binary);
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(rgba), static_cast<std::streamsize>(width) * height * 4);
}

// Composes every frame as the renderer does and writes it as an RGBA PAM file.
std::vector<fs::path> dumpFrames(const Recording& recording, const RecordingRenderer::WebPOptions& options,
                                 const fs::path& folder, Timing& timing) {
    // The clock starts before FrameComposer::make, so opening the movie is part of the composing
    // time.
    const auto start = Clock::now();
    const double cpuStart = processCPUSeconds(RUSAGE_SELF);
    auto composer = FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                                        options.clickRipples, options.fps);
    std::vector<fs::path> files;
    // One RGBA buffer is sized from the composer's output size and reused for every frame, so each
    // frame must fit within outWidth × outHeight.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(composer->outWidth()) * composer->outHeight() * 4);
    for (std::int64_t i = 0; i < composer->frameCount(); ++i) {
        const BGRAImage* frame = composer->frame(i);
        // A missing frame ends the whole program. img2webp would otherwise be timed on a different
        // frame list than renderWebP encodes.
        if (!frame) {
            std::fprintf(stderr, "frame %lld composes to nothing; img2webp cannot be given the same frames\n",
                         static_cast<long long>(i));
            std::exit(1);
        }
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                const std::uint8_t* s = frame->row(y) + x * 4;
                std::uint8_t* d = rgba.data() + (static_cast<std::size_t>(y) * frame->width + x) * 4;
                // BGRA to RGBA: bytes 0 and 2 are swapped, and alpha is forced to 255 whatever the
                // source holds.
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            }
        files.push_back(folder / ("frame-" + std::to_string(i) + ".pam"));
        writePAM(files.back(), frame->width, frame->height, rgba.data());
    }
    // The time covers composing and also writing the PAM files to disk.
    timing = {std::chrono::duration<double>(Clock::now() - start).count(), processCPUSeconds(RUSAGE_SELF) - cpuStart};
    return files;
}

// The durations of an animated WebP's frames, read from its frame headers without decoding.
std::vector<int> frameDurations(const WebPData& data) {
    std::vector<int> durations;
    // WebPDemux gives null on data it cannot parse, and the loop is then skipped. Frame numbers
    // start at 1. The iterator is released only when one was obtained.
    WebPDemuxer* demuxer = WebPDemux(&data);
    WebPIterator frame;
    if (demuxer && WebPDemuxGetFrame(demuxer, 1, &frame)) {
        do durations.push_back(frame.duration);
        while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demuxer);
    return durations;
}

// The frames an animated WebP shows, one canvas per frame period (the greatest common divisor
// of its frames' durations, since the encoder merges repeated frames into longer ones), as
// frame-N.pam files; prints what the --dump-frames mode prints.
int dumpAnimationFrames(const fs::path& animation, const fs::path& folder) {
    const std::vector<std::uint8_t> bytes = readFile(animation);
    const WebPData data{bytes.data(), bytes.size()};
    const std::vector<int> durations = frameDurations(data);
    int period = 0;
    // std::gcd(0, d) is d, so the first duration seeds the period. For durations 100, 300, 200 the
    // period is 100, and the loop below writes 1, 3 and 2 copies: 6 files. An empty list or
    // all-zero durations leaves 0, which is reported as not animated.
    for (const int duration : durations) period = std::gcd(period, duration);
    WebPAnimDecoderOptions options;
    if (period <= 0 || !WebPAnimDecoderOptionsInit(&options)) {
        std::fprintf(stderr, "webp-export-bench: %s is not an animated WebP\n", animation.c_str());
        return 1;
    }
    // MODE_RGBA matches the PAM tuple type, so decoded canvases are written out without
    // conversion.
    options.color_mode = MODE_RGBA;
    options.use_threads = 1;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info{};
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        std::fprintf(stderr, "webp-export-bench: %s is not an animated WebP\n", animation.c_str());
        WebPAnimDecoderDelete(decoder);
        return 1;
    }
    int count = 0;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The loop stops at whichever ends first, the duration list or the decoder. The canvas belongs
    // to the decoder and is replaced by the next WebPAnimDecoderGetNext, so each frame is written
    // before that call. The timestamp is not used.
    for (std::size_t frame = 0; frame < durations.size() && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp); ++frame)
        for (int repeat = 0; repeat < durations[frame] / period; ++repeat)
            writePAM(folder / ("frame-" + std::to_string(count++) + ".pam"), static_cast<int>(info.canvas_width),
                     static_cast<int>(info.canvas_height), canvas);
    WebPAnimDecoderDelete(decoder);
    // The same output format as --dump-frames, with the period as the duration of each written
    // frame.
    std::printf("frames count=%d duration_ms=%d\n", count, period);
    return 0;
}

// Times the whole renderWebP, including movie decoding and composing, whereas the img2webp side is
// timed on encoding already-composed frames.
Timing renderThroughRenderer(const Recording& recording, const RecordingRenderer::WebPOptions& options,
                             const fs::path& output) {
    const auto start = Clock::now();
    const double cpuStart = processCPUSeconds(RUSAGE_SELF);
    RecordingRenderer::renderWebP(recording, camera, options, output);
    return {std::chrono::duration<double>(Clock::now() - start).count(), processCPUSeconds(RUSAGE_SELF) - cpuStart};
}

Timing encodeWithImg2webp(const std::vector<fs::path>& frames, double frameDuration, const fs::path& output) {
    // -d receives whole milliseconds: the cast truncates, so a duration of 66.7 would be passed as
    // 66.
    std::vector<std::string> arguments{"img2webp", "-min_size", "-loop", "0", "-lossless", "-q", "75", "-m", "5",
                                       "-d", std::to_string(static_cast<long long>(frameDuration))};
    for (const auto& frame : frames) arguments.push_back(frame.string());
    arguments.insert(arguments.end(), {"-o", output.string()});
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's own output goes to /dev/null so it does not mix with the report. Spawning the
    // process falls inside the measured wall time.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child, so the CPU time is img2webp's alone. If
    // the spawn failed there is no child to wait for, and the check below exits.
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Any failure ends the program: a failed spawn, a signal, or a non-zero exit.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "img2webp failed; is it installed (Debian package webp)?\n");
        std::exit(1);
    }
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    // This mode only decodes an existing WebP and never opens a recording.
    if (!arguments.framesOf.empty()) {
        fs::create_directories(arguments.dumpFolder);
        return dumpAnimationFrames(arguments.framesOf, arguments.dumpFolder);
    }
    const Recording recording = Recording::open(arguments.recording);
    const RecordingRenderer::CursorOptions cursor = arrowCursor();
    // Width and fps come from the GIF preset for this quality, so the WebP is rendered at the size
    // and rate that preset gives.
    const RecordingRenderer::GIFOptions base = gifOptions({arguments.quality, std::nullopt}, recording.sourceSize, cursor);
    const RecordingRenderer::WebPOptions options{base.width, base.fps, cursor, true};
    const double frameDuration = webPFrameDuration(options.fps);

    // Dump mode writes the frames and prints their count and the frame duration rounded to whole
    // milliseconds. The composing time is thrown away.
    if (!arguments.dumpFolder.empty()) {
        fs::create_directories(arguments.dumpFolder);
        Timing composing;
        const std::vector<fs::path> frames = dumpFrames(recording, options, arguments.dumpFolder, composing);
        std::printf("frames count=%zu duration_ms=%.0f\n", frames.size(), frameDuration);
        return 0;
    }

    // A UUID-named folder keeps benches that run at the same time from overwriting each other's
    // files.
    const fs::path folder = fs::temp_directory_path() / ("webp-export-bench-" + makeUUIDString());
    fs::create_directories(folder);
    Timing composing;
    // Frames are composed once and the same PAM files feed every img2webp run.
    const std::vector<fs::path> frames = dumpFrames(recording, options, folder, composing);

    std::printf("recording %s: %.0f × %.0f, %.2f s; quality %.2f → %lld px wide, %.1f fps (%.0f ms), %zu frames\n",
                arguments.recording.c_str(), recording.sourceSize.width, recording.sourceSize.height,
                recording.duration, arguments.quality, static_cast<long long>(options.width), options.fps,
                frameDuration, frames.size());
    std::printf("composing all frames once (decode, crop, scale, ripples, pointer): %.3f s wall, %.3f s cpu\n",
                composing.wall, composing.cpu);
    std::printf("load average at start: %s\n", loadAverage().c_str());
    std::fflush(stdout);

    std::vector<double> ratios, cpuRatios, rendererWalls, toolWalls;
    // Becomes false if the two output files differ in any run.
    bool identical = true;
    for (int run = 1; run <= arguments.runs; ++run) {
        // The order alternates so that neither side always meets the same phase of the load.
        Timing renderer, tool;
        // Odd runs time renderWebP first and even runs img2webp first.
        if (run % 2 == 1) {
            renderer = renderThroughRenderer(recording, options, folder / "renderer.webp");
            tool = encodeWithImg2webp(frames, frameDuration, folder / "img2webp.webp");
        } else {
            tool = encodeWithImg2webp(frames, frameDuration, folder / "img2webp.webp");
            renderer = renderThroughRenderer(recording, options, folder / "renderer.webp");
        }
        const auto ours = readFile(folder / "renderer.webp");
        const auto theirs = readFile(folder / "img2webp.webp");
        identical = identical && ours == theirs;
        // A ratio above 1 means renderWebP took longer than img2webp. For example, 3.0 s against
        // 2.0 s gives 1.5.
        ratios.push_back(renderer.wall / tool.wall);
        cpuRatios.push_back(renderer.cpu / tool.cpu);
        rendererWalls.push_back(renderer.wall);
        toolWalls.push_back(tool.wall);
        std::printf("run %d: renderWebP %.2f s (cpu %.2f s, %zu bytes), img2webp %.2f s (cpu %.2f s, %zu bytes); "
                    "ratio wall %.3f, cpu %.3f; load %s\n",
                    run, renderer.wall, renderer.cpu, ours.size(), tool.wall, tool.cpu, theirs.size(), ratios.back(),
                    cpuRatios.back(), loadAverage().c_str());
        std::fflush(stdout);
    }
    // runs is at least 1, so each vector holds at least one value and min_element and max_element
    // are never dereferenced on an empty range.
    std::printf("median: renderWebP %.2f s, img2webp %.2f s; ratio wall %.3f (best %.3f, worst %.3f), cpu %.3f\n",
                median(rendererWalls), median(toolWalls), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                median(cpuRatios));
    std::printf("outputs byte-identical in every run: %s\n", identical ? "yes" : "no");

    // The temporary folder is removed only on this normal path. The std::exit calls inside the
    // helpers leave it on disk.
    fs::remove_all(folder);
    return 0;
}
