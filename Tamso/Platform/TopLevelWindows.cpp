/*
 * Reads and changes how the X server sees the application's top-level windows, through Qt's
 * connection. Helpers in the anonymous namespace take the connection explicitly and wait on each
 * reply. Geometry comes from get_geometry plus translate_coordinates, visibility from the map
 * state and WM_STATE, and the shown region from the XFixes outline plus the window manager's
 * frame. Shapes are applied through XFixes regions that are created, set and destroyed in one
 * call. The public WId functions fetch the connection and return their off-X11 answer when there
 * is none. TopLevelWindowWatch filters Qt's native events into activated and changed signals and
 * consumes none of them.
 */
#include "Tamso/Platform/TopLevelWindows.h"

#include "Tamso/Platform/WindowManager.h"
#include "Tamso/Platform/XConnection.h"

#include <QCoreApplication>

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <vector>

namespace tamso {
namespace {

using x11::adopt;
using x11::cardinals;
using x11::internAtom;
using x11::rootOf;

// XFixes answers a connection only after it said which version it speaks.
bool hasFixes(xcb_connection_t* c) {
    // Only the last connection asked is remembered; a call with another connection repeats the
    // query and replaces the answer.
    static xcb_connection_t* asked = nullptr;
    static bool present = false;
    if (asked != c) {
        asked = c;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        // A failed version reply counts as absent. outline then falls back to the plain rectangle,
        // and setShape and setPointerRegion do nothing.
        present = extension && extension->present &&
                  adopt(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)) != nullptr;
    }
    return present;
}

// The bounding outline of `window` (its rectangle when it has no shape), relative to its origin.
QRegion outline(xcb_connection_t* c, xcb_window_t window, const QRect& rect) {
    if (!hasFixes(c)) return QRegion(QRect(QPoint(), rect.size()));
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
    auto fetched = adopt(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
    // The temporary region is destroyed right after the fetch, whether or not the fetch succeeded.
    xcb_xfixes_destroy_region(c, region);
    // A failed fetch gives an empty outline, so shownRegion then adds only the frame, if there is
    // one.
    if (!fetched) return {};
    QRegion parts;
    const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(fetched.get());
    for (int index = 0; index < xcb_xfixes_fetch_region_rectangles_length(fetched.get()); ++index)
        parts += QRect(rectangles[index].x, rectangles[index].y, rectangles[index].width, rectangles[index].height);
    return parts;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return false;
    auto reply = adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The left, right, top and bottom widths of the frame the window manager draws around `window`.
std::vector<std::uint32_t> frameExtents(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t property = internAtom(c, "_NET_FRAME_EXTENTS");
    if (property == XCB_ATOM_NONE) return {};
    auto reply = adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Only exactly four 32-bit values, 16 bytes, are used.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + 4};
}

bool isViewable(xcb_connection_t* c, xcb_window_t window) {
    auto attributes = adopt(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // VIEWABLE means the window and every ancestor are mapped, so a window whose frame is unmapped
    // reads as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<QRect> rootGeometry(xcb_connection_t* c, xcb_window_t window) {
    auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    auto place = adopt(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr));
    if (!place) return std::nullopt;
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

bool isOnScreen(xcb_connection_t* c, xcb_window_t window) {
    if (!isViewable(c, window)) return false;
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    // Without the atom nothing can mark the window minimised, so a viewable window counts as on
    // screen.
    if (wmState == XCB_ATOM_NONE) return true;
    auto reply = adopt(xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr));
    constexpr std::uint32_t iconicState = 3;
    // WM_STATE's first 32-bit value is the state, and a missing or short property counts as not
    // iconic. Example: 3 gives false, 1 gives true.
    return !reply || xcb_get_property_value_length(reply.get()) < 4 ||
           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) != iconicState;
}

QRegion shownRegion(xcb_connection_t* c, xcb_window_t window) {
    if (!isOnScreen(c, window)) return {};
    const std::optional<QRect> rect = rootGeometry(c, window);
    auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!rect || !tree) return {};
    QRegion shown = outline(c, window, *rect).translated(rect->topLeft());
    // A direct child of the root has no frame to add.
    if (tree->parent == tree->root) return shown;
    // Below another window: either the window manager's frame around it, or another client's
    // window that embeds it. The window manager marks the windows it manages.
    if (!hasProperty(c, window, internAtom(c, "WM_STATE"))) return {};
    const std::vector<std::uint32_t> extents = frameExtents(c, window);
    if (!extents.empty()) {
        // The frame's bands only: a frameless shaped window keeps its outline in an empty frame.
        const QRect frame = rect->adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        return shown + (QRegion(frame) - QRegion(*rect));
    }
    // A window manager that does not say what its frame adds (i3) shows all of its frame.
    xcb_window_t frame = tree->parent;
    for (;;) {
        auto above = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
        // A failed query stops the climb at the last window reached.
        if (!above || above->parent == above->root) break;
        frame = above->parent;
    }
    if (const std::optional<QRect> frameRect = rootGeometry(c, frame)) shown += *frameRect;
    return shown;
}

// A server region of `region`'s rectangles; the caller destroys it.
xcb_xfixes_region_t createRegion(xcb_connection_t* c, const QRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : region)
        rectangles.push_back({static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                              static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())});
    const xcb_xfixes_region_t created = xcb_generate_id(c);
    // An empty QRegion gives zero rectangles and so an empty server region.
    xcb_xfixes_create_region(c, created, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    return created;
}

