/*
 * Computes areas as lists of rectangles: intersection and bounds directly, and subtraction, union
 * and the excluded area through QRegion, whose rectangles come back disjoint.
 */
#include "Tamso/Capture/X11/PixelArea.h"

#include <QRegion>

#include <algorithm>

namespace tamso::x11 {

namespace {

QRect toQRect(const PixelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

QRegion regionOf(const std::vector<PixelRect>& area) {
    QRegion region;
    for (const PixelRect& part : area) region += toQRect(part);
    return region;
}

std::vector<PixelRect> rectanglesOf(const QRegion& region) {
    std::vector<PixelRect> rectangles;
    // rectCount is the number of rectangles the loop yields, so one allocation suffices.
    rectangles.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect& part : region) rectangles.push_back({part.x(), part.y(), part.width(), part.height()});
    return rectangles;
}

}  // namespace

// Edges are half-open, so rectangles that only touch, like {0,0,10,10} and {10,0,5,5}, give none,
// as does an empty one.
std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (left >= right || top >= bottom) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

// For {0,0,2,2} and {5,5,1,1}: left 0, top 0, right 6, bottom 6, so {0,0,6,6}.
PixelRect bounds(const std::vector<PixelRect>& area) {
    if (area.empty()) return {};
    int left = area.front().x, top = area.front().y, right = left, bottom = top;
    for (const PixelRect& part : area) {
        left = std::min(left, part.x);
        top = std::min(top, part.y);
        right = std::max(right, part.x + part.width);
        bottom = std::max(bottom, part.y + part.height);
    }
    return {left, top, right - left, bottom - top};
}

bool intersects(const std::vector<PixelRect>& area, const PixelRect& rect) {
    return std::any_of(area.begin(), area.end(), [&](const PixelRect& part) { return intersection(part, rect).has_value(); });
}

std::vector<PixelRect> subtract(const std::vector<PixelRect>& area, const PixelRect& cut) {
    return rectanglesOf(regionOf(area).subtracted(toQRect(cut)));
}

std::vector<PixelRect> subtract(const std::vector<PixelRect>& area, const std::vector<PixelRect>& cuts) {
    return rectanglesOf(regionOf(area).subtracted(regionOf(cuts)));
}

std::vector<PixelRect> unite(const std::vector<PixelRect>& a, const std::vector<PixelRect>& b) {
    return rectanglesOf(regionOf(a).united(regionOf(b)));
}

// Order decides: each excluded window adds its part inside the region, each other window removes
// its frame from what lies below it, and a later excluded window adds back. An excluded
// {0,0,100,100} under a window {50,0,100,100} leaves {0,0,50,100}.
std::vector<PixelRect> excludedArea(const std::vector<StackedWindow>& bottomToTop, const PixelRect& region) {
    const QRect within = toQRect(region);
    QRegion area;
    for (const StackedWindow& window : bottomToTop) {
        if (window.excluded)
            area += toQRect(window.frame) & within;
        else
            area -= toQRect(window.frame);
    }
    return rectanglesOf(area);
}

}  // namespace tamso::x11
