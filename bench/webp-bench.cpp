// Times tamso_webp_encode_animation against libwebp's own img2webp (its animation encoder:
// lossless, quality 75, method 5, minimize size) on the same screen-like 768×480 frames.
//
// Usage: webp-bench [frames (default 10)] [frame duration in ms (default 40)] [runs (default 1)]
// Needs img2webp on PATH. Frames are handed to img2webp as PAM files in a temporary folder.
#include "TamsoWebP/tamso_webp.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// The process environment, handed to posix_spawnp so img2webp starts with the same PATH and
// variables as the benchmark.
extern char **environ;

namespace {

// Every generated frame has this size; the canvas, the PAM headers and the library call all take
// it from here, so both encoders see the same pixels.
constexpr int kWidth = 768;
constexpr int kHeight = 480;

using Pixels = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
public:
    // Starts all 255, which is white and fully opaque: 768 × 480 × 4 = 1,474,560 bytes.
    Canvas() : pixels_(size_t(kWidth) * kHeight * 4, 255) {}

    void fill(int x, int y, int w, int h, Rgb c)
    {
        // Clips the rectangle to the canvas, so any part of it that lies outside is skipped
        // instead of indexed.
        for (int yy = std::max(y, 0); yy < std::min(y + h, kHeight); ++yy) {
            for (int xx = std::max(x, 0); xx < std::min(x + w, kWidth); ++xx) {
                set(xx, yy, c);
            }
        }
    }

    void set(int x, int y, Rgb c)
    {
        // Pixels are R, G, B, A, row by row from the top, and callers keep x and y inside the
        // canvas: pixel (2, 1) starts at byte (768 + 2) × 4 = 3080.
        uint8_t *p = &pixels_[(size_t(y) * kWidth + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }

    // A 6×10 pseudo-glyph derived from the character code, with grey edge pixels like
    // anti-aliased text.
    void glyph(int x, int y, uint32_t code, Rgb ink, Rgb paper)
    {
        // The pattern depends only on the code, so a character draws the same shape in every
        // frame.
        uint32_t bits = code * 2654435761u ^ 0x9E3779B9u;
        for (int gy = 1; gy < 9; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                // Each of the 8 × 5 inner cells advances the state with one multiply-and-add and
                // reads three bits: 0 to 3 leave paper, 4 draws the ink–paper mix as an edge, 5 to
                // 7 draw ink.
                bits = bits * 1103515245u + 12345u;
                const uint32_t v = (bits >> 16) & 7;
                if (v >= 4) {
                    const Rgb c = v == 4 ? mix(ink, paper) : ink;
                    // Skips cells past the right or bottom edge, where text near them can run
                    // over.
                    if (x + gx < kWidth && y + gy < kHeight) set(x + gx, y + gy, c);
                }
            }
        }
    }

    void text(int x, int y, int length, uint32_t seed, Rgb ink, Rgb paper)
    {
        for (int i = 0; i < length; ++i) {
            // Codes depend only on the seed and position, so the same seed with a greater length
            // extends the earlier text instead of changing it; typing therefore adds pixels only
            // at the end of a line. Glyphs sit 7 pixels apart.
            const uint32_t code = seed * 31 + uint32_t(i);
            if (code % 7 != 0) glyph(x + i * 7, y, code, ink, paper);  // every few cells a space
        }
    }

    void pointer(int x, int y)
    {
        // An arrow 16 rows tall, row/2 + 2 cells wide, with a black edge on the left, the slanted
        // side and the bottom row, and white inside.
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col <= row / 2 + 1 && col < 10; ++col) {
                const bool edge = col == 0 || col == row / 2 + 1 || row == 15;
                if (x + col < kWidth && y + row < kHeight) set(x + col, y + row, edge ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
            }
        }
    }

    // A photo-like wallpaper: a smooth gradient with fine grain, as decoded camera images have.
    void wallpaper()
    {
        // Fixed seed, so every frame gets the identical wallpaper and only the windows on top
        // differ.
        uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1103515245u + 12345u;
                // Grain runs from −4 to +4 around the gradient: at x = 120, y = 60 the colour
                // before grain is (50, 100, 161).
                const int grain = int((state >> 16) % 9) - 4;
                set(x, y, {clamp(40 + x / 12 + grain), clamp(90 + y / 6 + grain), clamp(170 - x / 10 + y / 20 + grain)});
            }
        }
    }

    void noise(int x, int y, int w, int h, uint32_t seed)
    {
        // The caller's seed sets the field, so each frame index gives different noise; its grain
        // spans −8 to +8.
        uint32_t state = seed * 2654435761u;
        for (int yy = y; yy < y + h; ++yy) {
            for (int xx = x; xx < x + w; ++xx) {
                state = state * 1103515245u + 12345u;
                const int grain = int((state >> 16) % 17) - 8;
                set(xx, yy, {clamp(120 + (xx - x) + grain), clamp(80 + (yy - y) * 2 + grain), clamp(60 + int(seed % 50) + grain)});
            }
        }
    }

    // Moves the pixels out, leaving the canvas empty; each frame uses a fresh canvas.
    Pixels take() { return std::move(pixels_); }

