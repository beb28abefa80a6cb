// tamso-make-recording OUT.tamso --width W --height H --seconds S [--fps F] [--chroma 420|444]
//
// Writes a Recording package whose movie looks like a desktop session: a wallpaper, windows
// with title bars and lines of "text", one window that scrolls, another that is dragged, a
// pointer path with clicks. Used to measure exports on realistic content.

#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "tamso-make-recording: %s\n"
                         "usage: tamso-make-recording OUT.tamso --width W --height H --seconds S [--fps F] "
                         "[--chroma 420|444]\n", problem);
    std::exit(2);
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + key).c_str());
            return argv[++i];
        };
        if (key == "--width") a.width = std::atoi(value().c_str());
        else if (key == "--height") a.height = std::atoi(value().c_str());
        else if (key == "--seconds") a.seconds = std::atof(value().c_str());
        else if (key == "--fps") a.fps = std::atof(value().c_str());
        else if (key == "--chroma") {
            const std::string c = value();
            if (c == "420") a.chroma = MovieWriter::Chroma::yuv420;
            else if (c == "444") a.chroma = MovieWriter::Chroma::yuv444;
            else usage("--chroma takes 420 or 444");
        } else if (key.starts_with("--")) usage(("unknown option " + key).c_str());
        else if (a.output.empty()) a.output = key;
        else usage("more than one output");
    }
    if (a.output.empty()) usage("no output package");
    if (a.width < 64 || a.height < 64 || a.width % 2 || a.height % 2) usage("width and height must be even and >= 64");
    if (!(a.seconds > 0) || !(a.fps > 0)) usage("seconds and fps must be positive");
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

void paintFrame(cairo_t* cr, int width, int height, double t) {
    const double scale = width / 1440.0;
    cairo_pattern_t* wallpaper = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.20, 0.32, 0.52);
    cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.45, 0.30, 0.55);
    cairo_set_source(cr, wallpaper);
    cairo_paint(cr);
    cairo_pattern_destroy(wallpaper);

    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, 0, 0, width, 24 * scale);
    cairo_fill(cr);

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

}  // namespace

int main(int argc, char** argv) {
    const Arguments a = parse(argc, argv);
    try {
        auto staged = Recording::stageCapture(a.output);
        MovieWriter::Settings settings;
        settings.codec = MovieWriter::Codec::hevc;
        settings.width = a.width;
        settings.height = a.height;
        settings.chroma = a.chroma;
        settings.frameRate = a.fps;
        settings.averageBitRate = static_cast<std::int64_t>(a.width) * a.height * 4;
        settings.preset = "ultrafast";
        settings.maxBFrames = 0;

        const int frames = static_cast<int>(std::ceil(a.seconds * a.fps));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.height);
        cairo_t* cr = cairo_create(surface);
        {
            MovieWriter writer(staged->movieURL(), settings);
            for (int i = 0; i < frames; ++i) {
                paintFrame(cr, a.width, a.height, i / a.fps);
                cairo_surface_flush(surface);
                writer.append(cairo_image_surface_get_data(surface),
                              static_cast<std::size_t>(cairo_image_surface_get_stride(surface)),
                              std::llround(i * 600 / a.fps));
                if (i % 30 == 0) std::fprintf(stderr, "\rframe %d/%d", i, frames);
            }
            writer.finish();
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        std::fprintf(stderr, "\rframe %d/%d\n", frames, frames);

        // Points are half the pixels, as on a high-density display.
        const double pointWidth = a.width / 2.0, pointHeight = a.height / 2.0;
        RecordingEvents events;
        events.firstFrameTime = 5000;
        events.stopTime = events.firstFrameTime + frames / a.fps;
        events.captureRect = Rect(0, 0, pointWidth, pointHeight);
        events.pointPixelScale = 2;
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
        const Recording recording = staged->publish(events);
        std::printf("recording path=%s width=%d height=%d seconds=%.3f frames=%d\n", recording.url.c_str(), a.width,
                    a.height, recording.duration, frames);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-make-recording: %s\n", error.what());
        return 1;
    }
    return 0;
}
