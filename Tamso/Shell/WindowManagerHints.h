#pragma once

#include <initializer_list>

class QWindow;

namespace tamso {

// Adds or removes window-manager states (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_STICKY, …) of
// a top-level window: asked of the window manager while the window is mapped, written into its
// state before (Qt keeps the states it finds when it maps the window). Nothing off X11.
void setWindowManagerStates(QWindow& window, std::initializer_list<const char*> states, bool on);

// Puts the window on every workspace, or on the current one only.
void setOnEveryWorkspace(QWindow& window, bool everyWorkspace);

// Qt writes a window's transient-for only when it maps it: a tool window is transient for the
// application's leader window, which window managers read as "above every window of the
// application". Brings it in line with the window's type, for a type changed while shown.
void updateTransientFor(QWindow& window);

// Brings the shown `window` to the user for the user's action that has just happened: onto the
// current workspace, in front, with the keyboard focus, past the focus-stealing prevention of
// window managers that hold the action's time against the user's last action elsewhere.
void bringToFront(QWindow& window);

}  // namespace tamso