private:
    static uint8_t clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }
    // Per-channel average, used as the grey edge of glyphs.
    static Rgb mix(Rgb a, Rgb b) { return {uint8_t((a.r + b.r) / 2), uint8_t((a.g + b.g) / 2), uint8_t((a.b + b.b) / 2)}; }

    Pixels pixels_;
};

// A desktop with an editor window in which text is being typed and, now and then, scrolled,
// a terminal that prints lines and a pointer that moves: a screen recording's kind of frame.
Pixels screenFrame(int index)
{
    Canvas canvas;
    canvas.wallpaper();
    canvas.fill(0, 0, kWidth, 22, {40, 40, 44});
    canvas.text(8, 6, 12, 900, {230, 230, 230}, {40, 40, 44});
    // Its seed changes only every 25 frames, so this text stays the same for 25 frames at a time.
    canvas.text(kWidth - 60, 6, 5, 901 + uint32_t(index / 25), {230, 230, 230}, {40, 40, 44});

    // Editor window.
    const Rgb paper{250, 250, 248};
    canvas.fill(40, 50, 460, 380, {200, 200, 200});
    canvas.fill(41, 51, 458, 24, {225, 225, 228});
    canvas.text(60, 58, 20, 7, {60, 60, 60}, {225, 225, 228});
    canvas.fill(41, 75, 458, 354, paper);
    const int scroll = index / 30;
    const int typedLines = 3 + index / 8;
    for (int line = 0; line < 28; ++line) {
        const int source = line + scroll;
        if (source > typedLines) break;
        // The line being typed grows by 7 glyphs per frame (at index 40: 40 % 8 × 7 + 3 = 3);
        // finished lines get a fixed length from 20 to 60 taken from their number.
        const int length = source == typedLines ? index % 8 * 7 + 3 : 20 + int((source * 37) % 41);
        // 62 glyphs at 7 pixels from x = 52 end at x = 486, inside the editor's paper.
        canvas.text(52, 82 + line * 12, std::min(length, 62), uint32_t(source), {30, 30, 30}, paper);
    }

    // Terminal.
    const Rgb dark{24, 24, 28};
    canvas.fill(520, 120, 220, 300, {90, 90, 90});
    canvas.fill(521, 121, 218, 298, dark);
    for (int line = 0; line < 24; ++line) {
        // A new terminal line every 3 frames; past 24 lines the start moves so the newest line,
        // index / 3, stays in the last row.
        const int source = line + std::max(0, index / 3 - 23);
        if (source > index / 3) break;
        canvas.text(526, 126 + line * 12, 10 + source % 19, uint32_t(5000 + source), {170, 220, 170}, dark);
    }

    // A video playing in a small window: every pixel changes in every frame.
    canvas.fill(560, 30, 164, 94, {90, 90, 90});
    // A new seed each frame changes every pixel of the 160 × 90 patch.
    canvas.noise(562, 32, 160, 90, uint32_t(index) + 1);

    // The pointer moves 9 pixels right per frame, wrapping within 500, and rises and falls 6
    // pixels per frame over 20 frames: at index 13, x = 237 and y = 200 + 60 × 7 / 10 = 242.
    canvas.pointer(120 + (index * 9) % 500, 200 + int(60 * (index % 20 < 10 ? index % 10 : 10 - index % 10) / 10));
    return canvas.take();
}

void writePam(const std::filesystem::path &path, const Pixels &pixels)
{
    std::ofstream out(path, std::ios::binary);
    // Depth 4 with RGB_ALPHA makes the body exactly the canvas's RGBA bytes, written without
    // conversion.
    out << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char *>(pixels.data()), std::streamsize(pixels.size()));
}

// Wall time, and the CPU time that the encoding itself used: on a busy machine the second is the
// steadier comparison.
struct Result {
    double seconds;
    double cpuSeconds;
    // The encoded file, kept to compare sizes and whether the two encoders wrote identical bytes.
    std::vector<uint8_t> bytes;
};

// CPU time of the calling thread only.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// Frame callback: user carries the frames vector. Returns 0 after copying frame index, 1 when the
// index is past the end or the requested size differs from the frame's.
int copyFrame(void *user, uint32_t index, uint8_t *destination, size_t size)
{
    const auto &frames = *static_cast<const std::vector<Pixels> *>(user);
    if (index >= frames.size() || frames[index].size() != size) return 1;
    std::copy(frames[index].begin(), frames[index].end(), destination);
    return 0;
}

Result encodeWithLibrary(const std::vector<Pixels> &frames, uint32_t durationMs)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    // The const_cast only fits the void* user parameter; copyFrame reads the frames through a
    // const reference.
    const int code = tamso_webp_encode_animation(copyFrame, nullptr, const_cast<std::vector<Pixels> *>(&frames), kWidth,
                                                 kHeight, uint32_t(frames.size()), durationMs, 0, &data, &size);
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (code != TAMSO_WEBP_OK) {
        std::fprintf(stderr, "tamso_webp_encode_animation failed with %d\n", code);
        std::exit(1);
    }
    // The output is copied before tamso_webp_free releases the library's buffer.
    Result result{wall, cpu, {data, data + size}};
    tamso_webp_free(data);
    return result;
}

