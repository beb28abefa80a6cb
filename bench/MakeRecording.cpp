// tamso-make-recording OUT.tamso --width W --height H --seconds S [--fps F] [--chroma 420|444]
//                      [--cadence constant|screen]
//
// Writes a Recording package whose movie looks like a desktop session: a wallpaper, windows
// with title bars and lines of "text", one window that scrolls, another that is dragged, a
// pointer path with clicks. Used to measure exports on realistic content.
//
// --cadence constant (the default) writes a frame every 1/F s in which something moves all the
// time. --cadence screen writes frames as the capture engine does: only when the scripted screen
// changed, on a 60 fps grid, with the capture engine's encoder settings. Its script repeats every
// ten seconds: typing bursts in a terminal and the command's output, idle pauses of a second or
// more, a document scrolled, a window dragged, and the pointer (not in the movie) moving between
// the clicks that start each of them.

#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "bench/BenchSupport.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>
#include <string>

namespace {

using namespace tamso;

struct Arguments {
    std::string output;
    int width = 2880;
    int height = 1800;
    double seconds = 20;
    double fps = 30;
    MovieWriter::Chroma chroma = MovieWriter::Chroma::yuv420;  // as the capture engine records
    bool screenCadence = false;
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    bench::ArgumentWalk walk(argc, argv, "tamso-make-recording",
                             "tamso-make-recording OUT.tamso --width W --height H --seconds S [--fps F] "
                             "[--chroma 420|444] [--cadence constant|screen]");
    while (walk.next()) {
        const std::string& key = walk.key();
        if (key == "--width") a.width = std::atoi(walk.value().c_str());
        else if (key == "--height") a.height = std::atoi(walk.value().c_str());
        else if (key == "--seconds") a.seconds = std::atof(walk.value().c_str());
        else if (key == "--fps") a.fps = std::atof(walk.value().c_str());
        else if (key == "--chroma") {
            const std::string c = walk.value();
            if (c == "420") a.chroma = MovieWriter::Chroma::yuv420;
            else if (c == "444") a.chroma = MovieWriter::Chroma::yuv444;
            else walk.fail("--chroma takes 420 or 444");
        } else if (key == "--cadence") {
            const std::string c = walk.value();
            if (c == "screen") a.screenCadence = true;
            else if (c != "constant") walk.fail("--cadence takes constant or screen");
        } else if (walk.isOption()) walk.fail("unknown option " + key);
        else if (a.output.empty()) a.output = key;
        else walk.fail("more than one output");
    }
    if (a.output.empty()) walk.fail("no output package");
    if (a.width < 64 || a.height < 64 || a.width % 2 || a.height % 2) walk.fail("width and height must be even and >= 64");
    if (!(a.seconds > 0) || !(a.fps > 0)) walk.fail("seconds and fps must be positive");
    return a;
}

// Deterministic pseudo-random numbers, so every run paints the same movie.
struct Random {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

void textLines(cairo_t* cr, double x, double y, double width, double height, double lineHeight, std::uint32_t seed,
               double scroll) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    const int first = static_cast<int>(std::floor(scroll / lineHeight));
    for (int line = first; line * lineHeight - scroll < height; ++line) {
        Random random{seed + static_cast<std::uint32_t>(line) * 7919u};
        double cursor = x + 12 + (random.next() < 0.2 ? 24 : 0);
        const double top = y + line * lineHeight - scroll + lineHeight * 0.25;
        const double limit = x + width * (0.45 + 0.5 * random.next());
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.18);
        if (random.next() < 0.15) cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
        while (cursor < limit) {
            const double word = lineHeight * (0.6 + 2.2 * random.next());
            cairo_rectangle(cr, cursor, top, word, lineHeight * 0.5);
            cursor += word + lineHeight * 0.35;
        }
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void window(cairo_t* cr, double x, double y, double w, double h, double scale, std::uint32_t seed, double scroll,
            double r, double g, double b) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_rectangle(cr, x + 4 * scale, y + 6 * scale, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.96);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, 28 * scale);
    cairo_fill(cr);
    for (int i = 0; i < 3; ++i) {
        cairo_set_source_rgb(cr, i == 0 ? 0.93 : 0.6, i == 1 ? 0.75 : 0.6, 0.3);
        cairo_arc(cr, x + (16 + 20 * i) * scale, y + 14 * scale, 6 * scale, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    textLines(cr, x, y + 28 * scale, w, h - 28 * scale, 22 * scale, seed, scroll);
}

// The wallpaper, its gradient running to (width, gradientHeight), and the menu bar.
void paintDesktop(cairo_t* cr, int width, double gradientHeight, double scale) {
    cairo_pattern_t* wallpaper = cairo_pattern_create_linear(0, 0, width, gradientHeight);
    cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.20, 0.32, 0.52);
    cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.45, 0.30, 0.55);
    cairo_set_source(cr, wallpaper);
    cairo_paint(cr);
    cairo_pattern_destroy(wallpaper);

    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, 0, 0, width, 24 * scale);
    cairo_fill(cr);
}

