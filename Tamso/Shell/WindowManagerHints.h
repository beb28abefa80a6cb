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

}  // namespace tamso