void setShape(xcb_connection_t* c, xcb_window_t window, const QRegion& region) {
    if (!hasFixes(c)) return;
    const xcb_xfixes_region_t shape = createRegion(c, region);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_BOUNDING, 0, 0, shape);
    // The same region sets both the bounding and input shapes, so drawing and pointer are cut
    // alike. It is destroyed once both requests are queued.
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, shape);
    xcb_xfixes_destroy_region(c, shape);
    // No reply is awaited here that would send the requests, so the flush sends them now.
    xcb_flush(c);
}

void setPointerRegion(xcb_connection_t* c, xcb_window_t window, const std::optional<QRegion>& region) {
    if (!hasFixes(c)) return;
    // None: the window's outline again.
    const xcb_xfixes_region_t shape = region ? createRegion(c, *region) : xcb_xfixes_region_t(XCB_NONE);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, shape);
    // Only a region created here is destroyed; XCB_NONE has nothing to free.
    if (shape != XCB_NONE) xcb_xfixes_destroy_region(c, shape);
    xcb_flush(c);
}

void followShape(xcb_connection_t* c, xcb_window_t window) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present) return;
    // Enabling shape input makes the server send ShapeNotify for this window to this connection;
    // changedWindow picks those events up.
    xcb_shape_select_input(c, window, 1);
    xcb_flush(c);
}

std::optional<xcb_window_t> changedWindow(xcb_connection_t* c, const xcb_generic_event_t& event) {
    // The top bit marks events sent by another client with SendEvent; masking it treats them like
    // the server's own.
    const std::uint8_t type = event.response_type & 0x7f;
    switch (type) {
    case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window;
    case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
    case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
    case XCB_REPARENT_NOTIFY: return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window;
    case XCB_PROPERTY_NOTIFY: return reinterpret_cast<const xcb_property_notify_event_t&>(event).window;
    default: break;
    }
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    // Shape events have no fixed code; their number is the extension's first_event plus the
    // ShapeNotify offset.
    if (shape && shape->present && type == shape->first_event + XCB_SHAPE_NOTIFY)
        return reinterpret_cast<const xcb_shape_notify_event_t&>(event).affected_window;
    return std::nullopt;
}

std::optional<xcb_window_t> activatedWindow(xcb_connection_t* c, const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return std::nullopt;
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // Only a change of _NET_ACTIVE_WINDOW on the root counts here. Other property changes fall
    // through to changedWindow in the filter.
    if (change.window != rootOf(c)) return std::nullopt;
    const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
    if (change.atom != activeWindow) return std::nullopt;
    const std::vector<std::uint32_t> active = cardinals(c, change.window, activeWindow, XCB_ATOM_WINDOW);
    // An empty or unreadable property reports 0, no active window.
    return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active.front();
}

void giveKeyboardFocus(xcb_connection_t* c, xcb_window_t window) {
    // The current time: a time stamp Qt saw last may be older than the one with which a window
    // manager gave the focus away, and the server would then ignore the request.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
}

}  // namespace

std::optional<QRect> rootGeometry(WId window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c) return std::nullopt;
    return rootGeometry(c, static_cast<xcb_window_t>(window));
}

std::optional<QSize> serverWindowSize(const QWindow* window) {
    xcb_connection_t* c = x11::applicationConnection();
    // handle() is null until Qt has made the native window, and then there is no size to ask for.
    if (!c || !window || !window->handle()) return std::nullopt;
    // The native window now: Qt may have made it anew since a widget last learnt its id.
    auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(window->winId())), nullptr));
    if (!geometry) return std::nullopt;
    return QSize(geometry->width, geometry->height);
}

bool isOnScreen(WId window) {
    xcb_connection_t* c = x11::applicationConnection();
    return !c || isOnScreen(c, static_cast<xcb_window_t>(window));
}

QRegion shownRegion(WId window) {
    xcb_connection_t* c = x11::applicationConnection();
    return c ? shownRegion(c, static_cast<xcb_window_t>(window)) : QRegion();
}

void setShape(WId window, const QRegion& region) {
    if (xcb_connection_t* c = x11::applicationConnection()) setShape(c, static_cast<xcb_window_t>(window), region);
}

void setPointerRegion(WId window, const std::optional<QRegion>& region) {
    if (xcb_connection_t* c = x11::applicationConnection())
        setPointerRegion(c, static_cast<xcb_window_t>(window), region);
}

void followShape(WId window) {
    if (xcb_connection_t* c = x11::applicationConnection()) followShape(c, static_cast<xcb_window_t>(window));
}

bool giveKeyboardFocus(WId window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c) return false;
    giveKeyboardFocus(c, static_cast<xcb_window_t>(window));
    return true;
}

TopLevelWindowWatch::TopLevelWindowWatch(QObject* parent) : QObject(parent) {
    // The filter is installed on construction and removed in the destructor, but only while the
    // application object still exists.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TopLevelWindowWatch::~TopLevelWindowWatch() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TopLevelWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    xcb_connection_t* c = x11::applicationConnection();
    // Events from a platform other than xcb are ignored.
    if (eventType != "xcb_generic_event_t" || !c) return false;
    const auto& event = *static_cast<const xcb_generic_event_t*>(message);
    // Activation is checked first, so a change of _NET_ACTIVE_WINDOW on the root emits only
    // activated, not changed as well.
    if (const std::optional<xcb_window_t> window = activatedWindow(c, event))
        emit activated(*window);
    else if (const std::optional<xcb_window_t> window = changedWindow(c, event))
        emit changed(*window);
    // Returning false lets Qt handle every event as it normally would.
    return false;
}

}  // namespace tamso