void paintFrame(cairo_t* cr, int width, int height, double t) {
    const double scale = width / 1440.0;
    paintDesktop(cr, width, height, scale);

    // A document that scrolls in bursts, a terminal that gains lines, a window being dragged.
    const double burst = std::fmod(t, 4.0);
    const double scroll = (std::floor(t / 4.0) * 2.0 + std::min(burst, 2.0)) * 180 * scale;
    window(cr, 80 * scale, 80 * scale, 760 * scale, 820 * scale, scale, 11, scroll, 0.85, 0.86, 0.88);
    window(cr, 900 * scale, 120 * scale, 480 * scale, 420 * scale, scale, 97, std::floor(t * 3) * 22 * scale, 0.25,
           0.27, 0.3);
    const double drag = 0.5 + 0.5 * std::sin(t * 0.7);
    window(cr, (860 + 120 * drag) * scale, (600 + 60 * drag) * scale, 420 * scale, 260 * scale, scale, 5, 0, 0.8,
           0.84, 0.9);
}

// The scripted session of --cadence screen. One cycle lasts ten seconds; times are seconds into
// the cycle, positions points of a screen 1440 points wide.
namespace session {

constexpr double cycle = 10;
constexpr double gridRate = 60;  // the capture engine's highest frame rate

// A command typed at the terminal: its characters, then Return, at a typist's uneven pace.
struct Command {
    double start;
    int characters;
};
constexpr Command commands[] = {{0.4, 22}, {8.3, 8}};
constexpr double scrollStart = 4.0, scrollEnd = 4.6, scrollPerCycle = 600;
constexpr double dragStart = 5.8, dragEnd = 7.0;
constexpr Point dragTravel{300, 150};

// Key times of one cycle, in order; the last key of each command is its Return.
const std::vector<double>& keyTimes() {
    static const std::vector<double> times = [] {
        std::vector<double> t;
        Random random{4242};
        for (const Command& command : commands) {
            double at = command.start;
            for (int k = 0; k <= command.characters; ++k) {
                t.push_back(at);
                at += 0.06 + 0.1 * random.next() + (k == command.characters - 1 ? 0.15 : 0);
            }
        }
        return t;
    }();
    return times;
}

double ease(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Everything the screen shows; frames are written when it changes.
struct State {
    int keys = 0;         // keys pressed at the terminal since the start
    double scroll = 0;    // the document's scroll, points
    Point drag;           // the dragged window's offset from its home, points
    bool operator==(const State&) const = default;
};

int keysPerCycle() { return static_cast<int>(keyTimes().size()); }

Point dragOffset(int cycleIndex, double u) {
    const double f = ease((u - dragStart) / (dragEnd - dragStart));
    // Dragged away in even cycles, back home in odd ones.
    const double away = cycleIndex % 2 == 0 ? f : 1 - f;
    return {dragTravel.x * away, dragTravel.y * away};
}

State at(double t) {
    const int c = static_cast<int>(std::floor(t / cycle));
    const double u = t - c * cycle;
    State s;
    const auto& keys = keyTimes();
    s.keys = c * keysPerCycle() + static_cast<int>(std::upper_bound(keys.begin(), keys.end(), u) - keys.begin());
    s.scroll = (c + ease((u - scrollStart) / (scrollEnd - scrollStart))) * scrollPerCycle;
    s.drag = dragOffset(c, u);
    return s;
}

// Where the windows are, in points.
const Rect documentWindow{80, 80, 760, 820};
const Rect terminalWindow{900, 120, 500, 430};
const Rect draggedWindow{860, 600, 420, 260};

Point terminalPoint() { return {terminalWindow.minX() + 200, terminalWindow.minY() + 300}; }
Point documentPoint() { return {documentWindow.minX() + 400, documentWindow.minY() + 500}; }
Point grabPoint(Point drag) { return {draggedWindow.minX() + 150 + drag.x, draggedWindow.minY() + 14 + drag.y}; }

Point mix(Point a, Point b, double f) {
    f = ease(f);
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// The pointer: resting while typing and idle, gliding to the next thing it clicks, following the
// window it drags.
Point pointer(double t) {
    const int c = static_cast<int>(std::floor(t / cycle));
    const double u = t - c * cycle;
    const Point home = grabPoint(dragOffset(c, 0));
    const Point dropped = grabPoint(dragOffset(c, dragEnd));
    if (u < 3.0) return terminalPoint();
    if (u < 3.9) return mix(terminalPoint(), documentPoint(), (u - 3.0) / 0.9);
    if (u < 4.7) return documentPoint();
    if (u < 5.7) return mix(documentPoint(), home, (u - 4.7) / 1.0);
    if (u < dragStart) return home;
    if (u < dragEnd) return grabPoint(dragOffset(c, u));
    if (u < 7.1) return dropped;
    if (u < 8.1) return mix(dropped, terminalPoint(), (u - 7.1) / 1.0);
    return terminalPoint();
}

// Clicks that start each action: on the terminal, the document, the dragged window's title bar.
constexpr double clickTimes[] = {0.3, 4.0, dragStart, 8.2};

// The terminal's text: a prompt line per command, the command's output once Return is pressed.
void paintTerminal(cairo_t* cr, double scale, int keys) {
    const Rect w = terminalWindow;
    cairo_set_source_rgb(cr, 0.12, 0.13, 0.15);
    cairo_rectangle(cr, w.minX() * scale, w.minY() * scale, w.width() * scale, w.height() * scale);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.25, 0.27, 0.3);
    cairo_rectangle(cr, w.minX() * scale, w.minY() * scale, w.width() * scale, 28 * scale);
    cairo_fill(cr);

    // Lines as character counts with a seed for their word breaks; prompts are marked negative.
    struct Line {
        int characters;
        std::uint32_t seed;
        bool prompt;
    };
    std::vector<Line> lines{{0, 1, true}};
    const int perCycle = keysPerCycle();
    for (int k = 0; k < keys; ++k) {
        const int inCycle = k % perCycle;
        int commandEnd = 0;
        for (const Command& command : commands) {
            commandEnd += command.characters + 1;
            if (inCycle < commandEnd) {
                if (inCycle == commandEnd - 1) {
                    // Return: the output, then a fresh prompt.
                    Random random{static_cast<std::uint32_t>(k) * 2654435761u};
                    const int outputLines = 3 + static_cast<int>(random.next() * 6);
                    for (int o = 0; o < outputLines; ++o)
                        lines.push_back({10 + static_cast<int>(random.next() * 60), random.state, false});
                    lines.push_back({0, static_cast<std::uint32_t>(k), true});
                } else {
                    ++lines.back().characters;
                }
                break;
            }
        }
    }
    const double lineHeight = 18, glyph = 7.8;
    const int visible = static_cast<int>((w.height() - 40) / lineHeight);
    const std::size_t first = lines.size() > static_cast<std::size_t>(visible) ? lines.size() - visible : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const double top = w.minY() + 34 + (i - first) * lineHeight;
        double x = w.minX() + 10;
        if (line.prompt) {
            cairo_set_source_rgb(cr, 0.4, 0.85, 0.45);
            cairo_rectangle(cr, x * scale, (top + 3) * scale, 2 * glyph * scale, 11 * scale);
            cairo_fill(cr);
            x += 3 * glyph;
        }
        cairo_set_source_rgb(cr, line.prompt ? 0.92 : 0.7, line.prompt ? 0.92 : 0.72, line.prompt ? 0.9 : 0.75);
        Random random{line.seed};
        for (int ch = 0; ch < line.characters; ++ch, x += glyph) {
            if (random.next() < 0.16) continue;  // a space
            cairo_rectangle(cr, (x + 1) * scale, (top + 3 + 3 * random.next()) * scale, (glyph - 2) * scale,
                            (8 + 3 * random.next()) * scale);
        }
        cairo_fill(cr);
        if (i + 1 == lines.size()) {  // the text cursor
            cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
            cairo_rectangle(cr, x * scale, (top + 2) * scale, glyph * scale, 14 * scale);
            cairo_fill(cr);
        }
    }
}

void paint(cairo_t* cr, int width, const State& state) {
    const double scale = width / 1440.0;
    paintDesktop(cr, width, width * 0.625, scale);

    const Rect d = documentWindow;
    window(cr, d.minX() * scale, d.minY() * scale, d.width() * scale, d.height() * scale, scale, 11,
           state.scroll * scale, 0.85, 0.86, 0.88);
    paintTerminal(cr, scale, state.keys);
    const Rect g = draggedWindow;
    window(cr, (g.minX() + state.drag.x) * scale, (g.minY() + state.drag.y) * scale, g.width() * scale,
           g.height() * scale, scale, 5, 0, 0.8, 0.84, 0.9);
}

}  // namespace session

