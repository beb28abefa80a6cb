#pragma once

#include "Tamso/Capture/X11/DisplayScale.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "TamsoEncode/Support/Geometry.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamso::x11 {

// What a screen stream records: a whole display (whose region an area capture narrows with a
// source rectangle) without the windows of the excluded processes, or one visible window alone,
// from its own pixels, without whatever overlaps it (except in the parts only the screen shows).
struct ContentFilter {
    enum class Kind { display, window };

    Kind kind = Kind::display;
    std::uint32_t displayID = 0;      // display filters
    std::uint32_t windowID = 0;       // window filters: the client window
    std::uint32_t frameWindow = 0;    // window filters: the drawable recorded
    Rect frame;                       // the display or the visible window, root pixels
    double pointPixelScale = 1;       // root pixels per point where the content lies
    std::vector<pid_t> excludedProcessIDs;  // display filters: whose windows (_NET_WM_PID) are left out
    Point frameOffset;                // window filters: where `frame` begins in the frame window's pixels
    std::vector<Rect> screenOnlyParts;  // window filters: parts of `frame` read from the screen

    static ContentFilter display(const ShareableDisplay& display, std::vector<pid_t> excludingProcesses = {},
                                 double pointPixelScale = 1) {
        return {Kind::display, display.displayID, 0, 0, display.frame, pointPixelScale, std::move(excludingProcesses),
                {}, {}};
    }
    static ContentFilter window(const ShareableWindow& window, double pointPixelScale = 1) {
        return {Kind::window, 0, window.windowID, window.frameWindow, window.frame, pointPixelScale, {},
                window.frameOffset, window.screenOnlyParts};
    }

    // The content's own rectangle in points, at the origin.
    Rect contentRect() const { return Rect(0, 0, frame.width() / pointPixelScale, frame.height() / pointPixelScale); }

    // The root pixels recorded: the whole content, or the part `sourceRect` (points relative to
    // the content's top-left corner) names.
    Rect recordedPixels(const std::optional<Rect>& sourceRect) const {
        if (!sourceRect) return frame;
        const DisplayScale scale{frame, pointPixelScale};
        const Rect points = scale.points();
        return scale.toPixels(Rect(points.minX() + sourceRect->minX(), points.minY() + sourceRect->minY(),
                                   sourceRect->width(), sourceRect->height()));
    }
};

}  // namespace tamso::x11
