#pragma once

// What the X server itself says, seen from this process's connection to it: whether a window
// manager's move holds the pointer, and where a window is while the window manager moves it
// (the toolkit hears of a move only once it has ended).
#include "Tamso/TestSupport/DesktopScale.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

#include <ostream>

inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
}

namespace tamso::testing {

// True when no client holds the pointer grabbed: a grab of our own then succeeds (and is let go
// at once). A window manager holds it for as long as it moves a window.
inline bool isPointerFree() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (free) xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
    return free;
}

// Where the server has `window` now, in root pixels; none off X11.
inline std::optional<QRect> serverGeometry(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The window system's window of the widget's window now: Qt may have made it anew since the
    // widget last learnt its id.
    const auto id = static_cast<xcb_window_t>(window.windowHandle() ? window.windowHandle()->winId() : window.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    std::optional<QRect> found;
    if (geometry && place) found = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(place);
    return found;
}

// Where the server has the top-left corner of `window` now, in global points (its root pixel as
// Qt counts it).
inline QPoint serverOrigin(const QWidget& window) {
    const std::optional<QRect> geometry = serverGeometry(window);
    return geometry ? globalPoint(geometry->topLeft()) : window.pos();
}

// The global position of the last pointer movement the toolkit delivered to a window, so that a
// test can wait until the application has seen a movement before it makes the next.
class MotionWatch : public QObject {
public:
    MotionWatch() { qApp->installEventFilter(this); }
    ~MotionWatch() override { qApp->removeEventFilter(this); }
    QPoint last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && watched->isWindowType())
            last = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
    }
};

}  // namespace tamso::testing
