/*
 * Converts rectangles and points between X root pixels and Qt's global points, one display at a
 * time. DisplayScale scales around the display's top-left corner, and ScreenScales picks which
 * display converts a given rectangle. current() builds that list from Qt's screens matched to the
 * X server's displays.
 */
#include "Tamso/Capture/X11/DisplayScale.h"

#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tamso::x11 {

Rect DisplayScale::points() const { return toPoints(pixels); }

// The corner stays fixed and offsets from it divide by the scale: with the corner at (1920, 0) and
// scale 2, pixel (2020, 100) becomes point (1970, 50).
Point DisplayScale::toPoints(Point pixel) const {
    const Point o = pixels.origin;
    return {o.x + (pixel.x - o.x) / scale, o.y + (pixel.y - o.y) / scale};
}

Point DisplayScale::toPixels(Point point) const {
    const Point o = pixels.origin;
    return {o.x + (point.x - o.x) * scale, o.y + (point.y - o.y) * scale};
}

Rect DisplayScale::toPoints(const Rect& r) const {
    return Rect(toPoints(Point{r.minX(), r.minY()}), Size{r.width() / scale, r.height() / scale});
}

Rect DisplayScale::toPixels(const Rect& r) const {
    return Rect(toPixels(Point{r.minX(), r.minY()}), Size{r.width() * scale, r.height() * scale});
}

namespace {

// Half-open on the right and bottom, so a centre on the edge two displays share falls on one
// display only.
bool contains(const Rect& r, Point p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

// The display holding the centre comes first; failing that, the first display overlapping the
// rectangle, then the first display. With no display, the default scale of 1 leaves everything
// unscaled.
DisplayScale ScreenScales::holding(const Rect& r, Space space) const {
    const Point centre{r.midX(), r.midY()};
    const auto area = [space](const DisplayScale& display) { return space == Space::pixels ? display.pixels : display.points(); };
    for (const DisplayScale& display : displays_)
        if (contains(area(display), centre)) return display;
    for (const DisplayScale& display : displays_)
        if (overlaps(area(display), r)) return display;
    return displays_.empty() ? DisplayScale{} : displays_.front();
}

Rect ScreenScales::toPoints(const Rect& pixels) const { return holding(pixels, Space::pixels).toPoints(pixels); }
Rect ScreenScales::toPixels(const Rect& points) const { return holding(points, Space::points).toPixels(points); }

ScreenScales ScreenScales::current(const std::vector<ShareableDisplay>& displays) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double fallback = primary ? primary->devicePixelRatio() : 1.0;
    std::vector<DisplayScale> scales;
    for (const ShareableDisplay& display : displays) {
        // Qt and X give a display the same top-left numbers, so the rounded corner identifies its
        // screen.
        const QPoint corner(int(std::lround(display.frame.minX())), int(std::lround(display.frame.minY())));
        const auto screen = std::find_if(screens.begin(), screens.end(),
                                         [&](const QScreen* s) { return s->geometry().topLeft() == corner; });
        scales.push_back({display.frame, screen != screens.end() ? (*screen)->devicePixelRatio() : fallback});
    }
    return ScreenScales(std::move(scales));
}

ScreenScales ScreenScales::current() {
    try {
        const Connection connection;
        return current(currentDisplays(connection));
    } catch (const XError& error) {
        qCWarning(lcPlatform, "The displays' scales are unknown: %s", error.what());
        return {};
    }
}

}  // namespace tamso::x11