// Runs a program with its output discarded; returns its exit status and the CPU time it used.
int runQuietly(const std::vector<std::string> &arguments, double &cpuSeconds)
{
    // posix_spawnp takes a null-terminated array of char pointers; they point into arguments,
    // which outlives the call.
    std::vector<char *> argv;
    for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to /dev/null, so the tool's messages do not mix with the benchmark's
    // table.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The p variant searches PATH for argv[0], hence the need for img2webp on PATH.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a failed start cpuSeconds keeps the caller's value.
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and reports its user and system time, so the CPU figure covers
    // img2webp alone.
    wait4(pid, &status, 0, &usage);
    cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal also yields −1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result encodeWithImg2webp(const std::vector<std::filesystem::path> &files, uint32_t durationMs,
                          const std::filesystem::path &output)
{
    // One set of options, then every frame file in order, then -o and the output path.
    std::vector<std::string> arguments{"img2webp", "-min_size", "-loop", "0", "-lossless", "-q", "75", "-m", "5",
                                       "-d", std::to_string(durationMs)};
    for (const auto &file : files) arguments.push_back(file.string());
    arguments.insert(arguments.end(), {"-o", output.string()});

    // This wall time also covers starting the process and reading the PAM files, which the
    // library's run does not include.
    const auto start = Clock::now();
    double cpu = 0;
    const int status = runQuietly(arguments, cpu);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "img2webp failed (status %d); is it installed (Debian package webp)?\n", status);
        std::exit(1);
    }
    std::ifstream in(output, std::ios::binary);
    return {wall, cpu, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, which the check below turns into the usage
    // message.
    const int frameCount = argc > 1 ? std::atoi(argv[1]) : 10;
    const uint32_t durationMs = argc > 2 ? uint32_t(std::atoi(argv[2])) : 40;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    if (frameCount < 1 || durationMs < 1 || runs < 1) {
        std::fprintf(stderr, "usage: %s [frames] [frame duration ms] [runs]\n", argv[0]);
        return 2;
    }

    // Named after the process id, so benchmarks running at once keep separate frames.
    const auto folder = std::filesystem::temp_directory_path() / ("webp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<Pixels> frames;
    std::vector<std::filesystem::path> files;
    // Each frame is kept in memory for the library and written to disk for img2webp.
    for (int i = 0; i < frameCount; ++i) {
        frames.push_back(screenFrame(i));
        files.push_back(folder / ("frame-" + std::to_string(i) + ".pam"));
        writePam(files.back(), frames.back());
    }

    std::printf("%d frames of %d×%d, %u ms each; libwebp encoder %06x\n", frameCount, kWidth, kHeight, durationMs,
                tamso_webp_encoder_version());
    std::fflush(stdout);
    // The best of each is reported.
    Result library{1e300, 1e300, {}};
    Result tool{1e300, 1e300, {}};
    for (int run = 1; run <= runs; ++run) {
        // Who goes first alternates, so that neither always meets the same phase of the machine's load.
        Result fromLibrary{}, fromTool{};
        // Odd runs start with the library, even runs with img2webp.
        if (run % 2 == 1) {
            fromLibrary = encodeWithLibrary(frames, durationMs);
            fromTool = encodeWithImg2webp(files, durationMs, folder / "img2webp.webp");
        } else {
            fromTool = encodeWithImg2webp(files, durationMs, folder / "img2webp.webp");
            fromLibrary = encodeWithLibrary(frames, durationMs);
        }
        std::printf("run %d: library %.3f s (cpu %.3f s), img2webp %.3f s (cpu %.3f s)\n", run, fromLibrary.seconds,
                    fromLibrary.cpuSeconds, fromTool.seconds, fromTool.cpuSeconds);
        std::fflush(stdout);
        // Best is chosen by wall time alone; its CPU time and bytes come with it even if another
        // run used less CPU.
        if (fromLibrary.seconds < library.seconds) library = fromLibrary;
        if (fromTool.seconds < tool.seconds) tool = fromTool;
    }
    std::printf("%-28s %10s %10s %10s %10s\n", ("best of " + std::to_string(runs) + " runs").c_str(), "wall",
                "per frame", "cpu", "bytes");
    for (const auto &[name, result] : {std::pair{"tamso_webp_encode_animation", &library}, std::pair{"img2webp", &tool}}) {
        std::printf("%-28s %8.3f s %8.3f s %8.3f s %10zu\n", name, result->seconds, result->seconds / frameCount,
                    result->cpuSeconds, result->bytes.size());
    }
    // Ratios below 1 mean the library took less time; the byte comparison covers both files in
    // full.
    std::printf("library / img2webp: wall %.3f, cpu %.3f; outputs byte-identical: %s\n", library.seconds / tool.seconds,
                library.cpuSeconds / tool.cpuSeconds, library.bytes == tool.bytes ? "yes" : "no");

    // Removes the PAM frames and img2webp's output along with the folder.
    std::filesystem::remove_all(folder);
    return 0;
}
