/*
 * Lists the displays and windows an X server offers for recording. currentDisplays asks RandR 1.5
 * for monitors and falls back to one display covering the whole root screen.
 * ShareableContent::current pairs those with windows, front-most first, taken from the EWMH
 * stacking list when a window manager advertises one and from the root's children otherwise.
 * describeWindow checks each window, finds its top-level frame and uses visibleWindow and
 * frameBands to choose the rectangle to record and the parts only the screen shows. All queries
 * run one after another on a single Connection, and a failed reply drops only the window it
 * concerns.
 */
#include "Tamso/Capture/X11/ShareableContent.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/XConnection.h"

#include <xcb/randr.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tamso::x11 {
namespace {

// Interned once per listing, so the lookups for every window reuse the same atom values.
struct Atoms {
    xcb_atom_t clientListStacking, supportingWMCheck, wmName, utf8String, wmState, stateHidden, wmPid, windowType,
        typeDesktop, frameExtents, gtkFrameExtents;

    explicit Atoms(const Connection& c)
        : clientListStacking(c.atom("_NET_CLIENT_LIST_STACKING")), supportingWMCheck(c.atom("_NET_SUPPORTING_WM_CHECK")),
          wmName(c.atom("_NET_WM_NAME")), utf8String(c.atom("UTF8_STRING")), wmState(c.atom("_NET_WM_STATE")),
          stateHidden(c.atom("_NET_WM_STATE_HIDDEN")), wmPid(c.atom("_NET_WM_PID")),
          windowType(c.atom("_NET_WM_WINDOW_TYPE")), typeDesktop(c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")),
          frameExtents(c.atom("_NET_FRAME_EXTENTS")), gtkFrameExtents(c.atom("_GTK_FRAME_EXTENTS")) {}
};

// Reads from offset 0 up to `longs` 32-bit units (65536 by default) without deleting the property.
// An error gives an empty Reply, which every caller treats as an absent property.
Reply<xcb_get_property_reply_t> property(const Connection& c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                         std::uint32_t longs = 1 << 16) {
    return adopt(xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, window, name, type, 0, longs), nullptr));
}

// `format` is the item size in bits, and a reply of any other format counts as absent. The value
// length is in bytes, so 16 bytes at format 32 give four values.
template <typename T>
std::vector<T> values(const xcb_get_property_reply_t* reply, std::uint8_t format) {
    if (!reply || reply->format != format) return {};
    const T* begin = static_cast<const T*>(xcb_get_property_value(reply));
    return std::vector<T>(begin, begin + xcb_get_property_value_length(reply) / static_cast<int>(sizeof(T)));
}

