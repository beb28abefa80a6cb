#include "Tamso/Capture/X11/ExcludedWindows.h"

#include "Tamso/Platform/XConnection.h"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace tamso::x11 {

namespace {

bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, extension);
    return reply && reply->present;
}

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

ExcludedWindows::ExcludedWindows(const Connection& connection, std::vector<pid_t> processIDs, PixelRect region,
                                 std::uint8_t damageEventBase)
    : connection_(connection), processIDs_(std::move(processIDs)), region_(region), damageEventBase_(damageEventBase) {
    xcb_connection_t* c = connection_.get();
    if (!present(c, &xcb_composite_id) || !present(c, &xcb_render_id))
        throw XError("The X server cannot leave windows out (Composite or RENDER is missing).");
    adopt(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    adopt(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    wmPid_ = connection_.atom("_NET_WM_PID");

    auto formats = adopt(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats) throw XError("The X server cannot leave windows out (no picture formats).");
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem;
         xcb_render_pictscreen_next(&screen))
        for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem;
             xcb_render_pictdepth_next(&depth))
            for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem;
                 xcb_render_pictvisual_next(&visual))
                formats_[visual.data->visual] = visual.data->format;
    const std::optional<xcb_render_pictformat_t> rootFormat = formatOf(connection_.screen().root_visual);
    if (!rootFormat) throw XError("The X server cannot leave windows out (no format for the screen).");

    const xcb_window_t root = connection_.root();
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    // Without a compositing manager a covered part of a window exists nowhere: redirected, every
    // window keeps all its pixels in a pixmap and the server still draws the screen itself. With
    // one, the windows are redirected already and this changes nothing.
    xcb_composite_redirect_subwindows(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const std::string managerSelection = "_NET_WM_CM_S" + std::to_string(connection_.screenNumber());
    auto manager = adopt(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, connection_.atom(managerSelection)), nullptr));
    compositingManager_ = manager && manager->owner != XCB_NONE;

    // The wallpaper, where a wallpaper setter published it.
    auto wallpaper = adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, connection_.atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (wallpaper && wallpaper->format == 32 && xcb_get_property_value_length(wallpaper.get()) == 4) {
        const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(wallpaper.get()));
        auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
        if (geometry && geometry->depth == connection_.screen().root_depth) {
            background_ = xcb_generate_id(c);
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            xcb_render_create_picture(c, background_, pixmap, *rootFormat, XCB_RENDER_CP_REPEAT, &repeat);
        }
    }

    if (background_ == XCB_NONE && !compositingManager_) showRootBackground();

    canvas_ = xcb_generate_id(c);
    xcb_create_pixmap(c, connection_.screen().root_depth, canvas_, root, static_cast<std::uint16_t>(region_.width),
                      static_cast<std::uint16_t>(region_.height));
    canvasPicture_ = xcb_generate_id(c);
    xcb_render_create_picture(c, canvasPicture_, canvas_, *rootFormat, 0, nullptr);
    // Redirection repaints the windows, and the server draws them on the screen once it has
    // nothing else to do: the second round trip waits for that. Their watching starts after it.
    sync(c);
    sync(c);
    refresh();
    if (background_ == XCB_NONE && compositingManager_) sampleCompositedBackground(*rootFormat);
    changed_ = false;
    connection_.checkAlive();
}

// Closing the connection frees the pictures, pixmaps, damage and the redirection.
ExcludedWindows::~ExcludedWindows() = default;

