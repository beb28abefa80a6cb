/*
 * Turns the application's wishes about its top-level windows into X requests on the toolkit's
 * connection. Each window function first gets that connection through connectionOf, and does
 * nothing, or falls back to Qt, when there is none. Window-manager states go through
 * setWindowManagerStates, which sends client messages about a mapped window and rewrites the
 * property of an unmapped one. minimizeOtherApplications returns the windows it asked to minimise,
 * and restoreWindows takes that list back.
 */
#include "Tamso/Platform/WindowManagerHints.h"

#include "Tamso/Platform/WindowManager.h"
#include "Tamso/Platform/XConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace tamso {
namespace {

using x11::cardinals;
using x11::internAtom;
using x11::isMapped;

xcb_connection_t* connectionOf(const QWindow& window) {
    // A QWindow without a native handle has no X window yet, and off X11 the application
    // connection is null; in both cases callers get null.
    return window.handle() ? x11::applicationConnection() : nullptr;
}

// The ICCCM state of a minimised window.
constexpr std::uint32_t iconicState = 3;

// The types that Qt makes transient for another window when it maps them.
bool isTransientType(Qt::WindowType type) {
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::SplashScreen ||
           type == Qt::ToolTip || type == Qt::Drawer || type == Qt::Popup;
}

// Makes `window` transient for `parent`, or for no window when `parent` is 0.
void writeTransientFor(xcb_connection_t* connection, xcb_window_t window, std::uint32_t parent) {
    if (parent != 0)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &parent);
    else
        xcb_delete_property(connection, window, XCB_ATOM_WM_TRANSIENT_FOR);
}

// Adds or removes the window-manager states `states` (_NET_WM_STATE_SKIP_TASKBAR, …) of `window`.
void setWindowManagerStates(QWindow& window, std::initializer_list<const char*> states, bool on) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char* name : states) atoms.push_back(internAtom(connection, name));

    // The window manager owns a mapped window's state and takes changes only as _NET_WM_STATE
    // messages, where action 1 adds and 0 removes. Three states go as two messages, the second
    // with 0 in its second slot.
    if (isMapped(connection, id)) {
        // Two states per request.
        for (std::size_t first = 0; first < atoms.size(); first += 2)
            x11::askWindowManager(connection, id, state,
                                  {on ? 1u : 0u, atoms[first], first + 1 < atoms.size() ? atoms[first + 1] : 0u,
                                   x11::fromApplication});
    } else {
        // An unmapped window's property is rewritten whole: the named atoms are taken out, then
        // appended when on, so none appears twice. {ABOVE, SKIP_TASKBAR} with SKIP_TASKBAR and
        // SKIP_PAGER turned on becomes {ABOVE, SKIP_TASKBAR, SKIP_PAGER}.
        std::vector<std::uint32_t> current = cardinals(connection, id, state, XCB_ATOM_ATOM);
        std::erase_if(current, [&](xcb_atom_t atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); });
        if (on) current.insert(current.end(), atoms.begin(), atoms.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(current.size()), current.data());
    }
    xcb_flush(connection);
}

// The managed windows of other processes that a user would call application windows (no docks,
// desktops or panels), which are not minimised yet.
std::vector<xcb_window_t> otherApplicationWindows(xcb_connection_t* c) {
    const xcb_atom_t pid = internAtom(c, "_NET_WM_PID");
    const xcb_atom_t windowType = internAtom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = internAtom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = internAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    const auto ownPid = static_cast<std::uint32_t>(getpid());

    std::vector<xcb_window_t> windows;
    for (const std::uint32_t window : cardinals(c, x11::rootOf(c), internAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const auto pids = cardinals(c, window, pid, XCB_ATOM_CARDINAL);
        // A window that names no process is kept; one that names this process is skipped.
        if (!pids.empty() && pids.front() == ownPid) continue;
        const auto types = cardinals(c, window, windowType, XCB_ATOM_ATOM);
        // A window with no type is kept, as is one listing normal or dialog among its types; every
        // other typed window is skipped.
        if (!types.empty() && std::ranges::none_of(types, [&](std::uint32_t t) { return t == normal || t == dialog; }))
            continue;
        // The type of WM_STATE is the WM_STATE atom itself, and its first field is the ICCCM
        // state.
        const auto state = cardinals(c, window, wmState, wmState);
        if (!state.empty() && state.front() == iconicState) continue;
        windows.push_back(window);
    }
    return windows;
}

}  // namespace

void keepOutOfTaskbar(QWindow& window, bool out) {
    // Both states are passed in one call, so a mapped window gets them in a single message.
    setWindowManagerStates(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, out);
}