// The length comes from the reply, so embedded zero bytes are kept, which className relies on.
std::string text(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// WM_CLASS holds the instance name and the class name, each ending in a zero byte.
std::string className(const std::string& wmClass) {
    // For "xterm\0XTerm\0" the first zero is at 5 and the second at 11, so substr(6, 5) gives
    // "XTerm". With no second zero the rest of the string is taken, and with no zero at all the
    // name is empty.
    const std::size_t start = wmClass.find('\0');
    if (start == std::string::npos) return {};
    const std::size_t end = wmClass.find('\0', start + 1);
    return wmClass.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The window manager's client list, front-most first; none without an EWMH window manager.
std::optional<std::vector<xcb_window_t>> managedWindows(const Connection& c, const Atoms& atoms) {
    // The check window is used only as proof that an EWMH window manager runs. The stacking list
    // is bottom-to-top, hence the reverse.
    auto check = property(c, c.root(), atoms.supportingWMCheck, XCB_ATOM_WINDOW);
    if (values<xcb_window_t>(check.get(), 32).empty()) return std::nullopt;
    auto list = property(c, c.root(), atoms.clientListStacking, XCB_ATOM_WINDOW);
    // A type of NONE means the property does not exist, as opposed to an empty list of windows.
    if (!list || list->type == XCB_ATOM_NONE) return std::nullopt;
    std::vector<xcb_window_t> windows = values<xcb_window_t>(list.get(), 32);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// The root's children, front-most first: the windows on screen when no window manager runs.
std::vector<xcb_window_t> rootChildren(const Connection& c) {
    // The X server returns children bottom-to-top in stacking order. Reversing them puts the
    // front-most window first, matching managedWindows.
    auto tree = adopt(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> windows(children, children + xcb_query_tree_children_length(tree.get()));
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// The child of the root that holds `window`: its frame when a window manager reparented it.
std::optional<xcb_window_t> topLevelAncestor(const Connection& c, xcb_window_t window) {
    // Each step is one round trip up the parent chain. A window that is already a child of the
    // root is returned as it is.
    for (;;) {
        auto tree = adopt(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), window), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
}

// Override-redirect windows (menus, tooltips) are dropped only when the list comes from the root's
// children; a managed client list is taken as it stands.
bool isViewable(const Connection& c, xcb_window_t window, bool skipOverrideRedirect) {
    auto attributes =
        adopt(xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    return !(skipOverrideRedirect && attributes->override_redirect);
}

// Geometry gives the outer corner relative to the parent but the size inside the border, so both
// borders are added: 800×600 with a border of 1 becomes 802×602.
std::optional<Rect> outerFrame(const Connection& c, xcb_window_t frame) {
    auto geometry = adopt(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), frame), nullptr));
    if (!geometry) return std::nullopt;
    const double border = 2.0 * geometry->border_width;
    return Rect(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
}

// The inside of `window` in root coordinates.
std::optional<Rect> rootRect(const Connection& c, xcb_window_t window) {
    // Translating the inside origin (0, 0) to the root gives the client's position in root
    // coordinates, whatever frames it sits in.
    auto geometry = adopt(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr));
    auto place = adopt(xcb_translate_coordinates_reply(
        c.get(), xcb_translate_coordinates(c.get(), window, c.root(), 0, 0), nullptr));
    if (!geometry || !place) return std::nullopt;
    return Rect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

std::optional<FrameExtents> extents(const Connection& c, xcb_window_t window, xcb_atom_t name) {
    // Anything but exactly four 32-bit values counts as no extents, so a malformed property is
    // ignored rather than misread.
    const std::vector<std::uint32_t> sides = values<std::uint32_t>(property(c, window, name, XCB_ATOM_CARDINAL).get(), 32);
    if (sides.size() != 4) return std::nullopt;
    return FrameExtents{double(sides[0]), double(sides[1]), double(sides[2]), double(sides[3])};
}

// Whether the window manager paints the decorations in its compositor rather than into the frame
// windows, which then hold no pixels where the title bar shows: KWin while it composites.
bool decorationsOnlyOnScreen(const Connection& c, const Atoms& atoms) {
    // Both the manager's name and compositingManagerRuns must agree; otherwise the frame windows
    // are assumed to hold their decorations.
    const std::vector<xcb_window_t> manager =
        values<xcb_window_t>(property(c, c.root(), atoms.supportingWMCheck, XCB_ATOM_WINDOW).get(), 32);
    if (manager.empty() || text(property(c, manager.front(), atoms.wmName, atoms.utf8String).get()) != "KWin")
        return false;
    return compositingManagerRuns(c);
}

std::optional<ShareableWindow> describeWindow(const Connection& c, const Atoms& atoms, xcb_window_t window,
                                              bool managed, bool decorationsOnScreen) {
    // The cheap rejections come first: unmapped windows and windows marked hidden (minimised) are
    // not listed.
    if (!isViewable(c, window, !managed)) return std::nullopt;
    auto state = property(c, window, atoms.wmState, XCB_ATOM_ATOM);
    for (xcb_atom_t atom : values<xcb_atom_t>(state.get(), 32))
        if (atom == atoms.stateHidden) return std::nullopt;
    const std::optional<xcb_window_t> frameWindow = topLevelAncestor(c, window);
    if (!frameWindow) return std::nullopt;
    const std::optional<Rect> frame = outerFrame(c, *frameWindow);
    const std::optional<Rect> client = rootRect(c, window);
    if (!frame || !client) return std::nullopt;

    ShareableWindow result;
    result.windowID = window;
    result.frameWindow = *frameWindow;
    // A window the manager reparented has a different top-level ancestor; only then is the frame
    // window's own rectangle a fallback and are screen-only bands computed.
    const bool reparented = *frameWindow != window;
    result.frame = visibleWindow(*client, *frame, reparented, extents(c, window, atoms.frameExtents),
                                 extents(c, window, atoms.gtkFrameExtents));
    // The offset of the recorded rectangle inside the frame window, used to read it from the
    // frame's pixels.
    result.frameOffset = {result.frame.minX() - frame->minX(), result.frame.minY() - frame->minY()};
    if (decorationsOnScreen && reparented) result.screenOnlyParts = frameBands(result.frame, *client);
    result.title = text(property(c, window, atoms.wmName, atoms.utf8String).get());
    // Falls back to the legacy WM_NAME of any type when the UTF-8 name is absent or empty.
    if (result.title.empty()) result.title = text(property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).get());
    result.applicationName = className(text(property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get()));
    const std::vector<std::uint32_t> pid = values<std::uint32_t>(property(c, window, atoms.wmPid, XCB_ATOM_CARDINAL).get(), 32);
    if (!pid.empty()) result.processID = static_cast<pid_t>(pid.front());
    const std::vector<xcb_atom_t> types = values<xcb_atom_t>(property(c, window, atoms.windowType, XCB_ATOM_ATOM).get(), 32);
    result.isDesktop = std::find(types.begin(), types.end(), atoms.typeDesktop) != types.end();
    return result;
}

// Rectangles that only touch, or do not meet at all, give none. The negated comparisons also
// reject NaN edges.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (!(left < right) || !(top < bottom)) return std::nullopt;
    return Rect(left, top, right - left, bottom - top);
}

}  // namespace

// Example: client (100, 130, 800×600) with a shadow of 20 on each side gives inner (120, 150,
// 760×560). Frame extents of 2 on the left, right and bottom and 30 on top then give (118, 120,
// 764×592), which is finally cut to the frame window. Without extents, a reparented window falls
// back to its whole frame window.
Rect visibleWindow(const Rect& client, const Rect& frameWindow, bool reparented,
                   const std::optional<FrameExtents>& frameExtents, const std::optional<FrameExtents>& clientShadow) {
    const FrameExtents shadow = clientShadow.value_or(FrameExtents{});
    Rect inner(client.minX() + shadow.left, client.minY() + shadow.top, client.width() - shadow.left - shadow.right,
               client.height() - shadow.top - shadow.bottom);
    // Margins that leave nothing are not believed.
    if (!(inner.size.width > 0 && inner.size.height > 0)) inner = client;
    Rect visible = inner;
    if (frameExtents) {
        const FrameExtents& e = *frameExtents;
        visible = Rect(inner.minX() - e.left, inner.minY() - e.top, inner.width() + e.left + e.right,
                       inner.height() + e.top + e.bottom);
    } else if (reparented) {
        visible = frameWindow;
    }
    // A frame reported beyond the frame window is cut to it: its pixels are all there are.
    return intersection(visible, frameWindow).value_or(frameWindow);
}

// The bands are relative to the top-left of `visible`. Example: visible (0, 0, 820×640) with the
// client at (10, 30, 800×600) gives the top (0, 0, 820×30), the bottom (0, 630, 820×10), the left
// (0, 30, 10×600) and the right (810, 30, 10×600). A client outside `visible` makes all of it one
// band.
std::vector<Rect> frameBands(const Rect& visible, const Rect& client) {
    const std::optional<Rect> inside = intersection(client, visible);
    if (!inside) return {Rect(0, 0, visible.width(), visible.height())};
    const double top = inside->minY() - visible.minY();
    const double bottom = inside->maxY() - visible.minY();
    const double left = inside->minX() - visible.minX();
    const double right = inside->maxX() - visible.minX();
    const std::vector<Rect> bands = {
        Rect(0, 0, visible.width(), top),
        Rect(0, bottom, visible.width(), visible.height() - bottom),
        Rect(0, top, left, bottom - top),
        Rect(right, top, visible.width() - right, bottom - top),
    };
    std::vector<Rect> nonEmpty;
    std::copy_if(bands.begin(), bands.end(), std::back_inserter(nonEmpty),
                 [](const Rect& band) { return band.width() > 0 && band.height() > 0; });
    return nonEmpty;
}

std::vector<ShareableDisplay> currentDisplays(const Connection& c) {
    std::vector<ShareableDisplay> displays;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (randr && randr->present) {
        // Monitors need RandR 1.5, so an older server falls through to the single whole-screen
        // display.
        auto version = adopt(xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            auto monitors =
                adopt(xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t& info = *it.data;
                    // Each display's ID is the monitor's name atom, and the display's name is that
                    // atom's text.
                    displays.push_back(
                        {info.name, c.atomName(info.name), Rect(info.x, info.y, info.width, info.height), info.primary != 0});
                }
            }
        }
    }
    c.checkAlive();
    // With no usable monitors, one primary display with ID 0 covers the root screen.
    if (displays.empty()) {
        const xcb_screen_t& screen = c.screen();
        displays.push_back({0, "Display", Rect(0, 0, screen.width_in_pixels, screen.height_in_pixels), true});
    }
    return displays;
}