// The X server paints the root's background (a colour or a tile that xsetroot and many desktops
// set without publishing it) but no request reads it back. A window at the bottom of the stack
// whose background is its parent's shows exactly that, and being redirected it keeps it in its
// pixmap even where windows cover it; compose() then paints it under everything like any other
// window. It takes no input and the window manager leaves it alone; closing the connection
// removes it.
void ExcludedWindows::showRootBackground() {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection_.root(), static_cast<std::int16_t>(region_.x),
                      static_cast<std::int16_t>(region_.y), static_cast<std::uint16_t>(region_.width),
                      static_cast<std::uint16_t>(region_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_xfixes_region_t nowhere = xcb_generate_id(c);
    xcb_xfixes_create_region(c, nowhere, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, nowhere);
    xcb_xfixes_destroy_region(c, nowhere);
    const std::uint32_t bottom = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
    xcb_map_window(c, window);
}

// A compositing manager paints the screen where no window is as it likes: a colour of its own, or
// the root's background for the few that leave it to the X server; no request reads it. A pixel
// of the screen where nothing covers it shows it, and compose() paints that colour under
// everything. Taken where the open space is widest, away from shadows painted beside windows;
// within the region when it shows some, else anywhere on the screen.
void ExcludedWindows::sampleCompositedBackground(xcb_render_pictformat_t format) {
    std::vector<PixelRect> frames;
    for (const StackedWindow& window : stack()) frames.push_back(window.frame);
    const xcb_screen_t& screen = connection_.screen();
    std::vector<PixelRect> open = subtract(std::vector<PixelRect>{region_}, frames);
    if (open.empty()) {
        const PixelRect everywhere{0, 0, screen.width_in_pixels, screen.height_in_pixels};
        open = subtract(std::vector<PixelRect>{everywhere}, frames);
    }
    if (open.empty()) return;
    const auto shorterSide = [](const PixelRect& rect) { return std::min(rect.width, rect.height); };
    const PixelRect widest = *std::max_element(open.begin(), open.end(), [&](const PixelRect& a, const PixelRect& b) {
        return shorterSide(a) < shorterSide(b);
    });

    xcb_connection_t* c = connection_.get();
    const xcb_pixmap_t pixel = xcb_generate_id(c);
    xcb_create_pixmap(c, screen.root_depth, pixel, connection_.root(), 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t throughWindows = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(c, gc, pixel, XCB_GC_SUBWINDOW_MODE, &throughWindows);
    xcb_copy_area(c, connection_.root(), pixel, gc, static_cast<std::int16_t>(widest.x + widest.width / 2),
                  static_cast<std::int16_t>(widest.y + widest.height / 2), 0, 0, 1, 1);
    xcb_free_gc(c, gc);
    background_ = xcb_generate_id(c);
    const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    xcb_render_create_picture(c, background_, pixel, format, XCB_RENDER_CP_REPEAT, &repeat);
    // The picture keeps the pixmap.
    xcb_free_pixmap(c, pixel);
}

std::optional<xcb_render_pictformat_t> ExcludedWindows::formatOf(xcb_visualid_t visual) const {
    const auto found = formats_.find(visual);
    if (found == formats_.end()) return std::nullopt;
    return found->second;
}

bool ExcludedWindows::handle(const xcb_generic_event_t& event) {
    const xcb_window_t root = connection_.root();
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        const auto window = std::find_if(windows_.begin(), windows_.end(),
                                         [&](const Window& w) { return w.damage != XCB_NONE && w.damage == notify.damage; });
        if (window == windows_.end()) return false;
        xcb_damage_subtract(connection_.get(), notify.damage, XCB_NONE, XCB_NONE);
        const PixelRect damaged{window->frame.x + window->border + notify.area.x,
                                window->frame.y + window->border + notify.area.y, notify.area.width,
                                notify.area.height};
        if (intersects(coveredArea(), damaged)) changed_ = true;
        return true;
    }
    xcb_window_t parent = XCB_NONE;
    switch (type) {
    case XCB_CREATE_NOTIFY: parent = reinterpret_cast<const xcb_create_notify_event_t&>(event).parent; break;
    case XCB_DESTROY_NOTIFY: parent = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event; break;
    case XCB_MAP_NOTIFY: parent = reinterpret_cast<const xcb_map_notify_event_t&>(event).event; break;
    case XCB_UNMAP_NOTIFY: parent = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event; break;
    case XCB_REPARENT_NOTIFY: parent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event).event; break;
    case XCB_CONFIGURE_NOTIFY: parent = reinterpret_cast<const xcb_configure_notify_event_t&>(event).event; break;
    case XCB_GRAVITY_NOTIFY: parent = reinterpret_cast<const xcb_gravity_notify_event_t&>(event).event; break;
    case XCB_CIRCULATE_NOTIFY: parent = reinterpret_cast<const xcb_circulate_notify_event_t&>(event).event; break;
    default: return false;
    }
    if (parent != root) return false;
    stale_ = true;
    return true;
}

