#pragma once

#include "Tamso/Capture/X11/ShareableContent.h"
#include "TamsoEncode/Support/Geometry.h"

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace tamso::x11 {

// What a screen stream records: a whole display (whose region an area capture narrows with a
// source rectangle) without the windows of the excluded processes, or one window alone, without
// whatever overlaps it.
struct ContentFilter {
    enum class Kind { display, window };

    Kind kind = Kind::display;
    std::uint32_t displayID = 0;      // display filters
    std::uint32_t windowID = 0;       // window filters: the client window
    std::uint32_t frameWindow = 0;    // window filters: the drawable recorded
    Rect frame;                       // the display's or the window's rectangle, root coordinates
    double pointPixelScale = 1;       // X11 reports no scale: one point is one pixel
    std::vector<pid_t> excludedProcessIDs;  // display filters: whose windows (_NET_WM_PID) are left out

    static ContentFilter display(const ShareableDisplay& display, std::vector<pid_t> excludingProcesses = {}) {
        return {Kind::display, display.displayID, 0, 0, display.frame, 1, std::move(excludingProcesses)};
    }
    static ContentFilter window(const ShareableWindow& window) {
        return {Kind::window, 0, window.windowID, window.frameWindow, window.frame, 1, {}};
    }

    // The content's own rectangle in points, at the origin.
    Rect contentRect() const { return Rect(0, 0, frame.width(), frame.height()); }
};

}  // namespace tamso::x11
