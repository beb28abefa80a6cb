/*
 * Sets window-manager hints of Qt windows over the X connection that Qt's X11 native interface
 * exposes. Each function first gets that connection and returns without effect when there is none.
 * The exception is bringToFront, which then falls back to Qt's own raise and activate. A mapped
 * window's state and workspace are asked of the window manager by message; before mapping, the
 * properties are written straight onto the window. Every change ends with a flush so the requests
 * reach the server at once.
 */
#include "Tamso/Shell/WindowManagerHints.h"

#include "Tamso/Platform/WindowManager.h"
#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace tamso {
namespace {

using x11::cardinals;
using x11::internAtom;
using x11::isMapped;

// Null without a GUI application, before the window has a native handle, or on a platform other
// than X11.
xcb_connection_t* connectionOf(const QWindow& window) {
    if (!qGuiApp || !window.handle()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The types that Qt makes transient for another window when it maps them.
bool isTransientType(Qt::WindowType type) {
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::SplashScreen ||
           type == Qt::ToolTip || type == Qt::Drawer || type == Qt::Popup;
}

// Makes `window` transient for `parent`, or for no window when `parent` is 0.
void writeTransientFor(xcb_connection_t* connection, xcb_window_t window, std::uint32_t parent) {
    // A zero parent deletes the property instead of writing window 0 into it.
    if (parent != 0)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &parent);
    else
        xcb_delete_property(connection, window, XCB_ATOM_WM_TRANSIENT_FOR);
}

}  // namespace

void setWindowManagerStates(QWindow& window, std::initializer_list<const char*> states, bool on) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char* name : states) atoms.push_back(internAtom(connection, name));

    // A mapped window's state belongs to the window manager, so each request names the action and
    // up to two atoms: three states make two requests, (a, b) and (c, 0).
    if (isMapped(connection, id)) {
        // Two states per request.
        for (std::size_t first = 0; first < atoms.size(); first += 2)
            x11::askWindowManager(connection, id, state,
                                  {on ? 1u : 0u, atoms[first], first + 1 < atoms.size() ? atoms[first + 1] : 0u,
                                   x11::fromApplication});
    } else {
        // Before mapping, the listed atoms are first removed from the existing list and appended
        // again only when switching on, so none is doubled: {A, B} with states {B, C} becomes {A,
        // B, C} on and {A} off.
        std::vector<std::uint32_t> current = cardinals(connection, id, state, XCB_ATOM_ATOM);
        std::erase_if(current, [&](xcb_atom_t atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); });
        if (on) current.insert(current.end(), atoms.begin(), atoms.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(current.size()), current.data());
    }
    xcb_flush(connection);
}

void setOnEveryWorkspace(QWindow& window, bool everyWorkspace) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktopProperty = internAtom(connection, "_NET_WM_DESKTOP");
    // Leaving every workspace puts the window on the current one, or on workspace 0 when that
    // cannot be read.
    const std::uint32_t desktop =
        everyWorkspace ? x11::everyWorkspace : x11::currentWorkspace(connection).value_or(0);
    if (isMapped(connection, id))
        x11::askWindowManager(connection, id, desktopProperty, {desktop, x11::fromApplication});
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopProperty, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    // The sticky state is set or cleared along with the workspace.
    setWindowManagerStates(window, {"_NET_WM_STATE_STICKY"}, everyWorkspace);
}

void updateTransientFor(QWindow& window) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::uint32_t parent = 0;
    // A window that is not of a transient type keeps parent 0, so its transient-for is removed.
    if (isTransientType(window.type())) {
        const QWindow* transientParent = window.transientParent();
        if (transientParent && transientParent->handle()) {
            parent = static_cast<std::uint32_t>(transientParent->winId());
        } else {
            // Without a shown Qt parent, the window's own WM_CLIENT_LEADER is used; if it has
            // none, the property is removed.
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
        // On X11 activation is requested with the server's time; elsewhere Qt's raise and
        // requestActivate are all that is done.
        x11::requestActivation(connection, static_cast<xcb_window_t>(window.winId()), x11::serverTime());
    } else {
        window.raise();
        window.requestActivate();
    }
}

}  // namespace tamso