bool ExcludedWindows::takeChangeNearby() {
    if (stale_) refresh();
    return std::exchange(changed_, false);
}

std::vector<PixelRect> ExcludedWindows::coveredArea() {
    if (stale_) refresh();
    std::vector<PixelRect> covered = shownSince_;
    covered.insert(covered.end(), shownBefore_.begin(), shownBefore_.end());
    return covered;
}

// Whether `window` or a window inside it (a client in its frame) belongs to an excluded process.
bool ExcludedWindows::ownsProcessWindow(xcb_window_t window, int depth) {
    xcb_connection_t* c = connection_.get();
    auto pid = adopt(xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
        const auto process = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
        return std::find(processIDs_.begin(), processIDs_.end(), process) != processIDs_.end();
    }
    // Window managers put a client one or two levels deep into their frame.
    if (depth >= 2) return false;
    auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index)
        if (ownsProcessWindow(children[index], depth + 1)) return true;
    return false;
}

void ExcludedWindows::forgetPixmap(Window& window) {
    xcb_connection_t* c = connection_.get();
    if (window.picture != XCB_NONE) xcb_render_free_picture(c, window.picture);
    if (window.pixmap != XCB_NONE) xcb_free_pixmap(c, window.pixmap);
    window.picture = XCB_NONE;
    window.pixmap = XCB_NONE;
}

bool ExcludedWindows::namePixmap(Window& window) {
    if (window.picture != XCB_NONE) return true;
    xcb_connection_t* c = connection_.get();
    const std::optional<xcb_render_pictformat_t> format = formatOf(window.visual);
    if (!format) return false;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (auto error = adopt(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window.id, pixmap))))
        return false;
    window.pixmap = pixmap;
    window.picture = xcb_generate_id(c);
    xcb_render_create_picture(c, window.picture, pixmap, *format, 0, nullptr);
    return true;
}

std::vector<StackedWindow> ExcludedWindows::stack() const {
    std::vector<StackedWindow> stacked;
    for (const Window& window : windows_)
        if (window.viewable) stacked.push_back({window.frame, window.excluded});
    return stacked;
}

// Reads the root's children anew, bottom to top.
void ExcludedWindows::refresh() {
    stale_ = false;
    xcb_connection_t* c = connection_.get();
    auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (int index = 0; index < count; ++index) {
        attributeCookies.push_back(xcb_get_window_attributes(c, children[index]));
        geometryCookies.push_back(xcb_get_geometry(c, children[index]));
    }
    std::vector<Window> fresh;
    for (int index = 0; index < count; ++index) {
        auto attributes = adopt(xcb_get_window_attributes_reply(c, attributeCookies[static_cast<std::size_t>(index)], nullptr));
        auto geometry = adopt(xcb_get_geometry_reply(c, geometryCookies[static_cast<std::size_t>(index)], nullptr));
        if (!attributes || !geometry || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        Window window;
        window.id = children[index];
        window.border = geometry->border_width;
        window.frame = {geometry->x, geometry->y, geometry->width + 2 * window.border,
                        geometry->height + 2 * window.border};
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.visual = attributes->visual;
        window.depth = geometry->depth;
        fresh.push_back(window);
    }

    std::set<xcb_window_t> present;
    for (Window& window : fresh) {
        present.insert(window.id);
        const auto old = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.id == window.id; });
        if (old != windows_.end()) {
            window.damage = std::exchange(old->damage, XCB_NONE);
            // A resized or remapped window has a new pixmap.
            const bool samePixmap = old->viewable == window.viewable && old->frame.width == window.frame.width &&
                                    old->frame.height == window.frame.height;
            if (samePixmap) {
                window.pixmap = std::exchange(old->pixmap, XCB_NONE);
                window.picture = std::exchange(old->picture, XCB_NONE);
            }
        }
        if (!window.viewable) continue;
        // Decided once a window is on screen, when its client has set its properties.
        const auto known = excludedByWindow_.find(window.id);
        window.excluded = known != excludedByWindow_.end() ? known->second
                                                           : (excludedByWindow_[window.id] = ownsProcessWindow(window.id, 0));
        if (!window.excluded && window.damage == XCB_NONE) {
            window.damage = xcb_generate_id(c);
            xcb_damage_create(c, window.damage, window.id, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        }
    }
    for (Window& old : windows_) {
        forgetPixmap(old);
        if (old.damage != XCB_NONE) xcb_damage_destroy(c, old.damage);
    }
    std::erase_if(excludedByWindow_, [&](const auto& entry) { return !present.contains(entry.first); });
    windows_ = std::move(fresh);
    area_ = excludedArea(stack(), region_);
    shownSince_.insert(shownSince_.end(), area_.begin(), area_.end());
    // An excluded window dragged about for long without a frame: more area only means more
    // pixels compared.
    constexpr std::size_t mostRemembered = 256;
    if (shownSince_.size() > mostRemembered) shownSince_ = {bounds(shownSince_)};
    // Windows appearing, going or moving under the excluded ones, say.
    changed_ = true;
}