// The connection lives only for this one listing.
ShareableContent ShareableContent::current() {
    const Connection connection;
    return current(connection);
}

ShareableContent ShareableContent::current(const Connection& c) {
    ShareableContent content;
    content.displays = currentDisplays(c);
    const Atoms atoms(c);
    std::optional<std::vector<xcb_window_t>> managed = managedWindows(c, atoms);
    const bool hasWindowManager = managed.has_value();
    // Without a window manager, override-redirect children are skipped in describeWindow.
    const std::vector<xcb_window_t> windows = hasWindowManager ? std::move(*managed) : rootChildren(c);
    const bool decorationsOnScreen = hasWindowManager && decorationsOnlyOnScreen(c, atoms);
    for (xcb_window_t window : windows)
        if (auto described = describeWindow(c, atoms, window, hasWindowManager, decorationsOnScreen))
            content.windows.push_back(std::move(*described));
    c.checkAlive();
    return content;
}

// The first primary display wins, then the first listed; 0 is returned only when the list is
// empty.
std::uint32_t ShareableContent::mainDisplayID() const {
    for (const ShareableDisplay& display : displays)
        if (display.primary) return display.displayID;
    return displays.empty() ? 0 : displays.front().displayID;
}

// The position is in root coordinates; no position is given when the query fails.
std::optional<Point> pointerLocation(const Connection& c) {
    auto pointer = adopt(xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr));
    if (!pointer) return std::nullopt;
    return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

}  // namespace tamso::x11
