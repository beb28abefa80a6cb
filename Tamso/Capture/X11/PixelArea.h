#pragma once

#include <optional>
#include <vector>

// Areas of whole pixels on the root window as lists of rectangles: where the capture compares,
// repaints and clips.

namespace tamso::x11 {

// A rectangle of whole pixels in root coordinates.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b);
bool intersects(const std::vector<PixelRect>& area, const PixelRect& rect);
// The smallest rectangle holding all of `area`; empty for none.
PixelRect bounds(const std::vector<PixelRect>& area);
// The parts of `area` outside `cut`, as disjoint rectangles.
std::vector<PixelRect> subtract(const std::vector<PixelRect>& area, const PixelRect& cut);
std::vector<PixelRect> subtract(const std::vector<PixelRect>& area, const std::vector<PixelRect>& cuts);
// The pixels of both, each once, as disjoint rectangles.
std::vector<PixelRect> unite(const std::vector<PixelRect>& a, const std::vector<PixelRect>& b);

// A top-level window as the stacking order shows it.
struct StackedWindow {
    PixelRect frame;  // outer rectangle, border included
    bool excluded = false;
};

// Where excluded windows show within `region`, given the viewable top-level windows from the
// bottom of the stack to the top: the excluded windows' rectangles less whatever other windows
// above them cover. Disjoint rectangles.
std::vector<PixelRect> excludedArea(const std::vector<StackedWindow>& bottomToTop, const PixelRect& region);

}  // namespace tamso::x11