std::vector<PixelRect> ExcludedWindows::compose() {
    if (stale_) refresh();
    // A compositing manager shows a move a moment late: until it has, their old places on the
    // screen still show them. Without one, the screen is right at once.
    const std::vector<PixelRect> painted = compositingManager_ ? unite(area_, coveredArea()) : area_;
    // The damage of their places before this read may still come after it: the server paints
    // moved windows onto the screen lazily, when it is idle or a read (this one) makes it.
    shownBefore_ = std::move(shownSince_);
    shownSince_ = area_;
    if (painted.empty()) return {};
    xcb_connection_t* c = connection_.get();

    std::vector<xcb_rectangle_t> clip;
    for (const PixelRect& part : painted)
        clip.push_back({static_cast<std::int16_t>(part.x - region_.x), static_cast<std::int16_t>(part.y - region_.y),
                        static_cast<std::uint16_t>(part.width), static_cast<std::uint16_t>(part.height)});
    const PixelRect all = bounds(painted);
    xcb_render_set_picture_clip_rectangles(c, canvasPicture_, 0, 0, static_cast<std::uint32_t>(clip.size()), clip.data());
    const auto local = [&](int value, int origin) { return static_cast<std::int16_t>(value - origin); };
    if (background_ != XCB_NONE) {
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, background_, XCB_NONE, canvasPicture_,
                             static_cast<std::int16_t>(all.x), static_cast<std::int16_t>(all.y), 0, 0,
                             local(all.x, region_.x), local(all.y, region_.y),
                             static_cast<std::uint16_t>(all.width), static_cast<std::uint16_t>(all.height));
    } else {
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        const xcb_rectangle_t filled{local(all.x, region_.x), local(all.y, region_.y),
                                     static_cast<std::uint16_t>(all.width), static_cast<std::uint16_t>(all.height)};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvasPicture_, black, 1, &filled);
    }
    for (Window& window : windows_) {
        if (!window.viewable || window.excluded || !intersects(painted, window.frame) || !namePixmap(window)) continue;
        // Windows with an alpha channel show what lies under them.
        const std::uint8_t op = window.depth == 32 ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
        xcb_render_composite(c, op, window.picture, XCB_NONE, canvasPicture_, 0, 0, 0, 0,
                             local(window.frame.x, region_.x), local(window.frame.y, region_.y),
                             static_cast<std::uint16_t>(window.frame.width),
                             static_cast<std::uint16_t>(window.frame.height));
    }
    std::vector<PixelRect> placed;
    for (const xcb_rectangle_t& part : clip) placed.push_back({part.x, part.y, part.width, part.height});
    return placed;
}

}  // namespace tamso::x11
