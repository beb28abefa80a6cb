#pragma once

#include "Tamso/Capture/X11/ShareableContent.h"
#include "TamsoEncode/Support/Geometry.h"

#include <vector>

namespace tamso::x11 {

// How the application's global display points — Qt's logical coordinates — lie over the X root
// window's pixels when the desktop scales (Xft.dpi 192 or QT_SCALE_FACTOR=2, say). Qt keeps each
// display's top-left corner at the same numbers in both spaces and, from there, lets one point
// cover `scale` root pixels. Unscaled, the two spaces are the same. The conversions hold beyond the
// display too, continuing its grid.
struct DisplayScale {
    Rect pixels;       // the display, root pixels
    double scale = 1;  // root pixels per point: the screen's device pixel ratio

    // The display in global points.
    Rect points() const;

    Point toPoints(Point pixel) const;
    Point toPixels(Point point) const;
    Rect toPoints(const Rect& pixels) const;
    Rect toPixels(const Rect& points) const;

    friend bool operator==(const DisplayScale&, const DisplayScale&) = default;
};

// The scales of all displays, to convert a rectangle anywhere on screen by the display that holds
// its centre, else by the first it overlaps. What lies on no display is converted by the first
// display's scale; with no display at all nothing is scaled.
//
// The points of two displays need not meet where their pixels do, so what belongs together is
// converted by one display. A capture goes by the display that holds its rectangle: that display
// converts its rectangle and every click and pointer sample recorded with it (ResolvedTarget's
// `scale`), so its events relate to its pixels continuously, also where the capture reaches onto
// another display. A selection's overlay goes by its own display: it converts a window's pixels
// with that display's scale, so whatever part of the window it shows is where it shows it.
class ScreenScales {
    enum class Space { pixels, points };

public:
    ScreenScales() = default;
    explicit ScreenScales(std::vector<DisplayScale> displays) : displays_(std::move(displays)) {}

    const std::vector<DisplayScale>& displays() const { return displays_; }

    // The display that converts the root rectangle `pixels`.
    DisplayScale holding(const Rect& pixels) const { return holding(pixels, Space::pixels); }

    Rect toPoints(const Rect& pixels) const;
    Rect toPixels(const Rect& points) const;

    // Qt's screens now, each matched to one of `displays` by the top-left corner that both spaces
    // share; a display without a screen takes the primary screen's scale. Main thread; without a
    // GUI application nothing is scaled.
    static ScreenScales current(const std::vector<ShareableDisplay>& displays);
    // The same for the displays the X server has now; nothing is scaled when it cannot be asked.
    static ScreenScales current();

private:
    DisplayScale holding(const Rect& r, Space space) const;

    std::vector<DisplayScale> displays_;
};

}  // namespace tamso::x11
