#include "Tamso/Capture/X11/ShareableContent.h"

#include "Tamso/Platform/XConnection.h"

#include <xcb/randr.h>

#include <algorithm>
#include <string_view>

namespace tamso::x11 {
namespace {

struct Atoms {
    xcb_atom_t clientListStacking, supportingWMCheck, wmName, utf8String, wmState, stateHidden, wmPid, windowType,
        typeDesktop;

    explicit Atoms(const Connection& c)
        : clientListStacking(c.atom("_NET_CLIENT_LIST_STACKING")), supportingWMCheck(c.atom("_NET_SUPPORTING_WM_CHECK")),
          wmName(c.atom("_NET_WM_NAME")), utf8String(c.atom("UTF8_STRING")), wmState(c.atom("_NET_WM_STATE")),
          stateHidden(c.atom("_NET_WM_STATE_HIDDEN")), wmPid(c.atom("_NET_WM_PID")),
          windowType(c.atom("_NET_WM_WINDOW_TYPE")), typeDesktop(c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) {}
};

Reply<xcb_get_property_reply_t> property(const Connection& c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                         std::uint32_t longs = 1 << 16) {
    return adopt(xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, window, name, type, 0, longs), nullptr));
}

template <typename T>
std::vector<T> values(const xcb_get_property_reply_t* reply, std::uint8_t format) {
    if (!reply || reply->format != format) return {};
    const T* begin = static_cast<const T*>(xcb_get_property_value(reply));
    return std::vector<T>(begin, begin + xcb_get_property_value_length(reply) / static_cast<int>(sizeof(T)));
}

std::string text(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// WM_CLASS holds the instance name and the class name, each ending in a zero byte.
std::string className(const std::string& wmClass) {
    const std::size_t start = wmClass.find('\0');
    if (start == std::string::npos) return {};
    const std::size_t end = wmClass.find('\0', start + 1);
    return wmClass.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The window manager's client list, front-most first; none without an EWMH window manager.
std::optional<std::vector<xcb_window_t>> managedWindows(const Connection& c, const Atoms& atoms) {
    auto check = property(c, c.root(), atoms.supportingWMCheck, XCB_ATOM_WINDOW);
    if (values<xcb_window_t>(check.get(), 32).empty()) return std::nullopt;
    auto list = property(c, c.root(), atoms.clientListStacking, XCB_ATOM_WINDOW);
    if (!list || list->type == XCB_ATOM_NONE) return std::nullopt;
    std::vector<xcb_window_t> windows = values<xcb_window_t>(list.get(), 32);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// The root's children, front-most first: the windows on screen when no window manager runs.
std::vector<xcb_window_t> rootChildren(const Connection& c) {
    auto tree = adopt(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> windows(children, children + xcb_query_tree_children_length(tree.get()));
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// The child of the root that holds `window`: its frame when a window manager reparented it.
std::optional<xcb_window_t> topLevelAncestor(const Connection& c, xcb_window_t window) {
    for (;;) {
        auto tree = adopt(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), window), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
}

bool isViewable(const Connection& c, xcb_window_t window, bool skipOverrideRedirect) {
    auto attributes =
        adopt(xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    return !(skipOverrideRedirect && attributes->override_redirect);
}

std::optional<Rect> outerFrame(const Connection& c, xcb_window_t frame) {
    auto geometry = adopt(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), frame), nullptr));
    if (!geometry) return std::nullopt;
    const double border = 2.0 * geometry->border_width;
    return Rect(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
}

std::optional<ShareableWindow> describeWindow(const Connection& c, const Atoms& atoms, xcb_window_t window,
                                              bool managed) {
    if (!isViewable(c, window, !managed)) return std::nullopt;
    auto state = property(c, window, atoms.wmState, XCB_ATOM_ATOM);
    for (xcb_atom_t atom : values<xcb_atom_t>(state.get(), 32))
        if (atom == atoms.stateHidden) return std::nullopt;
    const std::optional<xcb_window_t> frameWindow = topLevelAncestor(c, window);
    if (!frameWindow) return std::nullopt;
    const std::optional<Rect> frame = outerFrame(c, *frameWindow);
    if (!frame) return std::nullopt;

    ShareableWindow result;
    result.windowID = window;
    result.frameWindow = *frameWindow;
    result.frame = *frame;
    result.title = text(property(c, window, atoms.wmName, atoms.utf8String).get());
    if (result.title.empty()) result.title = text(property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).get());
    result.applicationName = className(text(property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get()));
    const std::vector<std::uint32_t> pid = values<std::uint32_t>(property(c, window, atoms.wmPid, XCB_ATOM_CARDINAL).get(), 32);
    if (!pid.empty()) result.processID = static_cast<pid_t>(pid.front());
    const std::vector<xcb_atom_t> types = values<xcb_atom_t>(property(c, window, atoms.windowType, XCB_ATOM_ATOM).get(), 32);
    result.isDesktop = std::find(types.begin(), types.end(), atoms.typeDesktop) != types.end();
    return result;
}

}  // namespace

std::vector<ShareableDisplay> currentDisplays(const Connection& c) {
    std::vector<ShareableDisplay> displays;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (randr && randr->present) {
        auto version = adopt(xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            auto monitors =
                adopt(xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t& info = *it.data;
                    displays.push_back(
                        {info.name, c.atomName(info.name), Rect(info.x, info.y, info.width, info.height), info.primary != 0});
                }
            }
        }
    }
    c.checkAlive();
    if (displays.empty()) {
        const xcb_screen_t& screen = c.screen();
        displays.push_back({0, "Display", Rect(0, 0, screen.width_in_pixels, screen.height_in_pixels), true});
    }
    return displays;
}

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
    const std::vector<xcb_window_t> windows = hasWindowManager ? std::move(*managed) : rootChildren(c);
    for (xcb_window_t window : windows)
        if (auto described = describeWindow(c, atoms, window, hasWindowManager))
            content.windows.push_back(std::move(*described));
    c.checkAlive();
    return content;
}

std::uint32_t ShareableContent::mainDisplayID() const {
    for (const ShareableDisplay& display : displays)
        if (display.primary) return display.displayID;
    return displays.empty() ? 0 : displays.front().displayID;
}

std::optional<Point> pointerLocation(const Connection& c) {
    auto pointer = adopt(xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr));
    if (!pointer) return std::nullopt;
    return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

}  // namespace tamso::x11
