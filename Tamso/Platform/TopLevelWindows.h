#pragma once

#include <QRect>
#include <QRegion>

#include <xcb/xcb.h>

#include <optional>

// The application's own top-level windows as the X server has them: where they really are (not
// where they were asked to be), what of them shows on the screen, their shape and the keyboard
// focus. Every call goes through Qt's own connection, so it sees the requests Qt sent before it.
// Positions are root pixels. Main thread.
namespace tamso::x11 {

// Qt's connection to the X server; none when the application does not run on X11.
xcb_connection_t* applicationConnection();

// Where the server has `window` now, inside its border; none when it is gone.
std::optional<QRect> rootGeometry(xcb_connection_t* connection, xcb_window_t window);

// Whether `window` shows on the screen: it and every window it lies in are mapped (it is not on
// another workspace), and its window manager has not minimised it, even while it still shows it
// going.
bool isOnScreen(xcb_connection_t* connection, xcb_window_t window);

// What of the top-level window `window` shows on the screen: its own outline (its shape, when it
// has one), with the frame the window manager draws around it when it manages it. Nothing when it
// does not show (unmapped, minimised, on another workspace) or is embedded in another client's
// window, as a tray icon is.
QRegion shownRegion(xcb_connection_t* connection, xcb_window_t window);

// Cuts the window `window` to `region` (window pixels), for drawing and for the pointer alike:
// elsewhere the windows beneath show and take the clicks. An empty region leaves nothing of it.
void setShape(xcb_connection_t* connection, xcb_window_t window, const QRegion& region);

// Has the server report changes of `window`'s shape to this client (see changedWindow).
void followShape(xcb_connection_t* connection, xcb_window_t window);

// The window whose place, mapping, properties (its frame's extents among them) or, when followed,
// shape the event `event` says changed; none for other events.
std::optional<xcb_window_t> changedWindow(xcb_connection_t* connection, const xcb_generic_event_t& event);

// The window the window manager now calls active (none: XCB_WINDOW_NONE), when the event `event`
// says it named another; none for other events. A window manager names the window it gives the
// focus to even when the server refuses its request for being older than the last focus change.
std::optional<xcb_window_t> activatedWindow(xcb_connection_t* connection, const xcb_generic_event_t& event);

// Gives `window`, a shown window of this client, the keyboard focus now, whatever took it last: a
// window that no window manager manages cannot ask one for it, and this client may pass on the
// focus it holds.
void giveKeyboardFocus(xcb_connection_t* connection, xcb_window_t window);

}  // namespace tamso::x11
