#pragma once

#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoEncode/Support/Geometry.h"

#include <array>
#include <optional>
#include <string>

// The geometry of the selection overlays, apart from any widget. It works in view points: the
// origin at the bottom-left corner of the overlay's display, y growing upwards, the view exactly
// as large as the display. Global display points are Qt's logical coordinates (origin at the top
// left, y down; on a scaled desktop not the root's pixels, see x11::ScreenScales); the overlay
// widget converts Qt's y-down positions into view points at its boundary.
namespace tamso::overlay {

// View point → global point, for a view over the display with bounds `b`.
Point viewToGlobal(Point p, const Rect& b);
// Global point → view point.
Point globalToView(Point g, const Rect& b);
// Global rectangle → view rectangle.
Rect globalToView(const Rect& g, const Rect& b);
// View rectangle → global rectangle.
Rect viewToGlobal(const Rect& a, const Rect& b);

// The overlay's window need not lie exactly over its display: its positions (Qt's, y down, from
// its top-left corner) are taken from where the window really is, its top-left corner at the
// global point `origin`.
// A window position → view point.
Point windowToView(Point position, Point origin, const Rect& b);
// A view rectangle → the window's rectangle.
Rect viewToWindow(const Rect& a, Point origin, const Rect& b);

// Whether `p` lies in `r`: the minimum edges in, the maximum edges out.
bool contains(const Rect& r, Point p);
bool intersects(const Rect& a, const Rect& b);

// The eight resize handles of an area, in table order.
enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
inline constexpr std::array<Handle, 8> allHandles{Handle::topLeft,     Handle::top,    Handle::topRight,
                                                  Handle::right,       Handle::bottomRight, Handle::bottom,
                                                  Handle::bottomLeft,  Handle::left};

// Where each handle sits on `r`, indexed by the handle's place in `allHandles`.
std::array<Point, 8> handlePoints(const Rect& r);
Point handlePoint(Handle handle, const Rect& r);

// The handle within reach of `p` (8 points on both axes) on `area`, none when no handle is.
std::optional<Handle> handleAt(Point p, const Rect& area);

// `original` with the edges that `handle` touches moved to `p`; dragging past the opposite edge
// flips the rectangle instead of giving it a negative size.
Rect resized(const Rect& original, Handle handle, Point p);

// The rectangle spanned by two corners.
Rect spanned(Point a, Point b);

// `r` moved, keeping its size, so that it starts no further left or down than `bounds` and ends
// no further right or up (the right and top edges win when it is larger than `bounds`).
Rect keptInside(const Rect& r, const Rect& bounds);

// The gesture in progress on an area overlay.
struct Drag {
    enum class Case { none, creating, moving, resizing };

    Case kind = Case::none;
    Point start;     // creating: where the drag began (its origin); moving: where it began
    Rect original;   // moving, resizing: the area when it began
    Handle handle = Handle::topLeft;  // resizing

    static Drag creating(Point origin) { return {Case::creating, origin, {}, Handle::topLeft}; }
    static Drag moving(Point start, Rect original) { return {Case::moving, start, original, Handle::topLeft}; }
    static Drag resizing(Handle handle, Rect original) { return {Case::resizing, {}, original, handle}; }

    friend bool operator==(const Drag&, const Drag&) = default;
};

// What a mouse down at `p` starts on a view with the current `area`: resizing on a handle,
// moving inside the area (6 points in from its edge), creating anywhere else. `area` becomes the
// area the gesture starts from: unchanged, or a zero-size rectangle at `p` when creating.
Drag beginDrag(std::optional<Rect>& area, Point p);

// The area while `drag` is dragged to `p` on a view with `bounds`; none for no drag. A new area is
// not limited to the view; a moved or resized one is kept inside it, keeping its size.
std::optional<Rect> dragged(const Drag& drag, Point p, const Rect& bounds);

// The smallest side an area may have to be picked, in points.
inline constexpr double minimumAreaSide = 16;

// Whether an area at mouse up is large enough to be picked.
bool isPickableArea(const Rect& area);

// A length as a whole number, halves away from zero (100.5 → 101, 99.5 → 100).
long long wholePoints(double length);

// "640 × 400": the area's size as the overlay captions it.
std::string areaCaption(const Size& size);
// "640 × 400 area": the name of an area picked on an overlay.
std::string areaTargetName(const Size& size);

// The opacity of the black that dims an overlay.
double dimmingOpacity(CaptureMode mode);

// Where the caption pill of a highlighted rectangle `r` goes on a view with `bounds`, for a text of
// size `text`: centred 8 points below the rectangle, or, when that leaves the view, 8 points above
// its lower edge inside it (but no closer than 8 points to the view's top); kept 8 points in from
// the view's left and right sides.
Rect captionPillRect(const Rect& r, const Size& text, const Rect& bounds);

// The padding of the caption text inside its pill.
inline constexpr double captionPaddingX = 10;
inline constexpr double captionPaddingY = 6;

}  // namespace tamso::overlay
