/*
 * Widget-free geometry for the selection overlay: conversions between y-up view points and y-down
 * global points, hit tests, the eight resize handles, and the area-drag state machine. A mouse
 * down calls beginDrag, which picks resizing, moving or creating from where it lands and records
 * the start in a Drag. Each move passes that Drag to dragged for the new area, and a mouse up asks
 * isPickableArea. The caption helpers size the text pill drawn next to a highlight and place it.
 */
#include "Tamso/Capture/Selection/OverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamso::overlay {

// Flips y about the display's height. Example: b = (1920,0,1280,800), p = (100,50) → (2020,750).
Point viewToGlobal(Point p, const Rect& b) { return {p.x + b.minX(), b.minY() + b.height() - p.y}; }

// The exact inverse: (2020,750) on the same b → (100,50).
Point globalToView(Point g, const Rect& b) { return {g.x - b.minX(), b.minY() + b.height() - g.y}; }

Point windowToView(Point position, Point origin, const Rect& b) {
    // Adding the window's global top-left to a window-relative y-down position gives a global
    // point, which is then flipped into view space.
    return globalToView(Point{origin.x + position.x, origin.y + position.y}, b);
}

// Equals the global rectangle when `origin` is the display's top-left corner.
Rect viewToWindow(const Rect& a, Point origin, const Rect& b) {
    const Rect global = viewToGlobal(a, b);
    return Rect(global.minX() - origin.x, global.minY() - origin.y, global.width(), global.height());
}

Rect globalToView(const Rect& g, const Rect& b) {
    // A y-down rectangle's bottom is its maxY, which becomes the view's minY. Example: b =
    // (0,0,1280,800), g = (100,100,200,300) → maxY 400 → (100,400,200,300).
    return Rect(g.minX() - b.minX(), b.height() - (g.maxY() - b.minY()), g.width(), g.height());
}

Rect viewToGlobal(const Rect& a, const Rect& b) {
    // Inverse of the above: view (100,400,200,300) → y = 800 − 700 = 100.
    return Rect(b.minX() + a.minX(), b.minY() + b.height() - a.maxY(), a.width(), a.height());
}