// Writes the movie, frame by frame, and returns its number of frames.
int writeMovie(const Arguments& a, const std::filesystem::path& url) {
    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = a.width;
    settings.height = a.height;
    settings.chroma = a.chroma;
    settings.averageBitRate = static_cast<std::int64_t>(a.width) * a.height * 4;
    settings.preset = "ultrafast";
    settings.maxBFrames = 0;
    settings.frameRate = a.screenCadence ? session::gridRate : a.fps;
    settings.fragmented = a.screenCadence;  // as the capture engine writes

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.height);
    cairo_t* cr = cairo_create(surface);
    MovieWriter writer(url, settings);
    auto append = [&](double time) {
        cairo_surface_flush(surface);
        writer.append(cairo_image_surface_get_data(surface),
                      static_cast<std::size_t>(cairo_image_surface_get_stride(surface)), std::llround(time * 600));
    };
    int written = 0;
    const int steps = static_cast<int>(std::ceil(a.seconds * (a.screenCadence ? session::gridRate : a.fps)));
    std::optional<session::State> shown;
    for (int i = 0; i < steps; ++i) {
        if (a.screenCadence) {
            const double t = i / session::gridRate;
            const session::State state = session::at(t);
            if (shown == state) continue;
            session::paint(cr, a.width, state);
            shown = state;
            append(t);
        } else {
            paintFrame(cr, a.width, a.height, i / a.fps);
            append(i / a.fps);
        }
        ++written;
        if (i % 30 == 0) std::fprintf(stderr, "\rframe %d/%d", i, steps);
    }
    writer.finish();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::fprintf(stderr, "\rframe %d/%d\n", steps, steps);
    return written;
}

