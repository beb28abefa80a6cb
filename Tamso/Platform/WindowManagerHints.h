#pragma once

#include <QSizeF>
#include <QWindow>

#include <vector>

// What the application asks of the window manager about top-level windows, and tells it through
// their properties. States are asked of the window manager while a window is mapped, written into
// its properties before (Qt keeps the states it finds when it maps the window). Nothing off X11.
// Main thread.
namespace tamso {

// Keeps the window out of the task bar and the pager's window cycle, or lets it back in.
void keepOutOfTaskbar(QWindow& window, bool out);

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

// The proportions the window manager keeps while the user resizes `window` (its size hints'
// aspect ratio); an empty `aspect` removes the constraint. Qt rewrites the size hints whenever it
// moves or resizes the window itself.
void setAspectRatioHint(QWindow& window, const QSizeF& aspect);

// Asks the window manager to minimise the other processes' application windows on this desktop
// (not docks, desktops or panels) that are not minimised yet; returns them, for restoreWindows.
std::vector<WId> minimizeOtherApplications();
// Asks the window manager to show `windows` again, minimised by minimizeOtherApplications.
void restoreWindows(const std::vector<WId>& windows);

}  // namespace tamso