bool contains(const Rect& r, Point p) {
    // Half-open, so a zero-size rectangle contains no point.
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool intersects(const Rect& a, const Rect& b) {
    // A rectangle without area never intersects anything, and rectangles that only share an edge
    // do not count.
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && a.minX() < b.maxX() &&
           b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Point handlePoint(Handle handle, const Rect& r) {
    switch (handle) {
    // In view space y grows upward, so the top edge is maxY.
    case Handle::topLeft: return {r.minX(), r.maxY()};
    case Handle::top: return {r.midX(), r.maxY()};
    case Handle::topRight: return {r.maxX(), r.maxY()};
    case Handle::right: return {r.maxX(), r.midY()};
    case Handle::bottomRight: return {r.maxX(), r.minY()};
    case Handle::bottom: return {r.midX(), r.minY()};
    case Handle::bottomLeft: return {r.minX(), r.minY()};
    case Handle::left: return {r.minX(), r.midY()};
    }
    return {};
}

std::array<Point, 8> handlePoints(const Rect& r) {
    std::array<Point, 8> points;
    // Each point lands at the index of its handle in allHandles.
    for (std::size_t i = 0; i < allHandles.size(); ++i) points[i] = handlePoint(allHandles[i], r);
    return points;
}

std::optional<Handle> handleAt(Point p, const Rect& area) {
    for (Handle handle : allHandles) {
        const Point h = handlePoint(handle, area);
        // The first handle in allHandles order within reach wins. On an area under 16 points wide
        // or high, neighbouring handles overlap, and the earlier one (for example topLeft over
        // top) takes the press.
        if (std::fabs(h.x - p.x) <= 8 && std::fabs(h.y - p.y) <= 8) return handle;
    }
    return std::nullopt;
}

Rect resized(const Rect& original, Handle handle, Point p) {
    const double minX = original.minX(), maxX = original.maxX(), minY = original.minY(), maxY = original.maxY();
    // The two x and two y edges after the move, in either order: the edges the handle touches
    // follow the pointer, the others stay.
    double x1 = minX, x2 = maxX, y1 = maxY, y2 = minY;
    switch (handle) {
    case Handle::topLeft: x1 = p.x; y1 = p.y; break;
    case Handle::top: y1 = p.y; break;
    case Handle::topRight: x2 = p.x; y1 = p.y; break;
    case Handle::right: x2 = p.x; break;
    case Handle::bottomRight: x2 = p.x; y2 = p.y; break;
    case Handle::bottom: y2 = p.y; break;
    case Handle::bottomLeft: x1 = p.x; y2 = p.y; break;
    case Handle::left: x1 = p.x; break;
    }
    // min and fabs turn crossed edges into a flipped rectangle. Example: (0,0,100,50) dragged by
    // right to x = −20 gives x1 = 0, x2 = −20 → (−20,0,20,50).
    return Rect(std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y1 - y2));
}

Rect spanned(Point a, Point b) {
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

Rect keptInside(const Rect& r, const Rect& bounds) {
    // max comes first and min last, so when `r` is wider than `bounds` the right edge is kept.
    // Example: bounds width 1280, r at x = 1250 with width 100 → min(1180,1250) = 1180.
    const double x = std::min(bounds.maxX() - r.width(), std::max(r.minX(), bounds.minX()));
    const double y = std::min(bounds.maxY() - r.height(), std::max(r.minY(), bounds.minY()));
    return Rect(x, y, r.width(), r.height());
}

Drag beginDrag(std::optional<Rect>& area, Point p) {
    if (area) {
        if (const std::optional<Handle> handle = handleAt(p, *area)) return Drag::resizing(*handle, *area);
        // An area 12 points or less on a side has an empty inner rectangle, so it cannot be moved,
        // and a press on it starts a new area.
        const Rect inner(area->minX() + 6, area->minY() + 6, area->width() - 12, area->height() - 12);
        if (inner.size.width > 0 && inner.size.height > 0 && contains(inner, p)) return Drag::moving(p, *area);
    }
    // Creating drops the previous area.
    area = Rect(p.x, p.y, 0, 0);
    return Drag::creating(p);
}

std::optional<Rect> dragged(const Drag& drag, Point p, const Rect& bounds) {
    switch (drag.kind) {
    case Drag::Case::none: return std::nullopt;
    // New areas follow the pointer freely; only moves and resizes are clamped.
    case Drag::Case::creating: return spanned(drag.start, p);
    case Drag::Case::moving: {
        const Rect moved(drag.original.minX() + (p.x - drag.start.x), drag.original.minY() + (p.y - drag.start.y),
                         drag.original.width(), drag.original.height());
        return keptInside(moved, bounds);
    }
    case Drag::Case::resizing: return keptInside(resized(drag.original, drag.handle, p), bounds);
    }
    return std::nullopt;
}

// Example: 16 × 16 is pickable, 15.9 × 40 is not.
bool isPickableArea(const Rect& area) { return area.width() >= minimumAreaSide && area.height() >= minimumAreaSide; }

long long wholePoints(double length) { return std::llround(length); }

std::string areaCaption(const Size& size) {
    return std::to_string(wholePoints(size.width)) + " \u00D7 " + std::to_string(wholePoints(size.height));
}

std::string areaTargetName(const Size& size) { return areaCaption(size) + " area"; }

// Area mode dims more strongly (0.35) than the display and window modes (0.28).
double dimmingOpacity(CaptureMode mode) { return mode == CaptureMode::area ? 0.35 : 0.28; }

Rect captionPillRect(const Rect& r, const Size& text, const Rect& bounds) {
    const double width = text.width + 2 * captionPaddingX;
    const double height = text.height + 2 * captionPaddingY;
    // Below the rectangle in view space means a smaller y: its bottom, less the pill's height,
    // less an 8-point gap.
    double y = r.minY() - height - 8;
    // Example: bounds height 800, r.minY 20, pill height 27 → y = −15, so y = min(765, 28) = 28,
    // inside the rectangle.
    if (y < 8) y = std::min(bounds.maxY() - height - 8, r.minY() + 8);
    double x = std::max(r.midX() - width / 2, 8.0);
    // Applied after the left clamp, so the right margin wins when the pill is wider than the view.
    x = std::min(bounds.maxX() - width - 8, x);
    return Rect(x, y, width, height);
}

}  // namespace tamso::overlay