RecordingEvents makeEvents(const Arguments& a, int frames) {
    // Points are half the pixels, as on a high-density display.
    const double pointWidth = a.width / 2.0, pointHeight = a.height / 2.0;
    RecordingEvents events;
    events.firstFrameTime = 5000;
    events.stopTime = events.firstFrameTime + (a.screenCadence ? a.seconds : frames / a.fps);
    events.captureRect = Rect(0, 0, pointWidth, pointHeight);
    events.pointPixelScale = 2;
    if (a.screenCadence) {
        const double points = pointWidth / 1440;  // capture points per session point
        for (double t = 0; t < a.seconds; t += 0.008) {
            const Point p = session::pointer(t);
            events.cursorSamples.push_back({events.firstFrameTime + t, {p.x * points, p.y * points}});
        }
        for (double c = 0; c < a.seconds; c += session::cycle)
            for (const double u : session::clickTimes) {
                if (c + u >= a.seconds) break;
                const Point at = *events.cursorLocation(events.firstFrameTime + c + u);
                events.clicks.push_back({events.firstFrameTime + c + u, at, RecordingEvents::Click::Button::left});
            }
        return events;
    }
    for (double t = 0; t < a.seconds; t += 0.008) {
        const Point p{pointWidth * (0.5 + 0.35 * std::sin(t * 0.9)), pointHeight * (0.5 + 0.3 * std::sin(t * 1.3 + 1))};
        events.cursorSamples.push_back({events.firstFrameTime + t, p});
    }
    for (double t = 1.5; t < a.seconds; t += 3.1) {
        const Point at = *events.cursorLocation(events.firstFrameTime + t);
        events.clicks.push_back({events.firstFrameTime + t, at,
                                 static_cast<int>(t) % 3 == 2 ? RecordingEvents::Click::Button::right
                                                              : RecordingEvents::Click::Button::left});
    }
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments a = parse(argc, argv);
    try {
        auto staged = Recording::stageCapture(a.output);
        const int frames = writeMovie(a, staged->movieURL());
        const Recording recording = staged->publish(makeEvents(a, frames));
        std::printf("recording path=%s width=%d height=%d seconds=%.3f frames=%d\n", recording.url.c_str(), a.width,
                    a.height, recording.duration, frames);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-make-recording: %s\n", error.what());
        return 1;
    }
    return 0;
}
