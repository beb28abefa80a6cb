#pragma once

#include "Tamso/Capture/X11/PixelArea.h"

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tamso::x11 {

class Connection;

// Leaves the windows of some processes (found by their _NET_WM_PID) out of a display's frames.
// The screen is grabbed as it is; only where those windows show is the frame painted again, from
// what lies under them: the other windows, bottom to top, through their composite pixmaps (every
// top-level window is redirected, automatically, so its pixels exist even where it is covered),
// over the desktop's background as the screen shows it: the wallpaper's pixmap (_XROOTPMAP_ID),
// else, without a compositing manager, what the X server paints there itself, else the colour a
// compositing manager paints where no window is; black when none is known. It also sorts the damage: the
// screen's damage where they show or showed, their windows changing places, and the damage of the
// windows under them only say that the frame may have changed there; the pixels tell.
//
// Lives on the grabbing thread and its connection: feed it that connection's events.
class ExcludedWindows {
public:
    // Throws XError when the server lacks COMPOSITE or RENDER.
    ExcludedWindows(const Connection& connection, std::vector<pid_t> processIDs, PixelRect region,
                    std::uint8_t damageEventBase);
    ~ExcludedWindows();
    ExcludedWindows(const ExcludedWindows&) = delete;
    ExcludedWindows& operator=(const ExcludedWindows&) = delete;

    // Takes one event of the connection; true when it concerned the windows watched here.
    bool handle(const xcb_generic_event_t& event);

    // Whether, since the last call, a window under the excluded ones drew, or top-level windows
    // appeared, went or moved: what the frame shows in the covered area may have changed.
    bool takeChangeNearby();

    // Where excluded windows show now or showed at the last two reads and since: damage of the
    // screen there may be theirs alone (a repaint, a move, reported late), so only the pixels can
    // tell whether the recording changed.
    std::vector<PixelRect> coveredArea();

    // Paints what lies under the excluded windows into the canvas and returns where, in region
    // coordinates; nothing to do when they are not in the region. With a compositing manager, also
    // where they showed in the last two frames, which it may not have repainted yet.
    std::vector<PixelRect> compose();
    // The region's size, holding the composed pixels at the places compose() returned.
    xcb_pixmap_t canvas() const { return canvas_; }

private:
    struct Window {
        xcb_window_t id = 0;
        PixelRect frame;
        int border = 0;
        bool viewable = false;
        bool excluded = false;
        xcb_visualid_t visual = 0;
        std::uint8_t depth = 0;
        xcb_damage_damage_t damage = XCB_NONE;
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
    };

    void refresh();
    void showRootBackground();
    void sampleCompositedBackground(xcb_render_pictformat_t format);
    bool ownsProcessWindow(xcb_window_t window, int depth);
    void forgetPixmap(Window& window);
    bool namePixmap(Window& window);
    std::vector<StackedWindow> stack() const;
    std::optional<xcb_render_pictformat_t> formatOf(xcb_visualid_t visual) const;

    const Connection& connection_;
    const std::vector<pid_t> processIDs_;
    const PixelRect region_;
    const std::uint8_t damageEventBase_;
    xcb_atom_t wmPid_ = XCB_ATOM_NONE;
    std::map<xcb_visualid_t, xcb_render_pictformat_t> formats_;
    std::vector<Window> windows_;  // the root's children, bottom to top
    std::map<xcb_window_t, bool> excludedByWindow_;
    bool stale_ = true;
    bool changed_ = false;
    std::vector<PixelRect> area_;        // where excluded windows show now
    std::vector<PixelRect> shownSince_;  // where they showed at the last read and since
    std::vector<PixelRect> shownBefore_;  // the same one read earlier
    bool compositingManager_ = false;
    xcb_pixmap_t canvas_ = XCB_NONE;
    xcb_render_picture_t canvasPicture_ = XCB_NONE;
    xcb_render_picture_t background_ = XCB_NONE;
};

}  // namespace tamso::x11
