#pragma once

#include <QCoro/QCoroTask>

#include <xcb/xcb.h>

#include <vector>

namespace tamso {

// Overlays that cannot be translucent paint a picture of the screen taken as they open. Taken
// down, opaque overlays stay on the screen until the server has unmapped them (and the window
// manager their frames), and their pixels stay until the windows beneath have drawn over them:
// a picture taken before then shows the old overlays. This watches that place on the server
// (the windows' structure and the root's damage, on a connection of its own) until every pixel
// of it was drawn after the last of the windows went. Main thread only.
namespace overlayTakedown {

// Starts watching the top-level windows holding `windows` (X window ids), which are about to be
// hidden; windows that do not show are left alone.
void watch(const std::vector<xcb_window_t>& windows);

// Ends once every place watched so far shows what lies beneath it again, or, should a window
// beneath never draw there, after a bounded wait.
QCoro::Task<> repainted();

}  // namespace overlayTakedown
}  // namespace tamso
