#include "TamsoEncode/Interaction/ClickRippleEffect.h"

#include <algorithm>
#include <cstdint>
#include <cairo.h>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace tamso {
namespace {

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using Context = std::unique_ptr<cairo_t, ContextRelease>;

// Image surfaces larger than this on a side cannot be created.
constexpr double maximumSurfaceSide = 32767;

// Containment that counts the left and top edges in and the right and bottom edges out, so
// adjacent rectangles never share a point.
bool contains(const Rect& rect, Point point) {
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() && point.y < rect.maxY();
}

// The side of the square that holds a ring with its strokes.
double ringSide(const ClickRippleEffect::Ring& ring) { return std::ceil(2 * (ring.innerWidth + ring.radius)); }

// The ring alone, centred on a transparent square of `side` pixels, or none when no such surface
// can be made.
Surface drawRing(const ClickRippleEffect::Ring& ring, double side) {
    if (!(side >= 1 && side <= maximumSurfaceSide)) return nullptr;
    const int pixels = static_cast<int>(side);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;

    const Context context(cairo_create(surface.get()));
    const double center = side * 0.5;
    cairo_arc(context.get(), center, center, ring.radius, 0, 2 * M_PI);
    cairo_set_source_rgba(context.get(), 0, 0, 0, 0.5 * ring.opacity);
    cairo_set_line_width(context.get(), ring.outerWidth);
    cairo_stroke_preserve(context.get());
    cairo_set_source_rgba(context.get(), 1, 1, 1, 0.9 * ring.opacity);
    cairo_set_line_width(context.get(), ring.innerWidth);
    cairo_stroke(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    return surface;
}

Surface frameSurface(std::uint8_t* bytes, int width, int height, std::size_t bytesPerRow) {
    if (bytes == nullptr || bytesPerRow > INT32_MAX)
        throw std::invalid_argument("Click ripples need a frame whose rows are 4-byte aligned and hold its width.");
    // Cairo's ARGB32 is premultiplied B, G, R, A in memory on this platform: the engine's layout.
    Surface surface(cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width, height,
                                                        static_cast<int>(bytesPerRow)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::invalid_argument("Click ripples need a frame whose rows are 4-byte aligned and hold its width.");
    return surface;
}

}  // namespace

ClickRippleEffect::ClickRippleEffect(const RecordingEvents& recorded) {
    const RecordingEvents events = recorded.normalized();
    const Rect& capture = events.captureRect;
    for (const auto& click : events.clicks) {
        if (!contains(capture, click.location)) continue;
        clicks_.push_back(
            {click.time, {click.location.x - capture.minX(), click.location.y - capture.minY()}, click.button});
    }
}

std::vector<ClickRippleEffect::Ring> ClickRippleEffect::rings(double time, const Rect& viewport, Size outputSize) const {
    const double scale = outputSize.width / viewport.width();  // output pixels per capture point
    const double innerWidth = std::max(2.5 * scale, 1.5);
    const double outerWidth = 2 * scale + innerWidth;

    std::vector<Ring> active;
    for (const auto& click : clicks_) {
        if (!(click.time <= time && time < click.time + rippleDuration)) continue;
        const double remaining = 1 - (time - click.time) / rippleDuration;
        const double radius = (8 + 22 * (1 - remaining * remaining * remaining)) * scale;  // eases out
        // The viewport's top-left corner maps to the frame's top-left corner; this is the only
        // place where capture points become frame pixels.
        const Point center{(click.location.x - viewport.minX()) * scale, (click.location.y - viewport.minY()) * scale};
        active.push_back({center, radius, innerWidth, outerWidth, std::pow(remaining, 1.5)});
    }
    return active;
}

void ClickRippleEffect::apply(std::uint8_t* bytes, int width, int height, std::size_t bytesPerRow, double time,
                              const Rect& viewport) const {
    if (clicks_.empty() || width <= 0 || height <= 0) return;
    const std::vector<Ring> active = rings(time, viewport, {static_cast<double>(width), static_cast<double>(height)});
    if (active.empty()) return;

    const Surface target = frameSurface(bytes, width, height, bytesPerRow);
    const Context context(cairo_create(target.get()));
    for (const Ring& ring : active) {
        const double side = ringSide(ring);
        const Surface image = drawRing(ring, side);
        if (!image) continue;
        const double left = ring.center.x - side * 0.5;
        const double top = ring.center.y - side * 0.5;
        cairo_set_source_surface(context.get(), image.get(), left, top);
        // Filling just the ring's square (a pixel wider all round, so its resampled edge is not
        // clipped) keeps the compositing off the rest of the frame.
        cairo_rectangle(context.get(), left - 1, top - 1, side + 2, side + 2);
        cairo_fill(context.get());
    }
    cairo_surface_flush(target.get());
}

void ClickRippleEffect::apply(BGRAImage& frame, double time, const Rect& viewport) const {
    apply(frame.pixels.data(), frame.width, frame.height, frame.bytesPerRow, time, viewport);
}

}  // namespace tamso