void setOnEveryWorkspace(QWindow& window, bool everyWorkspace) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktopProperty = internAtom(connection, "_NET_WM_DESKTOP");
    // Workspace 0 when no current workspace is known.
    const std::uint32_t desktop =
        everyWorkspace ? x11::everyWorkspace : x11::currentWorkspace(connection).value_or(0);
    // A mapped window must be moved by the window manager; for an unmapped one the property is
    // written, to be read when it is mapped.
    if (isMapped(connection, id))
        x11::askWindowManager(connection, id, desktopProperty, {desktop, x11::fromApplication});
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopProperty, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    setWindowManagerStates(window, {"_NET_WM_STATE_STICKY"}, everyWorkspace);
}

void updateTransientFor(QWindow& window) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::uint32_t parent = 0;
    // Types that are not transient keep parent 0, which deletes the property.
    if (isTransientType(window.type())) {
        const QWindow* transientParent = window.transientParent();
        if (transientParent && transientParent->handle()) {
            parent = static_cast<std::uint32_t>(transientParent->winId());
        } else {
            // Without a shown transient parent, the window's WM_CLIENT_LEADER stands in, as Qt
            // does on mapping; no leader gives 0.
            const std::vector<std::uint32_t> leader =
                cardinals(connection, id, internAtom(connection, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW);
            parent = leader.empty() ? 0 : leader.front();
        }
    }
    writeTransientFor(connection, id, parent);
    xcb_flush(connection);
}

void bringToFront(QWindow& window) {
    if (xcb_connection_t* connection = connectionOf(window)) {
        // serverTime opens a connection of its own and waits for one event before the request is
        // sent.
        x11::requestActivation(connection, static_cast<xcb_window_t>(window.winId()), x11::serverTime());
    } else {
        // Off X11, or with no native window yet, Qt's own raise and activation request are used.
        window.raise();
        window.requestActivate();
    }
}

void setAspectRatioHint(QWindow& window, const QSizeF& aspect) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    // The native window now: Qt may have made it anew since a widget last learnt its id.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // ICCCM WM_SIZE_HINTS: 18 CARD32 fields: flags, x, y, width, height, min and max sizes,
    // increments, then the min_aspect numerator and denominator, then max_aspect.
    constexpr std::size_t sizeHintsFields = 18;
    constexpr std::uint32_t aspectFlag = 1u << 7;
    constexpr std::size_t minAspectField = 11;

    // Zero-filled, so fields the current hints lack are written as 0.
    std::array<std::uint32_t, sizeHintsFields> hints{};
    auto reply = x11::adopt(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, sizeHintsFields),
        nullptr));
    if (reply) {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        // The value length is in bytes and is capped at the array's 72, so the min and max sizes
        // and the other fields Qt wrote are kept.
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), std::min(length, sizeof hints));
    }
    // Whole numbers stay exact (pixel sizes); fractions keep three decimals.
    const double scale = aspect.width() == std::round(aspect.width()) && aspect.height() == std::round(aspect.height())
                             ? 1.0
                             : 1000.0;
    // 16×9 gives 16/9; 1.5×1 scales by 1000 and gives 1500/1000.
    const auto numerator = static_cast<std::uint32_t>(std::lround(aspect.width() * scale));
    const auto denominator = static_cast<std::uint32_t>(std::lround(aspect.height() * scale));
    // An empty or non-positive size clears the flag and zeroes both ratios.
    const bool constrained = aspect.width() > 0 && aspect.height() > 0;
    if (constrained)
        hints[0] |= aspectFlag;
    else
        hints[0] &= ~aspectFlag;
    // Min and max aspect get the same ratio, so the window manager holds the proportions exactly.
    hints[minAspectField] = hints[minAspectField + 2] = constrained ? numerator : 0;
    hints[minAspectField + 1] = hints[minAspectField + 3] = constrained ? denominator : 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        sizeHintsFields, hints.data());
    xcb_flush(connection);
}

std::vector<WId> minimizeOtherApplications() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c) return {};
    const xcb_atom_t changeState = internAtom(c, "WM_CHANGE_STATE");
    std::vector<WId> minimized;
    for (const xcb_window_t window : otherApplicationWindows(c)) {
        // The window manager minimises a window asked to change to the iconic state.
        x11::askWindowManager(c, window, changeState, {iconicState});
        // Listed whether or not the window manager complies.
        minimized.push_back(window);
    }
    xcb_flush(c);
    return minimized;
}

void restoreWindows(const std::vector<WId>& windows) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c) return;
    // Mapping a minimised window asks the window manager to restore it.
    for (const WId window : windows) xcb_map_window(c, static_cast<xcb_window_t>(window));
    xcb_flush(c);
}

}  // namespace tamso
